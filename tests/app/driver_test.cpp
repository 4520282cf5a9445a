/*
 * Checks the driver's steps around tracing with small inputs and exact expected values. The Sun
 * directions are tested as a list first, then as the loop that calls an estimator for each and
 * stores what it returns together with what it writes into the Sun state. Unit conversion, output
 * paths and the elapsed timer are tested on their own, the timer against a clock the test moves by
 * hand. The last test runs the whole set-up and expects it to throw.
 */
#include "app/driver.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

#include "platform/errors.hpp"
#include "setup/accepted_defaults.hpp"
#include "setup/defaults_file.hpp"

namespace korva {
namespace {

// The zenith Sun stands once at index 0, then come 8 rings of 25 azimuths, so 1 + 8 * 25 = 201.
// The last, t = 8 and p = 24, is at 1 + 175 + 24 = 200. Azimuths 0 and 360 are both listed.
TEST(SunGeometries, Are201InTableOrder) {
  const std::vector<SunGeometry> suns = sun_geometries();
  ASSERT_EQ(suns.size(), 201U);
  EXPECT_EQ(suns[0], (SunGeometry{0.0F, 0.0F}));
  for (int t = 1; t <= 8; ++t) {
    for (int p = 0; p < 25; ++p) {
      const SunGeometry& g = suns[static_cast<std::size_t>(1 + (t - 1) * 25 + p)];
      EXPECT_EQ(g, (SunGeometry{10.0F * static_cast<float>(t), 15.0F * static_cast<float>(p)}))
          << t << " " << p;
    }
  }
}

TEST(SunLoop, RecordsEachEstimateWithTheSunQuadCountAndIrradiance) {
  RunState s;
  // Two different counts, so a record shows which quad the loop looked up after the callback set
  // irsun and issun.
  s.results.ciweight.nsum(1, 1) = 7;
  s.results.ciweight.nsum(3, 2) = 11;
  int calls = 0;
  const std::vector<SunRecord> table = sun_loop(s, {}, [&calls](const RunState&, Cqasky& sun) {
    ++calls;
    // Stand-in sky: the zenith Sun in the cap, every other Sun in quad (3, 2).
    sun.irsun = sun.thetasun == 0.0F ? 1 : 3;
    sun.issun = sun.thetasun == 0.0F ? 1 : 2;
    sun.edair = 100.0F + sun.phisun;
    return sun.thetasun + sun.phisun / 1000.0F;
  });
  EXPECT_EQ(calls, 201);
  ASSERT_EQ(table.size(), 201U);
  EXPECT_EQ(table[0].nsunquad, 7);
  EXPECT_EQ(table[0].estimate, 0.0F);
  const SunRecord& last = table[200];
  EXPECT_EQ(last.thetasun, 80.0F);
  EXPECT_EQ(last.phisun, 360.0F);
  // The callback's 80 + 360 / 1000, exact in float because the division rounds to the same value
  // as 0.36F.
  EXPECT_EQ(last.estimate, 80.0F + 0.36F);
  EXPECT_EQ(last.nsunquad, 11);
  EXPECT_EQ(last.edair, 460.0F);
}

TEST(Builtins, HoldTheDocumentedConstants) {
  RunState s;
  store_builtins(s);
  EXPECT_EQ(s.cfiles.itrack, 1);
  EXPECT_EQ(s.cfiles.ntrack, 20);
  EXPECT_EQ(s.crnreal.nwater, 1.34F);
  EXPECT_EQ(Constants::twopi, static_cast<float>(2 * std::numbers::pi));
  EXPECT_EQ(Constants::rad2deg, static_cast<float>(180 / std::numbers::pi));
  // Compared with the float reciprocal, since pi / 180 rounded directly could differ in the last
  // bit.
  EXPECT_EQ(Constants::deg2rad, 1.0F / Constants::rad2deg);
}

TEST(DeriveOptics, ConvertsTheFieldOfViewAndSplitsAttenuation) {
  RunState s;
  store_builtins(s);
  s.crdetect.FOVhalf = 90.0F;
  s.criop.a = 0.1F;
  s.criop.b = 0.3F;
  derive_optics(s);
  EXPECT_NEAR(s.derived.FOVhalf, std::numbers::pi / 2, 1e-6);
  EXPECT_EQ(s.crdetect.FOVhalf, 90.0F);  // the input stays in degrees
  // A half-angle of 90 degrees takes in a hemisphere: 2 pi (1 - cos 90) = 2 pi.
  EXPECT_NEAR(s.derived.omegaD, 2 * std::numbers::pi, 1e-5);
  EXPECT_EQ(s.derived.c, 0.1F + 0.3F);
  EXPECT_EQ(s.derived.omega0, 0.3F / (0.1F + 0.3F));
}

TEST(OutputPaths, UseTheRootNameWithoutTrailingBlanks) {
  const OutputPaths p = output_paths("../output", Text<32>("test"));
  EXPECT_EQ(p.printout.string(), "../output/Printout/test_Printout.txt");
  EXPECT_EQ(p.tracks.string(), "../output/Ray_tracks/test_ray_tracks.txt");
  EXPECT_EQ(p.table.string(), "../output/Efiles/test_table.txt");
  // Exactly 32 characters, so the text is full and has no blanks to trim.
  const std::string name32 = "abcdefghijklmnopqrstuvwxyz012345";
  EXPECT_EQ(output_paths("../output", Text<32>(name32)).tracks.string(),
            "../output/Ray_tracks/" + name32 + "_ray_tracks.txt");
}

std::chrono::steady_clock::time_point fake_now;
std::chrono::steady_clock::time_point read_fake() {
  return fake_now;
}

TEST(Elaptime, CountsWholeSecondsFromItsFirstCall) {
  using std::chrono::milliseconds;
  // A start far from the clock's zero shows that the first call sets the origin.
  fake_now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1000);
  ElapsedTimer timer(&read_fake);
  EXPECT_EQ(timer.elaptime(), 0.0F);
  fake_now += milliseconds(999);
  EXPECT_EQ(timer.elaptime(), 0.0F);  // same second
  // 1001 ms in all: part seconds are dropped, not rounded.
  fake_now += milliseconds(2);
  EXPECT_EQ(timer.elaptime(), 1.0F);
  fake_now += std::chrono::hours(10);  // the run-time limit, whatever the calendar does
  EXPECT_EQ(timer.elaptime(), 36001.0F);
}

// An estimate that is not a number (here from an irradiance no check would
// let through) fails the run, naming the Sun geometry, rather than passing
// as a success.
TEST(RunSetUp, ANonFiniteEstimateIsAnError) {
  RunState s;
  store_builtins(s);
  read_defaults_file(std::filesystem::path(KORVA_SOURCE_DIR) / "examples/wall/defaults_wall.txt",
                     s);
  accept_defaults(s);
  s.citype.nRays = 200;
  // Still a finite float, so the input itself is not the infinity; the arithmetic on it overflows.
  s.crsurf.Edtotl = 3.0e38F;
  RunOptions options;
  options.batch = true;
  options.quiet = true;
  options.write_files = false;
  std::ostringstream console;
  try {
    run_set_up(options, s, console);
    ADD_FAILURE() << "a non-finite estimate passed";
  } catch (const InputError& e) {
    // rfind from position 0 tests for a prefix, leaving the rest of the message free.
    EXPECT_EQ(
        std::string(e.what()).rfind("the estimate for the Sun at thetasun = 0, phisun = 0 deg "
                                    "is not a finite number",
                                    0),
        0U)
        << e.what();
  }
}

}  // namespace
}  // namespace korva
