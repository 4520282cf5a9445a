/*
 * Checks the text layout of the ray track output at two levels. The first two tests call the
 * writers directly with chosen values and compare whole lines, which pins the column widths. The
 * third runs a trace into a string stream and walks the result as a small state machine, slicing
 * each line at those same column offsets. A width change therefore breaks both the literal lines
 * and the slicing.
 */
#include "trace/track_file.hpp"

#include <gtest/gtest.h>

#include "../support/lines.hpp"

#include <sstream>
#include <string>
#include <vector>

#include "../trace/scene.hpp"
#include "trace/raytrace.hpp"

namespace korva {
namespace {

using test::lines_of;

TEST(TrackFile, HeaderLinesFollowTheirLayout) {
  RunState s = test::scene();
  s.ctitle.title = "   Wall run ";
  s.ctitle.phasename = "  Henyey-Greenstein with g = 0.900";
  s.crdetect.xD = 1.0F;
  s.crdetect.zD = 5.0F;
  s.crdetect.phiD = 180.0F;
  s.criop.b = 0.3F;
  std::ostringstream out;
  write_track_header(out, s);
  const std::vector<std::string> h = lines_of(out.str());
  ASSERT_EQ(h.size(), 5U);
  // The title has three leading blanks and the phase name two, yet both follow their colon after
  // exactly two.
  EXPECT_EQ(h[0], "Ray track file for run:  Wall run");
  EXPECT_EQ(h[1],
            "    1.00    0.00    5.00  180.00  180.00   50.00    0.00  100.00"
            " = xD, yD ,zD, thetaD, phiD, zbot, Rbottom, z2deep");
  // omega0 is b / c: 0.3 / 0.4 = 0.750.
  EXPECT_EQ(h[2], "   0.100   0.300   0.400   0.750 = a, b, c, omega0");
  EXPECT_EQ(h[3], "Phase function:  Henyey-Greenstein with g = 0.900");
  EXPECT_EQ(h[4],
            "     Nscat        x1             y1             z1             x2             y2"
            "             z2              r            weight       theta       phi   ray type");
}

TEST(TrackFile, LinesHaveFixedColumns) {
  std::ostringstream out;
  write_ray_line(out, 1);
  // Angles round to three decimals, so 359.9996 prints as 360.000 and is not wrapped to 0.
  write_track_line(out, 2, 1.5F, -0.25F, 1.0e-7F, 0, 0, 0, 123456.0F, 0.15F, 92.1114F, 359.9996F,
                   "wall incident");
  write_ray_end_line(out);
  const std::vector<std::string> l = lines_of(out.str());
  EXPECT_EQ(l[0], "Ray =         1");
  EXPECT_EQ(l[1],
            "         2    1.50000E+00   -2.50000E-01    1.00000E-07    0.00000E+00    0.00000E+00"
            "    0.00000E+00    1.23456E+05    1.50000E-01    92.111   360.000  wall incident");
  EXPECT_EQ(
      l[2], "        -1" + [] {
        std::string zeros;
        for (int k = 0; k < 8; ++k) zeros += "    0.00000E+00";
        return zeros;
      }() + "     0.000     0.000  end of photon");
}

// A traced run: the first ntrack rays each get a ray line, an "initial" line
// from the detector with counter 1, and end with "end of photon"; counters of
// "normal" lines rise by one.
TEST(TrackFile, TracedRunsWriteTheFirstRaysInOrder) {
  RunState s = test::wall_scene();
  // Five rays more than the 20 tracked, so the run continues after tracking stops.
  s.citype.nRays = 25;
  test::derive(s);
  std::ostringstream out;
  test::trace(s, nullptr, &out, 20);
  EXPECT_FALSE(s.results.tracking);  // switched off after ray 20
  EXPECT_EQ(s.cfiles.itrack, 1);     // the run's setting stays

  const std::vector<std::string> l = lines_of(out.str());
  int rays = 0;
  int last_normal = 0;
  std::string previous_kind = "none";
  // Skips the five header lines.
  for (std::size_t k = 5; k < l.size(); ++k) {
    const std::string& line = l[k];
    if (line.rfind("Ray =", 0) == 0) {
      ++rays;
      // The number is right-aligned in ten columns, so ray 12 gets eight blanks.
      EXPECT_EQ(line, "Ray =" + std::string(10 - std::to_string(rays).size(), ' ') +
                          std::to_string(rays));
      if (rays > 1) {
        EXPECT_EQ(previous_kind, "end of photon");
      }
      ASSERT_LT(k + 1, l.size());
      EXPECT_EQ(l[k + 1].substr(0, 10), "         1");
      EXPECT_EQ(l[k + 1].substr(10, 45), "    1.00000E+00    0.00000E+00    5.00000E+00");
      EXPECT_EQ(l[k + 1].substr(152), "initial");
      // The first "normal" line of a ray must therefore carry counter 3.
      last_normal = 2;
      previous_kind = "ray";
      continue;
    }
    // The label starts at 10 + 8 * 15 + 2 * 10 + 2 = 152; a shorter line would have none, or make
    // substr throw.
    ASSERT_GE(line.size(), 153U) << line;
    const std::string kind = line.substr(152);
    EXPECT_EQ(line.substr(150, 2), "  ");
    const int counter = std::stoi(line.substr(0, 10));
    if (kind == "normal") {
      EXPECT_EQ(counter, last_normal + 1) << line;
      last_normal = counter;
    } else if (kind == "surface refracted") {
      EXPECT_EQ(counter, 99);
      EXPECT_GT(std::stod(line.substr(130, 10)), 90.0);  // from the downward axis
    } else if (kind == "end of photon") {
      EXPECT_EQ(counter, -1);
    } else if (kind != "initial") {
      // Other events reuse the counter of the latest "normal" line, or 2 before the first one.
      EXPECT_EQ(counter, last_normal) << line;
    }
    previous_kind = kind;
  }
  EXPECT_EQ(rays, 20);
  // The last tracked ray must be closed too; the check at each ray line covers only its
  // predecessor.
  EXPECT_EQ(previous_kind, "end of photon");
}

}  // namespace
}  // namespace korva
