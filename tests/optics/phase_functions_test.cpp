/*
 * Checks two samplers of particle scattering angles, one built on a tabulated phase function and
 * one on a formula with two parameters, against their own cumulative tables. For each, the tests
 * pin selected table entries and the printout, then compare large samples with the table through a
 * Kolmogorov-Smirnov distance. The guided search behind each draw is compared with a plain linear
 * walk written out in the test, which is the definition of the right entry. The direct cosine
 * draws are compared with bins rebuilt from the table. The Petzold tests share one phase function
 * and one sampler; the Fournier-Forand tests build their own sampler for each parameter pair.
 */
#include "optics/phase_functions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/cosine_draws.hpp"
#include "numerics/random.hpp"

namespace korva {
namespace {

constexpr double kPi = std::numbers::pi;

// Uniform deviates in [0, 1) from the reference stream, as the tracer draws.
std::vector<float> deviates(int n, std::int32_t seed) {
  Ran1Stream rng;
  std::vector<float> u(static_cast<std::size_t>(n));
  for (float& v : u) v = static_cast<float>(rng.ran1(seed));
  return u;
}

// Largest distance between the empirical CDF of `samples` and `cdf` at the
// abscissae `at` (both ascending).
double ks_distance(std::vector<double> samples, const std::vector<double>& at,
                   const std::vector<double>& cdf) {
  // The vector was taken by value, so sorting leaves the caller's draws in their order.
  std::sort(samples.begin(), samples.end());
  double d = 0.0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    // upper_bound counts the samples not above at[i]: for samples 0.1, 0.2, 0.4 and at[i] = 0.2 it
    // gives 2, an empirical CDF of 2/3. The distance is taken only at the table's abscissae, so it
    // can't exceed the full statistic and the critical value stays valid as a limit.
    const auto below = std::upper_bound(samples.begin(), samples.end(), at[i]) - samples.begin();
    d = std::max(d, std::fabs(static_cast<double>(below) / samples.size() - cdf[i]));
  }
  return d;
}

// Kolmogorov-Smirnov critical distance at the 0.1 percent level.
double ks_critical(std::size_t n) {
  // For the 200000 draws used below the limit is 1.95 / 447.2 = 0.00436.
  return 1.95 / std::sqrt(static_cast<double>(n));
}

// Built once for the suite, because the tests only read the table. The phase function must exist
// before the sampler that is constructed from it, and is deleted after it. Both write to the same
// stream, so the phase function's block comes first in the printout.
class Petzold : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    phase_ = new PetzoldPhase(&printout_);
    sampler_ = new PetzoldSampler(*phase_, &printout_, nullptr);
  }
  static void TearDownTestSuite() {
    delete sampler_;
    delete phase_;
  }
  static std::ostringstream printout_;
  static PetzoldPhase* phase_;
  static PetzoldSampler* sampler_;
};
std::ostringstream Petzold::printout_;
PetzoldPhase* Petzold::phase_ = nullptr;
PetzoldSampler* Petzold::sampler_ = nullptr;

TEST_F(Petzold, CdfMatchesThePublishedValues) {
  // Entry i stands at mu = -1 + 0.001 (i - 1) up to entry 2000, then advances by 0.0001: entries
  // 151, 1951, 2000 and 2009 are at mu = -0.85, 0.95, 0.999 and 0.9999.
  EXPECT_NEAR(sampler_->cdf(151), 0.0025, 1e-4);
  EXPECT_NEAR(sampler_->cdf(1951), 0.206, 5e-4);
  EXPECT_NEAR(sampler_->cdf(2000), 0.615, 5e-4);
  EXPECT_NEAR(sampler_->cdf(2009), 0.797, 5e-4);
  // The last entry is exactly 1 whatever the integral gives, so the interval from 0.9999 to 1
  // holds the remaining 1 - 0.797 = 0.203 of the draws.
  EXPECT_EQ(sampler_->cdf(2010), 1.0F);
  // The whole range integrates to about 0.965: add the forward cone
  // mu > 0.9999, integrated over psi in double precision (midpoint rule).
  const double psi_max = std::acos(0.9999);
  constexpr int kSteps = 20000;
  double cone = 0.0;
  for (int k = 0; k < kSteps; ++k) {
    const double psi = (k + 0.5) * psi_max / kSteps;
    // A named variable is needed here: the phase function takes mu by reference and may clamp it.
    float mu = static_cast<float>(std::cos(psi));
    cone += (*phase_)(mu)*2 * kPi * std::sin(psi) * psi_max / kSteps;
  }
  // Entry 2009 is the one to add to, since entry 2010 is set to 1 and would hide the integral.
  EXPECT_NEAR(sampler_->cdf(2009) + cone, 0.965, 2e-3);
}

TEST_F(Petzold, PhaseFunctionEndsAndClamp) {
  float mu = 1.0F;
  EXPECT_NEAR((*phase_)(mu), 1.0009719 * 1778.0, 0.05);
  mu = static_cast<float>(std::cos(0.05 * kPi / 180));
  EXPECT_NEAR((*phase_)(mu), 1.0009719 * 1778.0, 0.05);  // held below 0.1 degree
  mu = -1.0F;
  EXPECT_NEAR((*phase_)(mu), 1.0009719 * 0.003174, 1e-7);
  mu = 1.5F;
  (*phase_)(mu);
  EXPECT_EQ(mu, 1.0F);  // clamped in the caller's variable
  mu = static_cast<float>(std::cos(kPi / 2));
  EXPECT_NEAR((*phase_)(mu), 1.0009719 * 0.00432, 1e-6);  // a knot
}

TEST_F(Petzold, PrintoutBlocks) {
  const std::string out = printout_.str();
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(out.rfind("\n The particle phase function of Table 3.10 is used\n"
                      "\n Selected tabulated values defining Phase(Psi) are\n"
                      "\n     Psi    Phase/Pha90         Phase\n\n"
                      // single-precision 1778 / 0.00432 and 10^log10(1.0009719 1778)
                      "    0.10     411574.094       1779.727783\n",
                      0),
            0U)
      << out;
  // The ratio column uses the unscaled table values, 0.003174 / 0.00432 = 0.735, while the last
  // column carries the factor: 1.0009719 * 0.003174 = 0.003177.
  EXPECT_NE(out.find("\n  180.00          0.735          0.003177\n"
                     "\n A cubic spline fit in log(Psi)-log(Phase) is used\n"
                     "           i       cdf(i)\n"
                     "           1       0.0000\n"
                     "         151       0.0025\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("        1951       0.2058\n        2009       0.7968\n"), std::string::npos);
}

TEST_F(Petzold, SamplesFollowTheTabulatedCdf) {
  std::vector<double> mu;
  // The sampler returns an angle, but its table is in mu, so the draws are compared as cosines.
  for (float u : deviates(200000, -4242)) mu.push_back(std::cos((*sampler_)(u)));
  std::vector<double> at;
  std::vector<double> cdf;
  for (int i = 1; i <= 2009; i += 4) {
    at.push_back(i <= 2000 ? -1.0 + 0.001 * (i - 1) : 0.999 + 0.0001 * (i - 2000));
    cdf.push_back(sampler_->cdf(i));
  }
  EXPECT_LT(ks_distance(mu, at, cdf), ks_critical(mu.size()));
  // Deviates above the last integrated entry land in the forward interval.
  EXPECT_LE((*sampler_)(0.9F), std::acos(0.9999) + 1e-9);
  EXPECT_GT((*sampler_)(0.9F), 0.0);
}

// u on a dense grid (2^20 steps over [0, 1)) and at every table value with
// its float neighbours: where the samplers' searches must give the entry of
// their documented walks.
std::vector<float> search_probes(const std::vector<float>& table) {
  std::vector<float> u;
  constexpr int kGrid = 1 << 20;
  // Each k / 2^20 is exact in single precision, so no grid point rounds up to 1.
  for (int k = 0; k < kGrid; ++k) u.push_back(static_cast<float>(k) / kGrid);
  for (const float v : table) {
    for (const float w : {std::nextafter(v, 0.0F), v, std::nextafter(v, 1.0F)}) {
      // Drops the table's final 1 and its upper neighbour, which lie outside the range of a
      // deviate.
      if (w >= 0.0F && w < 1.0F) u.push_back(w);
    }
  }
  u.push_back(std::nextafter(1.0F, 0.0F));
  return u;
}

TEST_F(Petzold, SearchGivesTheEntryOfTheWalkDownFromTheTop) {
  std::vector<float> table;
  for (int i = 1; i <= PetzoldSampler::kEntries; ++i) table.push_back(sampler_->cdf(i));
  int wrong = 0;
  for (const float u : search_probes(table)) {
    // Ends at the highest entry whose value is not above u, the lower end of the interval to draw
    // from. For u = 0.7 it passes entry 2009 (0.797) and stops at 2000 (0.615) or a little above.
    int i = PetzoldSampler::kEntries;
    while (i > 1 && sampler_->cdf(i) > u) --i;
    // Every mismatch is counted, but only the first five are reported in detail.
    if (sampler_->entry(u) != i && ++wrong <= 5) {
      ADD_FAILURE() << "u " << u << ": entry " << sampler_->entry(u) << ", walk " << i;
    }
  }
  EXPECT_EQ(wrong, 0);
  // A deviate rounded up to 1 takes the last interval's end, the forward
  // direction, instead of an interval beyond the table.
  EXPECT_EQ(sampler_->entry(1.0F), PetzoldSampler::kEntries - 1);
  EXPECT_EQ((*sampler_)(1.0F), 0.0);
}

TEST_F(Petzold, OneStepCosineFollowsTheTable) {
  std::vector<double> edges;
  std::vector<double> probability;
  double mean = 0.0;
  for (int i = 1; i < PetzoldSampler::kEntries; ++i) {
    // The step changes at entry 2000, so the two ends switch formula one index apart: interval
    // 1999 runs from 0.998 to 0.999 and interval 2000 from 0.999 to 0.9991.
    const double lo = i < 2000 ? (i - 1) * 0.001 - 1.0 : (i - 2000) * 0.0001 + 0.999;
    const double hi = i < 1999 ? i * 0.001 - 1.0 : (i - 1999) * 0.0001 + 0.999;
    const double p = static_cast<double>(sampler_->cdf(i + 1)) - sampler_->cdf(i);
    // Each interval is split into two bins of equal probability, so a draw that picks the right
    // interval but is not uniform in mu within it is also caught.
    edges.insert(edges.end(), {lo, 0.5 * (lo + hi)});
    probability.insert(probability.end(), {0.5 * p, 0.5 * p});
    mean += p * 0.5 * (lo + hi);
  }
  // Closes the last bin; there must be one more edge than probabilities.
  edges.push_back(1.0);
  test::expect_cosine_draws_follow([](double u) { return sampler_->cosine(u); }, edges, probability,
                                   mean);
  EXPECT_EQ(sampler_->cosine(0.0), -1.0);  // the table's first entry starts at -1
}

TEST(FournierForand, TableAndPrintoutForTypicalOceanWater) {
  std::ostringstream printout;
  const FournierForandSampler ff(1.1F, 3.5F, &printout);
  EXPECT_NEAR(ff.cdf(2), 0.107, 5e-4);
  EXPECT_NEAR(ff.cdf(101), 0.778, 5e-4);
  // The spacing changes here from 0.002 to 0.02. Carried on at 0.02, entry 249 would lie at 0.2 +
  // 148 * 0.02 = 3.16, beyond pi, so the table is expected to end at pi itself.
  EXPECT_FLOAT_EQ(ff.psi(101), 0.2F);
  EXPECT_FLOAT_EQ(ff.psi(102), 0.22F);
  EXPECT_EQ(ff.psi(249), static_cast<float>(std::acos(-1.0F)));
  EXPECT_EQ(ff.cdf(249), 1.0F);
  for (int i = 2; i <= 249; ++i) EXPECT_GT(ff.cdf(i), ff.cdf(i - 1)) << i;

  const std::string out = printout.str();
  EXPECT_EQ(out.rfind(" Selected Fournier-Forand CDF values\n\n"
                      "           i    psirad    psideg       CDF\n"
                      "           1    0.0000     0.000     0.000000\n"
                      "           2    0.0020     0.115     0.107339\n",
                      0),
            0U)
      << out;
  EXPECT_NE(out.find("\n         249    3.1416   180.000     1.000000\n"), std::string::npos);
  // Three line ends belong to the heading (title, blank line, column names) and 20 to the selected
  // rows.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3 + 20);
}

TEST(FournierForand, SamplingInvertsTheTable) {
  const FournierForandSampler ff(1.1F, 3.5F, nullptr);
  EXPECT_EQ(ff(0.0F), 0.0);
  // The smallest deviate above entry 101 must fall in the next interval, from 0.2 to 0.22.
  const float just_above = std::nextafter(ff.cdf(101), 1.0F);
  EXPECT_GT(ff(just_above), 0.2 - 1e-7);
  EXPECT_LT(ff(just_above), 0.22);
  std::vector<double> psi;
  for (float u : deviates(200000, -777)) psi.push_back(ff(u));
  std::vector<double> at;
  std::vector<double> cdf;
  for (int i = 1; i <= 249; ++i) {
    at.push_back(ff.psi(i));
    cdf.push_back(ff.cdf(i));
  }
  EXPECT_LT(ks_distance(psi, at, cdf), ks_critical(psi.size()));
}

// The upward walk, and its guided search, for usual parameters and for
// parameters whose table is flat or falls by a rounding step near pi.
TEST(FournierForand, SearchGivesTheEntryOfTheWalkUp) {
  struct Case {
    float n, mu;
    bool wobbles;  // the table falls somewhere
  };
  const Case cases[] = {{1.1F, 3.5F, false},
                        {1.2F, 3.0F, false},
                        {1.05F, 4.0F, false},
                        {1.01F, 3.1F, true},
                        {1.03F, 3.1F, true}};
  for (const Case& c : cases) {
    ASSERT_FALSE(fournier_forand_problem(c.n, c.mu).has_value());
    const FournierForandSampler ff(c.n, c.mu, nullptr);
    std::vector<float> table;
    bool falls = false;
    for (int i = 1; i <= FournierForandSampler::kEntries; ++i) {
      table.push_back(ff.cdf(i));
      if (i > 1 && ff.cdf(i) < ff.cdf(i - 1)) falls = true;
    }
    // Makes sure a case still has the kind of table it was chosen for; otherwise the search over a
    // falling table would go untested unnoticed.
    EXPECT_EQ(falls, c.wobbles) << c.n << " " << c.mu;
    int wrong = 0;
    for (const float u : search_probes(table)) {
      // Ends at the first entry above u, the upper end of the interval, unlike the Petzold walk.
      // The start matters where the table falls, because a walk from 1 could stop at an earlier
      // entry than one from 101.
      int b = u <= ff.cdf(101) ? 1 : 101;
      while (b < FournierForandSampler::kEntries && !(ff.cdf(b) > u)) ++b;
      if (ff.entry(u) != b && ++wrong <= 5) {
        ADD_FAILURE() << c.n << " " << c.mu << " u " << u << ": entry " << ff.entry(u) << ", walk "
                      << b;
      }
    }
    EXPECT_EQ(wrong, 0) << c.n << " " << c.mu;
  }
}

// As for Petzold; here the table is linear in psi, so the bins halve each
// interval in psi and the mean is that of cos psi, psi uniform within each.
TEST(FournierForand, OneStepCosineFollowsTheTable) {
  const FournierForandSampler ff(1.1F, 3.5F, nullptr);
  std::vector<double> edges{-1.0};
  std::vector<double> probability;
  double mean = 0.0;
  double total = 0.0;
  // A falling step counts as zero probability, and dividing by the total makes the bins add up to
  // 1.
  for (int b = 2; b <= FournierForandSampler::kEntries; ++b) {
    total += std::max(0.0, static_cast<double>(ff.cdf(b)) - ff.cdf(b - 1));
  }
  // psi grows with the entry while its cosine shrinks, so going down from the top entry gives the
  // ascending edges the check is fed.
  for (int b = FournierForandSampler::kEntries; b >= 2; --b) {  // mu ascending
    const double lo = ff.psi(b - 1);
    const double hi = ff.psi(b);
    const double p = std::max(0.0, static_cast<double>(ff.cdf(b)) - ff.cdf(b - 1)) / total;
    edges.insert(edges.end(), {std::cos(0.5 * (lo + hi)), std::cos(lo)});
    probability.insert(probability.end(), {0.5 * p, 0.5 * p});
    // The mean of cos psi over an interval is the difference of the sines over its width: for 0.2
    // to 0.22 it is 0.978015, slightly below the cosine of the midpoint, 0.978031.
    mean += p * (std::sin(hi) - std::sin(lo)) / (hi - lo);
  }
  // Replaces the placeholder -1 by the cosine of the last abscissa, which is pi rounded to single
  // precision.
  edges.front() = std::cos(static_cast<double>(ff.psi(FournierForandSampler::kEntries)));
  test::expect_cosine_draws_follow([&ff](double u) { return ff.cosine(u); }, edges, probability,
                                   mean);
  // Each draw's cosine is that of its angle, without forming it.
  for (int k = 0; k <= 100000; ++k) {
    // The factor keeps the last deviate, k = 100000, just below 1.
    const double u = k / 100000.0 * (1.0 - 1e-12);
    EXPECT_NEAR(ff.cosine(u), std::cos(ff.cosine_angle(u)), 1e-10) << u;
  }
}

TEST(FournierForand, ParametersWithoutADistributionAreRejected) {
  struct Case {
    float n, mu;
    const char* problem;  // nullptr: usable
  };
  const Case cases[] = {
      {1.1F, 3.5F, nullptr},
      {1.05F, 4.0F, nullptr},
      {1.2F, 3.0F, nullptr},
      {1.0F, 3.5F, "undefined for n = 1, mu = 3.5"},
      {1.1F, 2.0F, "is not a distribution"},
  };
  for (const Case& c : cases) {
    const auto p = fournier_forand_problem(c.n, c.mu);
    if (c.problem == nullptr) {
      // The message is evaluated only when the expectation fails, that is when p holds a value, so
      // the dereference is valid.
      EXPECT_FALSE(p.has_value()) << *p;
    } else {
      // Must be an ASSERT: the next line dereferences p.
      ASSERT_TRUE(p.has_value()) << c.n << " " << c.mu;
      EXPECT_NE(p->find(c.problem), std::string::npos) << *p;
    }
  }
}

}  // namespace
}  // namespace korva
