#include "optics/water_scattering.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "../support/cosine_draws.hpp"

namespace korva {
namespace {

constexpr double kBeta = 0.835;

// The cumulative distribution over mu of (1 + beta mu^2), from -1.
double cdf(double mu) {
  return ((mu + 1.0) + kBeta * (mu * mu * mu + 1.0) / 3.0) / (2.0 + 2.0 * kBeta / 3.0);
}

TEST(WaterScattering, DensityIntegratesToOneOverTheSphere) {
  // Simpson's rule is exact for the quadratic in mu.
  const int n = 8;
  double sum = 0.0;
  for (int k = 0; k <= n; ++k) {
    const double mu = -1.0 + 2.0 * k / n;
    const double w = (k == 0 || k == n) ? 1.0 : (k % 2 == 1 ? 4.0 : 2.0);
    sum += w * WaterScattering::density(mu);
  }
  EXPECT_NEAR(2.0 * std::numbers::pi * sum * (2.0 / n) / 3.0, 1.0, 1e-14);
  // Forward and backward alike, 1.835 times the side-on value.
  EXPECT_NEAR(WaterScattering::density(1.0) / WaterScattering::density(0.0), 1.835, 1e-14);
  EXPECT_FLOAT_EQ(WaterScattering::density(0.3F),
                  static_cast<float>(WaterScattering::density(0.3)));
}

TEST(WaterScattering, CosineInvertsTheCumulativeDistribution) {
  for (const double u : {0.0, 1e-9, 0.1, 0.25, 0.5, 0.7, 0.999, 1.0}) {
    const double mu = WaterScattering::cosine(u);
    EXPECT_NEAR(cdf(mu), u, 1e-13) << "u " << u;
  }
  EXPECT_EQ(WaterScattering::cosine(0.0), -1.0);
  EXPECT_EQ(WaterScattering::cosine(1.0), 1.0);
}

TEST(WaterScattering, DrawsFollowTheDensity) {
  std::vector<double> edges, probability;
  const int bins = 40;
  for (int k = 0; k <= bins; ++k) edges.push_back(-1.0 + 2.0 * k / bins);
  for (int k = 0; k < bins; ++k) probability.push_back(cdf(edges[k + 1]) - cdf(edges[k]));
  // Symmetric about psi = 90 degrees: the mean cosine is 0.
  test::expect_cosine_draws_follow(&WaterScattering::cosine, edges, probability, 0.0);
}

}  // namespace
}  // namespace korva
