/*
 * Checks the run's printout and the shorter text that goes to the console beside it. The
 * elapsed-time split and the banner are tested alone; the stage tests then build a scene, change
 * its inputs, derive the rest and pass the state to a Printout, which writes to its own text and
 * to a string stream standing for the console. One stage test reads the result back from disk, the
 * other from memory.
 */
#include "report/printout.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "../trace/scene.hpp"
#include "numerics/fixed_format.hpp"

namespace korva {
namespace {

namespace fs = std::filesystem;

// 3725 s is 3600 + 2 * 60 + 5, so 1 h 2 min 5 s, while the total stays undivided; 59 s is the
// largest whole count that leaves the minutes at zero.
TEST(Printout, ElapsedTimeSplitsIntoHoursMinutesSeconds) {
  const Duration a = split_elapsed(3725.0F);
  EXPECT_EQ(a.total, 3725);
  EXPECT_EQ(a.hours, 1);
  EXPECT_EQ(a.minutes, 2);
  EXPECT_EQ(a.seconds, 5);
  const Duration b = split_elapsed(59.0F);
  EXPECT_EQ(b.hours, 0);
  EXPECT_EQ(b.minutes, 0);
  EXPECT_EQ(b.seconds, 59);
}

// The box is written free-form: every line gets one blank column before it.
TEST(Printout, BannerIsAFreeFormBoxOf45Columns) {
  std::istringstream in(banner());
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "   " + std::string(45, '_'));
  std::getline(in, line);
  EXPECT_EQ(line, "  |" + std::string(45, ' ') + "|");
  std::getline(in, line);
  // The 21-character name between two runs of 12 blanks fills the 45 columns inside the box.
  EXPECT_EQ(line,
            "  |" + std::string(12, ' ') + "Korvana (KORVA) Model" + std::string(12, ' ') + "|");
  std::getline(in, line);
  // Only the width and the left edge of this line are pinned: 3 columns up to the bar, 45 inside
  // and the closing bar make 49.
  EXPECT_EQ(line.size(), 49U);
  EXPECT_EQ(line.rfind("  |", 0), 0U);
  std::getline(in, line);
  EXPECT_EQ(line, "  |" + std::string(45, '_') + "|");
}

class PrintoutStages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time from sharing, and removing, one
    // file.
    path_ = fs::temp_directory_path() / ("korva_printout_" + std::to_string(::getpid()) + ".txt");
  }
  void TearDown() override { fs::remove(path_); }
  std::string file() const {
    std::ifstream in(path_);
    // Stream-buffer iterators keep blanks and line ends, which the layout checks depend on.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path path_;
};

TEST_F(PrintoutStages, InputsSummaryAndTiming) {
  RunState s = test::scene();
  // A half-angle of 90 degrees is a hemisphere: 2 pi (1 - cos 90) = 6.28319, the solid angle
  // expected below.
  s.crdetect.FOVhalf = 90.0F;
  s.citype.iphase = 4;
  s.criop.n = 1.1F;
  s.criop.mu = 3.5F;
  s.cigrid.ntheta = 9;  // ten boundaries: one line
  for (int k = 1; k <= 10; ++k) s.crgrid.thetabnd(k) = 10.0F * static_cast<float>(k - 1);
  test::derive(s);
  std::ostringstream console;
  {
    // The inner block closes and destroys the Printout before file() reads the path, so no text
    // can still be held back in it.
    Printout p(path_);
    p.inputs(s, console);
    p.notice(s, console);
    s.results.cnphot.nstarted = 3;
    s.results.cnphot.npaths_count = 40000000;  // beyond a float's whole numbers
    // The timer is read before close, which reports the times; the zeros expected below need this
    // whole block to take well under a second.
    s.timer.elaptime();
    p.close(s, console);
  }
  const std::string out = file();
  for (const char* part :
       {"    Detector type is a radiance sensor with a top-hat response and an in-water field of "
        "view half-angle =   90.0 and solid angle = 6.28319\n",
        "\n with n = 1.1000 and mu = 3.5000\n",
        "\n    Sky grid theta boundaries =\n"
        "         0.00   10.00   20.00   30.00   40.00   50.00   60.00   70.00   80.00   90.00\n\n",
        // "less that" and "Elasped" are part of the fixed texts.
        " : Rays with weights less that this value are killed\n",
        "\n Elasped wall clock time exceeded the maximum allowed for the run (  10.00 hours)\n",
        "\n SUMMARY STATISTICS:\n",
        "\n              3 rays were started from the point source\n"
        "       40000000 rays were traced to completion\n",
        "\n Total ray tracing (wall clock) computation time =       0 sec\n"}) {
    // Each part is searched for on its own, so this loop fixes the wording and spacing inside a
    // part but not the order of the parts.
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n----\n" << out;
  }
  EXPECT_NE(out.find(std::string(49, ' ') + "=       0 hr   0 min   0 sec\n"), std::string::npos);
  const std::string c = console.str();
  // The console has its own layout: n and mu share a line with three decimals, where the printout
  // gives four.
  EXPECT_NE(c.find("                    with n, mu = 1.100 3.500\n"), std::string::npos) << c;
  EXPECT_NE(c.find("\n  SUMMARY STATISTICS:\n"), std::string::npos);
  EXPECT_NE(c.find(std::string(38, ' ') + "=       0 hr   0 min   0 sec\n"), std::string::npos);
  // The notice must come before the summary. If it were absent, find would return npos, the
  // largest value, and this would fail too.
  EXPECT_LT(c.find("Elasped wall clock"), c.find("SUMMARY STATISTICS"));
}

// The wind's direction stands under its speed, and only for a wind: a level
// sea's printout is as it was.
TEST(Printout, WindDirectionOnlyUnderAWind) {
  struct Case {
    float windspeed;
    float winddir;
    std::string after_speed;  // the text after the wind speed's line
  };
  // The 0.5 m/s case shows that a wind below 1 m/s counts and that a direction of 0 is still
  // printed; the last case sets a direction that must not appear, because the speed is 0.
  const Case cases[] = {
      {5.0F, 135.0F,
       "    Wind direction = 135.0 deg (the azimuth it blows toward; 0 is away from the reef "
       "wall)\n\n    Sky grid theta boundaries =\n"},
      {0.5F, 0.0F,
       "    Wind direction =   0.0 deg (the azimuth it blows toward; 0 is away from the reef "
       "wall)\n\n"},
      {0.0F, 135.0F, "\n    Sky grid theta boundaries =\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windspeed);
    RunState s = test::scene();
    s.crsurf.windspeed = c.windspeed;
    s.crsurf.winddir = c.winddir;
    test::derive(s);
    std::ostringstream console;
    Printout p("wind_Printout.txt", false);  // kept in memory
    p.inputs(s, console);
    const std::string out = p.text();
    // A speed of 5.0 gives "   5.0" in six columns, so the searched line reads "    Windspeed =
    // 5.0 m/s".
    const std::string speed = "\n    Windspeed =" + fmt_f(c.windspeed, 6, 1) + " m/s\n";
    const std::size_t at = out.find(speed);
    ASSERT_NE(at, std::string::npos) << out;
    // The comparison starts right where the speed's line ends, so anything printed in between
    // fails it.
    EXPECT_EQ(out.compare(at + speed.size(), c.after_speed.size(), c.after_speed), 0) << out;
    EXPECT_EQ(console.str().find("Wind direction"), std::string::npos);  // the printout's only
  }
}

}  // namespace
}  // namespace korva
