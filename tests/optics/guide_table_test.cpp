#include "optics/guide_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace korva {
namespace {

// A 1-based CDF table.
struct Table {
  std::string name;
  std::vector<float> values;
  float operator()(int i) const { return values[static_cast<std::size_t>(i - 1)]; }
  int size() const { return static_cast<int>(values.size()); }
};

// The walks as the samplers define them, from their own starts.
int walk_down(const Table& cdf, int from, float u) {
  int i = from;
  while (i > 1 && cdf(i) > u) --i;
  return i;
}
int walk_up(const Table& cdf, int from, int last, float u) {
  int b = from;
  while (b < last && !(cdf(b) > u)) ++b;
  return b;
}

// u on a grid of 2^17 steps, at every bucket end and every table value, each
// with its float neighbours, and a few values outside [0, 1).
std::vector<float> probes(const Table& cdf) {
  std::vector<float> u;
  constexpr int kGrid = 1 << 17;
  for (int k = 0; k < kGrid; ++k) u.push_back(static_cast<float>(k) / kGrid);
  std::vector<float> exact;
  for (int k = 0; k <= kGuideBuckets; ++k) exact.push_back(static_cast<float>(k) / kGuideBuckets);
  exact.insert(exact.end(), cdf.values.begin(), cdf.values.end());
  for (const float v : exact) {
    u.push_back(v);
    u.push_back(std::nextafter(v, -1.0F));
    u.push_back(std::nextafter(v, 2.0F));
  }
  u.push_back(-0.0F);
  u.push_back(std::nextafter(1.0F, 0.0F));
  u.push_back(-0.25F);
  u.push_back(1.5F);
  return u;
}

// Tables a guide must cope with: smooth, steep in a few entries, with flat
// stretches (also lying on bucket ends), with wobbles of single-precision
// size near 1 and with a real dip, including one just before the entry where
// the upward walk may start.
std::vector<Table> tables() {
  std::vector<Table> t;
  auto add = [&t](const std::string& name, std::vector<float> v) {
    t.push_back(Table{name, std::move(v)});
  };
  std::vector<float> smooth{0.0F};
  for (int i = 1; i < 300; ++i) smooth.push_back(std::sqrt(static_cast<float>(i) / 300.0F));
  smooth.push_back(1.0F);
  add("smooth", smooth);

  std::vector<float> steep{0.0F};
  for (int i = 1; i < 2000; ++i) steep.push_back(1e-3F * static_cast<float>(i) / 2000.0F);
  steep.push_back(0.6F);
  steep.push_back(0.8F);
  steep.push_back(1.0F);
  add("steep", steep);

  std::vector<float> flat{0.0F, 0.1F, 0.1F, 0.1F, 0.25F, 0.25F};
  for (int i = 0; i < 40; ++i) flat.push_back(0.5F);  // 512/1024: a bucket end
  flat.push_back(0.75F);
  flat.push_back(0.75F);
  flat.push_back(0.9F);
  flat.push_back(1.0F);
  flat.push_back(1.0F);
  add("flat stretches", flat);

  std::vector<float> wobble{0.0F};
  for (int i = 1; i < 200; ++i) wobble.push_back(1.0F - std::pow(0.93F, static_cast<float>(i)));
  for (std::size_t i = 150; i < wobble.size(); i += 7) {
    wobble[i] = std::nextafter(std::nextafter(wobble[i - 1], 0.0F), 0.0F);
  }
  wobble.push_back(1.0F);
  add("rounding wobble near 1", wobble);

  std::vector<float> dip{0.0F, 0.05F, 0.2F, 0.3F, 0.45F, 0.5F,  0.4F, 0.42F,
                         0.6F, 0.55F, 0.7F, 0.2F, 0.8F,  0.95F, 0.9F, 1.0F};
  add("dips", dip);
  return t;
}

TEST(GuideTable, DownwardWalkFromTheGuideEndsWhereTheFullWalkEnds) {
  for (const Table& cdf : tables()) {
    for (const int top : {cdf.size(), cdf.size() - 1}) {
      const DownwardGuide guide(cdf, top);
      int wrong = 0;
      for (const float u : probes(cdf)) {
        const int start = guide.start(u);
        ASSERT_GE(start, 1);
        ASSERT_LE(start, top);
        if (walk_down(cdf, start, u) != walk_down(cdf, top, u)) {
          if (++wrong <= 5) ADD_FAILURE() << cdf.name << " top " << top << " u " << u;
        }
      }
      EXPECT_EQ(wrong, 0) << cdf.name;
    }
  }
}

TEST(GuideTable, UpwardWalkFromTheGuideEndsWhereTheWalkFromItsOwnStartEnds) {
  for (const Table& cdf : tables()) {
    const int last = cdf.size();
    const UpwardGuide guide(cdf, 2, last);
    // The walk starts at 1, or further up (as the Fournier-Forand sampler
    // does beyond a middle entry) when u is above that entry's value.
    const int middle = last / 2;
    int wrong = 0;
    for (const float u : probes(cdf)) {
      if (!(u >= 0.0F)) continue;  // below every table value: the walk ends at 1
      const int from = u <= cdf(middle) ? 1 : middle;
      const int start = guide.start(u);
      ASSERT_GE(start, 2);
      ASSERT_LE(start, last);
      for (const int f : {1, from}) {
        if (walk_up(cdf, std::max(f, start), last, u) != walk_up(cdf, f, last, u)) {
          if (++wrong <= 5) ADD_FAILURE() << cdf.name << " from " << f << " u " << u;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << cdf.name;
  }
}

TEST(GuideTable, StartsAreShortOfTheEntryForAnIncreasingTable) {
  // The guide is what makes the walk short: in an increasing table the walk
  // from the start passes only the entries in u's own bucket, here none
  // beyond the 2000 crowded into the first two buckets.
  Table steep = tables()[1];
  const DownwardGuide guide(steep, steep.size());
  for (const float u : {0.3F, 0.61F, 0.79F, 0.85F, 0.999F}) {
    EXPECT_LE(guide.start(u) - walk_down(steep, steep.size(), u), 1) << u;
  }
  const UpwardGuide up(steep, 2, steep.size());
  for (const float u : {0.3F, 0.61F, 0.79F, 0.85F, 0.999F}) {
    EXPECT_LE(walk_up(steep, 2, steep.size(), u) - up.start(u), 1) << u;
  }
}

}  // namespace
}  // namespace korva
