#include "numerics/azimuth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korva {
namespace {

// The table-and-series azimuth against the library's cosine and sine, over
// the whole circle, cell edges and the ends included.
TEST(UnitAzimuth, MatchesTheCosineAndSineOfTwoPiU) {
  double worst = 0.0;
  for (int k = 0; k <= 1 << 20; ++k) {
    const double u = static_cast<double>(k) / (1 << 20) + (k % 7) * 1e-9;
    double c = 0.0;
    double s = 0.0;
    unit_azimuth(u, c, s);
    const double a = 2.0 * std::numbers::pi * u;
    worst = std::max({worst, std::fabs(c - std::cos(a)), std::fabs(s - std::sin(a))});
  }
  EXPECT_LT(worst, 1e-12);
}

}  // namespace
}  // namespace korva
