#include "run/tally.hpp"

#include <gtest/gtest.h>

namespace korva {
namespace {

// Distinct values in every field, scaled by k, so that a field left out of
// the sum or the store, or stored into another's place, shows.
Tally filled(int k) {
  Tally t;
  t.wsum(1, 1) = 0.5 * k;
  t.wsum(kMaxBands, kMaxSectors) = 0.25 * k;
  t.nsum(2, 3) = 3'000'000'000LL * k;  // beyond 32 bits
  t.ntir = 11 * k;
  t.nanomal = 13 * k;
  t.lost.anomalous = 0.125 * k;
  t.lost.discarded = 0.0625 * k;
  t.ntopref = 17 * k;
  t.nwallref = 19 * k;
  t.ntoodeep = 23 * k;
  t.npaths = 5'000'000'000LL * k;  // beyond 32 bits
  return t;
}

TEST(Tally, AddsAndStoresEveryField) {
  QuadArray<double> unit;
  Tally a = filled(1);
  a.unit = &unit;
  a += filled(2);
  EXPECT_EQ(a.unit, &unit);  // the unit being tallied is not a sum

  RunState s;
  a.store(s);
  EXPECT_EQ(s.results.crweight.wsum(1, 1), 1.5);
  EXPECT_EQ(s.results.crweight.wsum(kMaxBands, kMaxSectors), 0.75);
  EXPECT_EQ(s.results.ciweight.nsum(2, 3), 9'000'000'000LL);
  EXPECT_EQ(s.results.ciweight.ntir, 33);
  EXPECT_EQ(s.results.ciweight.nanomal, 39);
  EXPECT_EQ(s.results.lost.anomalous, 0.375);
  EXPECT_EQ(s.results.lost.discarded, 0.1875);
  EXPECT_EQ(s.results.cnphot.ntopref, 51);
  EXPECT_EQ(s.results.cnphot.nwallref, 57);
  EXPECT_EQ(s.results.cnphot.ntoodeep, 69);
  EXPECT_EQ(s.results.cnphot.npaths_count, 15'000'000'000LL);
  EXPECT_EQ(s.results.cnphot.npaths, 1.5e10F);
}

TEST(Tally, AddsWeightsQuadByQuadIntoWiderSums) {
  QuadArray<double> batch;
  QuadArray<float> w;
  w(1, 1) = 1.0F;
  w(3, 30) = 1e-8F;
  batch(3, 30) = 1.0;
  batch += w;
  batch += w;
  EXPECT_EQ(batch(1, 1), 2.0);
  // In double, as the batch sums are kept: a float sum would lose the 1e-8.
  EXPECT_EQ(batch(3, 30), 1.0 + 2.0 * static_cast<double>(1e-8F));
  EXPECT_EQ(batch(2, 2), 0.0);
}

}  // namespace
}  // namespace korva
