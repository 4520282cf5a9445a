// The standard errors reported beside the estimates: the spread of the units'
// estimates, the same one the error target judges, and one that describes the
// actual spread of estimates over independent runs.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "../trace/scene.hpp"
#include "run/skygrid.hpp"
#include "run/unit_spread.hpp"
#include "sky/sky_radiance.hpp"

namespace korva {
namespace {

// The ratio estimator's standard error computed directly, in long double and
// in two passes: sum_u (X_u - E n_u)^2 N / (N - 1) / (sum n)^2.
double two_pass(const std::vector<double>& x, const std::vector<std::int64_t>& n) {
  long double total = 0, rays = 0;
  for (std::size_t u = 0; u < x.size(); ++u) {
    total += x[u];
    rays += static_cast<long double>(n[u]);
  }
  const long double e = total / rays;
  long double ss = 0;
  for (std::size_t u = 0; u < x.size(); ++u) {
    const long double d = x[u] - e * static_cast<long double>(n[u]);
    ss += d * d;
  }
  const auto k = static_cast<long double>(x.size());
  return static_cast<double>(std::sqrt(ss * k / (k - 1) / (rays * rays)));
}

TEST(StandardError, OfTheUnitsAgainstTheirDirectSum) {
  struct Case {
    const char* what;
    std::vector<double> x;  // the units' weighted sums
    std::vector<std::int64_t> n;
    double expected;  // NaN: compare with two_pass
  };
  const double nan = std::nan("");
  const Case cases[] = {
      // Two units of one ray, 1 and 3: sample deviation sqrt(2), over sqrt(2).
      {"two equal units", {1.0, 3.0}, {1, 1}, 1.0},
      {"one unit is not enough", {1.0}, {1}, nan},
      {"no unit", {}, {}, nan},
      // Equal units: the sample deviation of the unit means over sqrt(N).
      {"equal units", {10.0, 12.0, 14.0, 20.0}, {10, 10, 10, 10}, nan},
      // A short last unit weighs less than a full one.
      {"a short last unit",
       {8192 * 0.5, 8192 * 0.52, 8192 * 0.49, 100 * 0.9},
       {8192, 8192, 8192, 100},
       nan},
      // Units that agree to twelve digits: sums about the first unit keep
      // what sums about zero would cancel away.
      {"nearly equal units", {1e6 + 1e-6, 1e6 - 2e-6, 1e6 + 3e-6, 1e6}, {1, 1, 1, 1}, nan},
      {"all equal", {2.5, 2.5, 2.5}, {4, 4, 4}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScalarSpread scalar;
    UnitSpread vector;
    const Cigrid grid{3, 4};
    QuadArray<float> sky;
    sky(2, 3) = 1.0F;
    for (std::size_t u = 0; u < c.x.size(); ++u) {
      scalar.add(c.x[u], c.n[u]);
      QuadArray<double> w;
      w(2, 3) = c.x[u];
      vector.add(w, c.n[u], grid);
    }
    const bool undefined = c.x.size() < 2;
    const double expected = !std::isnan(c.expected) || undefined ? c.expected : two_pass(c.x, c.n);
    for (double got : {scalar.standard_error(), vector.standard_error(sky, 1.0)}) {
      if (undefined) {
        EXPECT_TRUE(std::isnan(got)) << got;
      } else {
        EXPECT_NEAR(got, expected, 1e-9 * expected + 1e-300) << got;
      }
    }
  }
}

// The pair sums give the error of any sky after tracing: for random units and
// skies they agree with the one-sky sums the error target keeps.
TEST(StandardError, AnySkyFromThePairSumsEqualsItsOwnSums) {
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const Cigrid grid{4, 5};
  std::vector<QuadArray<float>> skies(3);
  for (QuadArray<float>& l : skies) {
    for_each_quad(grid, [&](int i, int j) { l(i, j) = static_cast<float>(uniform(random)); });
  }
  UnitSpread spread;
  std::vector<ScalarSpread> own(skies.size());
  for (int u = 0; u < 40; ++u) {
    QuadArray<double> w;
    // Sparse units: a quad first met in a later unit joins the sums then.
    for_each_quad(grid, [&](int i, int j) {
      if (uniform(random) < 0.3) w(i, j) = 100.0 * uniform(random);
    });
    const std::int64_t n = u == 39 ? 37 : 100;
    spread.add(w, n, grid);
    for (std::size_t g = 0; g < skies.size(); ++g) {
      double x = 0.0;
      for_each_quad(grid, [&](int i, int j) { x += w(i, j) * skies[g](i, j); });
      own[g].add(x, n);
    }
  }
  for (std::size_t g = 0; g < skies.size(); ++g) {
    const double expected = own[g].standard_error();
    EXPECT_NEAR(spread.standard_error(skies[g], 2.5), 2.5 * expected, 1e-12 * expected) << g;
  }
}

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
    Cqasky sun;
    std::string units;
    sun.thetasun = 30.0F;
    sun.phisun = 45.0F;
    estimates.push_back(sky.transwt(s, sun, SkyOutputs{}, units));
    errors.push_back(sky.standard_error(s, sun));
  }
  const double mean = std::accumulate(estimates.begin(), estimates.end(), 0.0) / kRuns;
  double ss = 0.0;
  for (double e : estimates) ss += (e - mean) * (e - mean);
  const double spread = std::sqrt(ss / (kRuns - 1));
  const double reported = std::accumulate(errors.begin(), errors.end(), 0.0) / kRuns;
  // The sample deviation of 60 runs is uncertain by about 1/sqrt(2 * 59) =
  // 9 percent; each reported error (10 units) by about 24 percent, 3 percent
  // in the mean of 60. Three of those together: 0.7 to 1.35.
  EXPECT_GT(spread / reported, 0.7) << spread << " vs " << reported;
  EXPECT_LT(spread / reported, 1.35) << spread << " vs " << reported;
}

}  // namespace
}  // namespace korva
