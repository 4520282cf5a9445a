#include "numerics/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace korva {
namespace {

std::int32_t steps_from(std::int32_t state, int n) {
  for (int k = 0; k < n; ++k) state = park_miller_step(state);
  return state;
}

TEST(ParkMiller, MatchesTheMinimalStandardCheckValues) {
  EXPECT_EQ(park_miller_step(1), 16807);
  // Park and Miller (1988): from seed 1 the 10000th state is 1043618065.
  EXPECT_EQ(steps_from(1, 10000), 1043618065);
  // Stepping never overflows: the largest state maps back into the range.
  EXPECT_EQ(park_miller_step(2147483646), 2147466840);
}

TEST(Ran1, RefillFromStateOneHoldsStepsNineToForty) {
  Ran1Stream rng;
  std::int32_t state = 1;
  const double u = rng.ran1(state);
  // The refill put step 41 - k into entry k (entry 32 step 9, entry 1 step
  // 40) and made entry 1 the last output. The draw then stepped to 41, chose
  // entry j by the top five bits of that last output, returned entry j and
  // replaced it with step 41.
  const int j = 1 + steps_from(1, 40) / 67108864;
  for (int k = 1; k <= 32; ++k) {
    EXPECT_EQ(rng.table_entry(k), k == j ? steps_from(1, 41) : steps_from(1, 41 - k)) << k;
  }
  EXPECT_EQ(rng.last_output(), steps_from(1, 41 - j));
  EXPECT_EQ(u, steps_from(1, 41 - j) * 0x1p-31);
  EXPECT_EQ(state, steps_from(1, 41));
}

struct RefillCase {
  std::int32_t first_state;
  std::int32_t start;  // the state the table is filled from
};

TEST(Ran1, RefillStartsTheStreamFromTheDocumentedState) {
  const RefillCase cases[] = {{0, 1},          {-1, 1},
                              {12345, 1},      {-5, 5},
                              {-12345, 12345}, {std::numeric_limits<std::int32_t>::min(), 1}};
  for (const RefillCase& c : cases) {
    SCOPED_TRACE(c.first_state);
    Ran1Stream rng;
    std::int32_t state = c.first_state;
    const double first = rng.ran1(state);
    EXPECT_EQ(state, steps_from(c.start, 41));
    EXPECT_GT(state, 0);

    // The same start reached from a plain positive state on a fresh stream
    // gives the same numbers; the second call does not refill.
    Ran1Stream ref;
    std::int32_t ref_state = c.start == 1 ? 1 : -c.start;
    EXPECT_EQ(ref.ran1(ref_state), first);
    const double second = rng.ran1(state);
    EXPECT_EQ(state, steps_from(c.start, 42));
    EXPECT_EQ(ref.ran1(ref_state), second);
  }
}

TEST(Ran1, MostNegativeSeedYieldsZeroOnceThenRestartsFromOne) {
  Ran1Stream rng;
  std::int32_t state = -2147483647;
  EXPECT_EQ(rng.ran1(state), 0.0);
  EXPECT_EQ(state, 0);
  for (int k = 1; k <= 32; ++k) EXPECT_EQ(rng.table_entry(k), 0);

  Ran1Stream fresh;
  std::int32_t one = 1;
  EXPECT_EQ(rng.ran1(state), fresh.ran1(one));
  EXPECT_EQ(state, one);
}

TEST(Ran1, IsUniformOnTheOpenInterval) {
  Ran1Stream rng;
  std::int32_t state = -271828;
  constexpr int kDraws = 200000;
  constexpr int kBins = 20;
  std::vector<int> counts(kBins, 0);
  double sum = 0.0;
  for (int k = 0; k < kDraws; ++k) {
    const double u = rng.ran1(state);
    ASSERT_GE(u, Ran1Stream::kScale);
    ASSERT_LE(u, Ran1Stream::kLargest);
    sum += u;
    ++counts[static_cast<std::size_t>(u * kBins)];
  }
  // Mean of U(0,1): standard error sqrt(1/12 / n); allow 4 of them.
  EXPECT_NEAR(sum / kDraws, 0.5, 4.0 * std::sqrt(1.0 / 12.0 / kDraws));
  // Chi-square with 19 degrees of freedom: P(chi2 > 43.8) = 0.001.
  double chi2 = 0.0;
  const double expected = static_cast<double>(kDraws) / kBins;
  for (int c : counts) chi2 += (c - expected) * (c - expected) / expected;
  EXPECT_LT(chi2, 43.8);
}

TEST(Ran1, TwoCallerStatesShareOneShuffleTable) {
  // Draws on one state change what the other state sees next.
  Ran1Stream alone;
  std::int32_t a1 = -7;
  alone.ran1(a1);
  const double next_alone = alone.ran1(a1);

  Ran1Stream shared;
  std::int32_t a2 = -7;
  std::int32_t b = 0;
  shared.ran1(a2);
  shared.ran1(b);  // refills the shared table from state 1
  EXPECT_NE(shared.ran1(a2), next_alone);
  EXPECT_EQ(a2, a1);  // each caller state still advances its own sequence
}

TEST(Gasdev, AlternatesAndKeepsItsCacheAcrossStates) {
  Ran1Stream rng;
  std::int32_t s1 = -99;
  std::int32_t s2 = -4242;
  rng.gasdev(s1);
  const std::int32_t after_first = s1;
  EXPECT_NE(after_first, -99);
  EXPECT_TRUE(rng.has_cached_deviate());
  // The cached deviate comes back whatever state is passed, drawing nothing.
  rng.gasdev(s2);
  EXPECT_EQ(s2, -4242);
  EXPECT_FALSE(rng.has_cached_deviate());
  rng.gasdev(s1);
  EXPECT_NE(s1, after_first);
}

TEST(Gasdev, HasStandardNormalMoments) {
  Ran1Stream rng;
  std::int32_t state = -31415;
  constexpr int kDraws = 200000;
  double sum = 0.0;
  double sum2 = 0.0;
  int beyond_two_sigma = 0;
  for (int k = 0; k < kDraws; ++k) {
    const double x = rng.gasdev(state);
    sum += x;
    sum2 += x * x;
    if (std::fabs(x) > 2.0) ++beyond_two_sigma;
  }
  const double mean = sum / kDraws;
  const double var = sum2 / kDraws - mean * mean;
  EXPECT_NEAR(mean, 0.0, 4.0 / std::sqrt(kDraws));
  EXPECT_NEAR(var, 1.0, 4.0 * std::sqrt(2.0 / kDraws));
  // P(|x| > 2) = 0.0455 for a standard normal.
  const double p = 0.0455;
  EXPECT_NEAR(static_cast<double>(beyond_two_sigma) / kDraws, p,
              4.0 * std::sqrt(p * (1 - p) / kDraws));
}

}  // namespace
}  // namespace korva
