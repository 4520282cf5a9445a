#include "numerics/exp_minus.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korva {
namespace {

// The table-and-series exp(-x) against the library's, relative error, over
// a fine sweep from 0 to the end of its range (table cells' edges included),
// and its answers outside it.
TEST(ExpMinus, MatchesTheLibraryAcrossItsRange) {
  double worst = 0.0;
  const auto check = [&](double x) {
    const double want = std::exp(-x);
    worst = std::max(worst, std::fabs(exp_minus(x) - want) / want);
  };
  for (int k = 0; k <= 2000000; ++k) check(k * 3.4e-4);
  for (int k = 0; k < 4000; ++k) check((k + 0.5) * std::log(2.0) / 128.0);
  EXPECT_LT(worst, 1e-15);
  EXPECT_EQ(exp_minus(0.0), 1.0);
  EXPECT_EQ(exp_minus(800.0), 0.0);
  EXPECT_EQ(exp_minus(std::numeric_limits<double>::infinity()), 0.0);
  EXPECT_EQ(exp_minus(std::numeric_limits<double>::quiet_NaN()), 0.0);
  EXPECT_NEAR(exp_minus(-1.0), std::exp(1.0), 1e-15);
}

}  // namespace
}  // namespace korva
