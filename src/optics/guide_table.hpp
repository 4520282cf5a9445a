// Guide tables for the walks through a CDF table that the scattering-angle
// samplers do. A walk goes entry by entry from a fixed start until a
// comparison with u stops it; a guide gives, for the bucket of u (u in
// [k/N, (k+1)/N)), a start nearer the end of the walk from which the walk
// stops at the same entry for every u in the bucket. The starts are derived
// from the table values alone, without assuming that they increase, so flat
// stretches and rounding wobbles give exactly the entry of the full walk.
#pragma once

#include <array>
#include <cstdint>

namespace korva {

inline constexpr int kGuideBuckets = 1024;

// The bucket of u: floor(u N) for u in [0, 1) (exact: N is a power of two,
// so u N is formed without rounding and bucket k holds exactly the floats in
// [k/N, (k+1)/N)); kGuideBuckets for any other u (negative, 1 or more, NaN),
// whose start is the one that gives the full walk.
inline int guide_bucket(float u) {
  const float x = u * static_cast<float>(kGuideBuckets);
  return x >= 0.0F && x < static_cast<float>(kGuideBuckets) ? static_cast<int>(x) : kGuideBuckets;
}

// The downward walk "i = top; while (i > 1 && cdf(i) > u) --i;", which ends
// at the largest i <= top with cdf(i) <= u, or at 1. The guide's start for a
// bucket is the largest j <= top with cdf(j) below the bucket's upper end:
// every entry above it is at least that end, hence greater than any u of the
// bucket, so the full walk passes it without stopping.
class DownwardGuide {
 public:
  DownwardGuide() = default;
  template <class Cdf>
  DownwardGuide(Cdf cdf, int top) {
    int j = top;
    for (int k = kGuideBuckets - 1; k >= 0; --k) {
      const float end = static_cast<float>(k + 1) / static_cast<float>(kGuideBuckets);
      // The largest qualifying j only falls as the bucket's end falls. An
      // entry is passed only when it is surely above every u of the bucket
      // (a NaN entry would stop the walk, and stops the search here too).
      while (j > 1 && cdf(j) >= end) --j;
      start_[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(j);
    }
    start_[kGuideBuckets] = static_cast<std::int32_t>(top);
  }

  int start(float u) const { return start_[static_cast<std::size_t>(guide_bucket(u))]; }

 private:
  std::array<std::int32_t, kGuideBuckets + 1> start_{};
};

// The upward walk "b = from; while (b < last && !(cdf(b) > u)) ++b;", which
// ends at the first b >= from with cdf(b) > u, or at last. Whatever `from`
// is, the walk can only end at an entry greater than u, hence greater than
// the bucket's lower end, or at last: the guide's start for a bucket is the
// first b >= lowest with cdf(b) above that lower end (or last), and walking
// from max(from, start) ends where the walk from `from` does, since the walk
// passes every entry between the two. `lowest` is the first entry at which
// the walk can end for any u of the buckets.
class UpwardGuide {
 public:
  UpwardGuide() = default;
  template <class Cdf>
  UpwardGuide(Cdf cdf, int lowest, int last) {
    int b = lowest;
    for (int k = 0; k < kGuideBuckets; ++k) {
      const float low = static_cast<float>(k) / static_cast<float>(kGuideBuckets);
      // The first qualifying b only rises as the bucket's lower end rises.
      while (b < last && !(cdf(b) > low)) ++b;
      start_[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(b);
    }
    start_[kGuideBuckets] = static_cast<std::int32_t>(lowest);
  }

  int start(float u) const { return start_[static_cast<std::size_t>(guide_bucket(u))]; }

 private:
  std::array<std::int32_t, kGuideBuckets + 1> start_{};
};

}  // namespace korva
