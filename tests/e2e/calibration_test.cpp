// The error bars are calibrated: short runs of the example fall within two
// and three of their reported standard errors of a long run as often as a
// normal error says (95.4 % and 99.7 %), with room for the units' own
// uncertainty.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "app/named_parameters.hpp"
#include "setup/accepted_defaults.hpp"
#include "setup/defaults_file.hpp"
#include "setup/settings.hpp"

namespace korva {
namespace {

std::vector<SunRecord> example_run(std::int64_t rays, std::int32_t seed) {
  RunOptions options;
  options.defaults_file =
      std::filesystem::path(KORVA_SOURCE_DIR) / "examples" / "wall" / "defaults_wall.txt";
  options.batch = true;
  options.quiet = true;
  options.write_files = false;
  options.per_ray_streams = true;
  options.threads = 2;
  RunState s;
  store_builtins(s);
  read_defaults_file(options.defaults_file, s);
  // Rays stop at a weight of 1e-3, which halves their cost; short and long
  // runs share the cut-off, so they estimate the same thing.
  apply_named(
      s, {{"nRays", std::to_string(rays)}, {"iseed", std::to_string(seed)}, {"epsRaywt", "1e-3"}});
  std::ostringstream console;
  return run_set_up(options, s, console).table;
}

// 20 runs of 3e5 rays (37 units each) against one of 3e6: with 36 degrees of
// freedom a Student t falls within 2 about 94.7 % and beyond 3 about 0.5 %
// of the time. The records of one run are correlated (neighbouring Sun
// positions share quads), so these fractions scatter from seed to seed; the
// bounds are those asked of the full-size figures (20 runs of 1e6 against
// 2e7), which the note of this change reports.
TEST(Calibration, ShortRunsFallWithinTheirErrorsOfALongRun) {
  const std::vector<SunRecord> long_run = example_run(10'000'000, 777);
  int compared = 0, within2 = 0, beyond3 = 0;
  for (int k = 0; k < 20; ++k) {
    const std::vector<SunRecord> run = example_run(1'000'000, 1001 + 7919 * k);
    ASSERT_EQ(run.size(), long_run.size());
    for (std::size_t g = 0; g < run.size(); ++g) {
      const double se = std::hypot(run[g].standard_error, long_run[g].standard_error);
      if (!(se > 0.0)) continue;  // a Sun the detector cannot see
      const double z = std::fabs(run[g].estimate - long_run[g].estimate) / se;
      ++compared;
      within2 += z <= 2.0 ? 1 : 0;
      beyond3 += z > 3.0 ? 1 : 0;
    }
  }
  const double f2 = static_cast<double>(within2) / compared;
  const double f3 = static_cast<double>(beyond3) / compared;
  std::printf("%d records: %.2f %% within 2 standard errors, %.2f %% beyond 3\n", compared,
              100.0 * f2, 100.0 * f3);
  EXPECT_GT(compared, 3000);
  EXPECT_GE(f2, 0.935);
  EXPECT_LE(f3, 0.008);
}

}  // namespace
}  // namespace korva
