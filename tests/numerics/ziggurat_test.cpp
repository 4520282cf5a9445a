#include "numerics/ziggurat.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace korva {
namespace {

double normal_cdf(double x) {
  return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// Draws from a word source independent of the tracer's streams, binned over
// equal-probability cells of the normal law (so that every layer edge, wedge
// and the tail beyond r = 3.44 is covered), against the closed form by
// chi-square; the share beyond the tail's start r and the mean excess there
// (the closed form phi(r) / Q(r) - r) too.
TEST(Ziggurat, DrawsTheStandardNormalLawInEveryLayerWedgeAndTheTail) {
  std::mt19937 words(20261216U);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto word = [&] { return static_cast<std::uint32_t>(words()); };
  const auto uniform = [&] {
    double u = 0.0;
    while (!(u > 0.0)) u = unit(words);
    return u;
  };
  const Ziggurat& z = ziggurat;
  constexpr int kDraws = 8000000;
  constexpr int kCells = 400;
  constexpr double kTail = 3.442619855899;
  std::vector<double> count(kCells, 0.0);
  int beyond = 0;
  double excess = 0.0;
  double sum = 0.0;
  double sum2 = 0.0;
  for (int k = 0; k < kDraws; ++k) {
    const double x = z.normal(word, uniform);
    sum += x;
    sum2 += x * x;
    const int cell = std::min(kCells - 1, static_cast<int>(normal_cdf(x) * kCells));
    count[static_cast<std::size_t>(cell)] += 1.0;
    if (std::fabs(x) > kTail) {
      ++beyond;
      excess += std::fabs(x) - kTail;
    }
  }
  const double expected = static_cast<double>(kDraws) / kCells;
  double chi2 = 0.0;
  for (double c : count) chi2 += (c - expected) * (c - expected) / expected;
  // 399 degrees of freedom: mean 399, standard deviation 28; 6 sigma.
  EXPECT_LT(chi2, 399.0 + 6.0 * 28.2) << "chi-square over equal-probability cells";
  EXPECT_NEAR(sum / kDraws, 0.0, 5.0 / std::sqrt(double{kDraws}));
  EXPECT_NEAR(sum2 / kDraws, 1.0, 5.0 * std::sqrt(2.0 / kDraws));
  const double q = normal_cdf(-kTail);
  EXPECT_NEAR(beyond, 2.0 * q * kDraws, 5.0 * std::sqrt(2.0 * q * kDraws));
  const double phi = std::exp(-0.5 * kTail * kTail) / std::sqrt(2.0 * 3.141592653589793);
  const double mean_excess = phi / q - kTail;
  // The excess's standard deviation is about its mean.
  EXPECT_NEAR(excess / beyond, mean_excess, 5.0 * mean_excess / std::sqrt(double(beyond)));
}

}  // namespace
}  // namespace korva
