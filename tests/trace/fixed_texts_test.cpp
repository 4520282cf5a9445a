// Output texts whose spelling is part of the fixed output ("anomolous", "less
// that", "Elasped", "number or rays", "yD ,zD", "de grees"): scripts match
// them as they stand. The printout, table, track and sky tests pin the others;
// this pins the tracer's console line for a ray refracted downward at the sea
// surface, in both modes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "scene.hpp"

namespace korva {
namespace {

TEST(FixedTexts, DownwardTransmittedAnomalyKeepsItsSpelling) {
  for (const test::Mode mode : test::kModes) {
    SCOPED_TRACE(test::name(mode));
    RunState s = test::wall_scene();
    s.crsurf.windspeed = 20.0F;  // steep facets: some rays refract back down
    s.crdetect.thetaD = 180.0F;  // looking up
    s.citype.nRays = 4000;
    test::derive(s);
    std::ostringstream console;
    std::ostringstream tracks;
    test::trace(s, &console, &tracks, 0, mode);  // every ray tracked
    ASSERT_GT(s.results.ciweight.nanomal, 0);
    std::istringstream in(console.str());
    int lines = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.find("downward-transmitted") == std::string::npos) continue;
      ++lines;
      EXPECT_EQ(
          line.rfind(" anomolous downward-transmitted ray at the sea surface;  thetap, w =", 0), 0U)
          << line;
    }
    EXPECT_GT(lines, 0);
  }
}

}  // namespace
}  // namespace korva
