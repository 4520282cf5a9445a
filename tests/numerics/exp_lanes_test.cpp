#include "numerics/exp_lanes.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace korva {
namespace {

// Against the library over the clamped range, in every lane: within 3e-7
// relative (two units in the last place of a float, with the series'
// 2e-7); the clamps give exp(+-87).
TEST(ExpLanes, MatchesTheLibraryInEveryLane) {
  double worst = 0.0;
  for (int i = -8700; i <= 8700; ++i) {
    const float x = static_cast<float>(i) * 0.01F;
    const FloatLanes v = {x, -x, x * 0.5F, x * 0.1F};
    const FloatLanes e = exp_lanes(v);
    for (std::size_t k = 0; k < kFloatLanes; ++k) {
      const double want = std::exp(static_cast<double>(v[k]));
      worst = std::max(worst, std::fabs(e[k] - want) / want);
    }
  }
  EXPECT_LT(worst, 3e-7);
  const FloatLanes far = exp_lanes(FloatLanes{-1000.0F, 1000.0F, 0.0F, -0.0F});
  EXPECT_FLOAT_EQ(far[0], std::exp(-87.0F));
  EXPECT_FLOAT_EQ(far[1], std::exp(87.0F));
  EXPECT_EQ(far[2], 1.0F);
  EXPECT_EQ(far[3], 1.0F);
}

}  // namespace
}  // namespace korva
