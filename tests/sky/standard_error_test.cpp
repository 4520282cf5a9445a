// The standard errors reported beside the estimates describe the actual
// spread of estimates over independent runs.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "../trace/scene.hpp"
#include "sky/sky_radiance.hpp"

namespace korva {
namespace {

TEST(StandardError, MatchesTheSpreadOverIndependentSeeds) {
  constexpr int kRuns = 60;
  std::vector<double> estimates;
  std::vector<double> errors;
  for (int k = 0; k < kRuns; ++k) {
    RunState s = test::wall_scene(0.9F);
    s.citype.nRays = 3000;
    s.citype.iseed = 1000 + 7919 * k;
    s.cisurf.iskymodel = 1;
    s.crsurf.Edtotl = 1.0F;
    s.crsurf.Rsky = 0.3F;
    test::derive(s);
    test::trace(s);
    SkyRadiance sky(nullptr);
    std::string units;
    s.crsurf.thetasun = 30.0F;
    s.crsurf.phisun = 45.0F;
    estimates.push_back(sky.transwt(s, SkyOutputs{}, units));
    errors.push_back(standard_error(SkyRadiance::batch_estimates(s)));
  }
  const double mean = std::accumulate(estimates.begin(), estimates.end(), 0.0) / kRuns;
  double ss = 0.0;
  for (double e : estimates) ss += (e - mean) * (e - mean);
  const double spread = std::sqrt(ss / (kRuns - 1));
  const double reported = std::accumulate(errors.begin(), errors.end(), 0.0) / kRuns;
  // The sample deviation of 60 runs is uncertain by about 1/sqrt(2 * 59) =
  // 9 percent; each reported error (10 batches) by about 24 percent, 3
  // percent in the mean of 60. Three of those together: 0.7 to 1.35.
  EXPECT_GT(spread / reported, 0.7) << spread << " vs " << reported;
  EXPECT_LT(spread / reported, 1.35) << spread << " vs " << reported;
  std::printf("estimate spread %.4g, mean reported standard error %.4g\n", spread, reported);
}

TEST(StandardError, OfFewerThanTwoBatchesIsUndefined) {
  EXPECT_TRUE(std::isnan(standard_error({})));
  EXPECT_TRUE(std::isnan(standard_error({1.0})));
  // Two values 1 and 3: sample deviation sqrt(2), over sqrt(2): 1.
  EXPECT_DOUBLE_EQ(standard_error({1.0, 3.0}), 1.0);
}

}  // namespace
}  // namespace korva
