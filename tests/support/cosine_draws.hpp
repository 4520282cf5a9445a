// A sampler's cosine draws against the distribution it should follow.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <random>
#include <vector>

namespace korva::test {

// The one-step cosine draws against the distribution their table defines:
// a chi-square over bins that halve every interval of the table (so that
// both the interval and the place within it are checked), and the mean
// cosine against its closed form over the intervals. `edges` ascend in mu;
// `probability` and `mean` are the table's.
inline void expect_cosine_draws_follow(const std::function<double(double)>& cosine,
                                       const std::vector<double>& edges,
                                       const std::vector<double>& probability, double mean) {
  constexpr int kDraws = 2000000;
  std::mt19937_64 engine(20261216);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> count(probability.size(), 0.0);
  double sum = 0.0;
  double sum2 = 0.0;
  for (int k = 0; k < kDraws; ++k) {
    const double mu = cosine(uniform(engine));
    ASSERT_TRUE(mu >= -1.0 && mu <= 1.0) << mu;
    sum += mu;
    sum2 += mu * mu;
    auto bin = std::upper_bound(edges.begin(), edges.end(), mu) - edges.begin() - 1;
    bin = std::clamp<std::ptrdiff_t>(bin, 0, static_cast<std::ptrdiff_t>(count.size()) - 1);
    count[static_cast<std::size_t>(bin)] += 1.0;
  }
  // Bins merged until each expects at least 20 draws.
  double chi2 = 0.0;
  int dof = -1;
  double expected = 0.0;
  double observed = 0.0;
  for (std::size_t b = 0; b < count.size(); ++b) {
    expected += probability[b] * kDraws;
    observed += count[b];
    if (expected >= 20.0 || b + 1 == count.size()) {
      chi2 += (observed - expected) * (observed - expected) / expected;
      ++dof;
      expected = 0.0;
      observed = 0.0;
    }
  }
  EXPECT_LT((chi2 - dof) / std::sqrt(2.0 * dof), 4.5) << "chi2 " << chi2 << " dof " << dof;
  const double m = sum / kDraws;
  const double sd = std::sqrt(sum2 / kDraws - m * m);
  EXPECT_NEAR(m, mean, 4.5 * sd / std::sqrt(double{kDraws}));
}

}  // namespace korva::test
