#include "trace/trace_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace korva {
namespace {

// What a loop told the console and the callbacks.
struct Heard {
  std::ostringstream console;
  std::vector<std::int64_t> progress;
  std::vector<std::int64_t> checkpoints;
  TraceSinks sinks() {
    TraceSinks s;
    s.console = &console;
    s.progress = [this](std::int64_t done, std::int64_t) { progress.push_back(done); };
    s.unit_end = [this](std::int64_t done, const QuadArray<double>&, std::int64_t) {
      checkpoints.push_back(done);
      return false;
    };
    return s;
  }
};

// The reference mode finishes its rays one by one, the per-ray mode a unit
// at a time: the console and the callbacks must hear the same.
TEST(TraceLoop, RayByRayAndUnitByUnitSayTheSame) {
  const Cigrid grid{2, 3};
  for (const std::int32_t nrays : {1, 7, 25, 2048, 30000}) {
    SCOPED_TRACE(nrays);
    Heard by_ray;
    Heard by_unit;
    const TraceSinks ray_sinks = by_ray.sinks();
    const TraceSinks unit_sinks = by_unit.sinks();
    ElapsedTimer t1;
    ElapsedTimer t2;
    TraceLoop a(ray_sinks, nrays, 3600.0, t1, grid);
    TraceLoop b(unit_sinks, nrays, 3600.0, t2, grid);
    EXPECT_EQ(a.run([&](std::int64_t k) {
      for (std::int64_t i = a.first_ray(k); i <= a.last_ray(k); ++i) {
        a.count(1);
        a.done_to(i);
      }
      return true;
    }),
              TraceEnd::kCompleted);
    EXPECT_EQ(b.run([&](std::int64_t k) {
      b.count(b.last_ray(k) - b.first_ray(k) + 1);
      b.done_to(b.last_ray(k));
      return true;
    }),
              TraceEnd::kCompleted);
    EXPECT_EQ(a.started(), nrays);
    EXPECT_EQ(by_ray.console.str(), by_unit.console.str());
    EXPECT_EQ(by_ray.checkpoints, by_unit.checkpoints);

    // Every unit's end is heard, the last one's too; progress hears each
    // count once, ends at all rays, and the unit ends are among what it hears.
    std::vector<std::int64_t> unit_ends;
    for (std::int64_t k = 0; k < a.units(); ++k) unit_ends.push_back(a.last_ray(k));
    EXPECT_EQ(by_ray.checkpoints, unit_ends);
    for (const Heard* h : {&by_ray, &by_unit}) {
      ASSERT_FALSE(h->progress.empty());
      EXPECT_EQ(h->progress.back(), nrays);
      for (std::size_t k = 1; k < h->progress.size(); ++k)
        EXPECT_LT(h->progress[k - 1], h->progress[k]);
      for (std::int64_t end : unit_ends)
        EXPECT_NE(std::find(h->progress.begin(), h->progress.end(), end), h->progress.end());
    }
  }
}

TEST(TraceLoop, PercentLinesMarkEachTenthOfTheRays) {
  struct Case {
    std::int32_t nrays;
    std::string lines;
  };
  const Case cases[] = {
      {1, "  100 percent done\n"},
      {25,
       "    8 percent done\n   16 percent done\n   24 percent done\n   32 percent done\n"
       "   40 percent done\n   48 percent done\n   56 percent done\n   64 percent done\n"
       "   72 percent done\n   80 percent done\n   88 percent done\n   96 percent done\n"},
      {30000,
       "   10 percent done\n   20 percent done\n   30 percent done\n   40 percent done\n"
       "   50 percent done\n   60 percent done\n   70 percent done\n   80 percent done\n"
       "   90 percent done\n  100 percent done\n"},
  };
  for (const Case& c : cases) {
    Heard h;
    const TraceSinks sinks = h.sinks();
    ElapsedTimer timer;
    TraceLoop loop(sinks, c.nrays, 3600.0, timer, Cigrid{2, 3});
    loop.run([&](std::int64_t k) {
      loop.done_to(loop.last_ray(k));
      return true;
    });
    EXPECT_EQ(h.console.str(), c.lines) << c.nrays;
  }
}

// A trace stopped after k units and resumed there prints the percent lines
// and keeps the unit spread of one never stopped.
TEST(TraceLoop, ResumedAfterAStopSaysWhatARunNeverStoppedSays) {
  const Cigrid grid{2, 3};
  UnitSpread saved;
  // At the unit where tracing stops, the spread is taken as a checkpoint takes
  // it: that of the units before.
  auto trace_unit = [&saved](TraceLoop& loop, std::int64_t k, std::int64_t stop_at) {
    if (k == stop_at) {
      saved = loop.spread();
      loop.end_early(loop.started());
      return false;
    }
    loop.unit_weights()(1, 1) += static_cast<double>(k % 3 + 1);
    loop.count(loop.last_ray(k) - loop.first_ray(k) + 1);
    loop.done_to(loop.last_ray(k));
    return true;
  };
  for (const std::int64_t nrays : {25, 30000}) {
    for (const std::int64_t k : {0, 3, 8}) {  // 25 rays make 9 units
      SCOPED_TRACE(std::to_string(nrays) + " rays, stopped after " + std::to_string(k));
      ElapsedTimer timer;
      Heard whole, before, after;
      const TraceSinks whole_sinks = whole.sinks();
      const TraceSinks before_sinks = before.sinks();
      const TraceSinks after_sinks = after.sinks();
      TraceLoop never(whole_sinks, nrays, 3600.0, timer, grid);
      never.run([&](std::int64_t c) { return trace_unit(never, c, -1); });
      TraceLoop stopped(before_sinks, nrays, 3600.0, timer, grid);
      stopped.run([&](std::int64_t c) { return trace_unit(stopped, c, k); });

      TraceLoop resumed(after_sinks, nrays, 3600.0, timer, grid);
      resumed.resume(k, saved);
      EXPECT_EQ(resumed.started(), k > 0 ? resumed.last_ray(k - 1) : 0);
      resumed.run([&](std::int64_t c) { return trace_unit(resumed, c, -1); });
      EXPECT_EQ(before.console.str() + after.console.str(), whole.console.str());
      EXPECT_TRUE(resumed.spread() == never.spread());
      EXPECT_EQ(resumed.started(), nrays);
    }
  }
}

TEST(TraceLoop, EndsWhereTheTargetIsMetOrTracingIsCutShort) {
  {  // the checkpoint of the third unit says the target is met
    Heard h;
    TraceSinks sinks = h.sinks();
    sinks.unit_end = [](std::int64_t done, const QuadArray<double>&, std::int64_t) {
      return done >= 30;
    };
    ElapsedTimer timer;
    const Cigrid grid{2, 3};
    TraceLoop loop(sinks, 100, 3600.0, timer, grid);
    std::int32_t units = 0;
    EXPECT_EQ(loop.run([&](std::int64_t k) {
      ++units;
      loop.count(loop.last_ray(k) - loop.first_ray(k) + 1);
      loop.unit_weights()(2, 1) += static_cast<double>(k);  // units 0, 1, 2 give 0, 1, 2
      loop.done_to(loop.last_ray(k));
      return true;
    }),
              TraceEnd::kTargetReached);
    EXPECT_EQ(units, 3);
    EXPECT_EQ(loop.started(), 30);
    EXPECT_EQ(loop.spread().rays(), 30);
    EXPECT_EQ(loop.spread().units(), 3);
    // Unit estimates 0, 0.1, 0.2 (per ray): standard error 0.1 / sqrt(3).
    QuadArray<float> sky;
    sky(2, 1) = 1.0F;
    EXPECT_NEAR(loop.spread().standard_error(sky, 1.0), 0.1 / std::sqrt(3.0), 1e-15);
    EXPECT_EQ(h.progress.back(), 30);
  }
  {  // the time limit inside the second unit, with its ray 14 in flight
    Heard h;
    const TraceSinks sinks = h.sinks();
    ElapsedTimer timer;
    TraceLoop loop(sinks, 100, 3600.0, timer, Cigrid{2, 3});
    EXPECT_EQ(loop.run([&](std::int64_t k) {
      for (std::int64_t i = loop.first_ray(k); i <= loop.last_ray(k); ++i) {
        loop.count(1);
        if (i == 14) {
          loop.end_early(i);
          return false;
        }
        loop.done_to(i);
      }
      return true;
    }),
              TraceEnd::kTimeLimit);
    EXPECT_EQ(loop.started(), 14);
    EXPECT_EQ(h.progress, (std::vector<std::int64_t>{10, 14}));
    // The unit cut short is judged too, with the rays it started.
    EXPECT_EQ(h.checkpoints, (std::vector<std::int64_t>{10, 14}));
    EXPECT_EQ(loop.spread().rays(), 14);
  }
  {  // the target met in the last unit: reached, not the ray limit
    TraceSinks sinks;
    sinks.unit_end = [](std::int64_t done, const QuadArray<double>&, std::int64_t) {
      return done >= 100;
    };
    ElapsedTimer timer;
    TraceLoop loop(sinks, 100, 3600.0, timer, Cigrid{2, 3});
    EXPECT_EQ(loop.run([&](std::int64_t k) {
      loop.count(loop.last_ray(k) - loop.first_ray(k) + 1);
      return true;
    }),
              TraceEnd::kTargetReached);
    EXPECT_EQ(loop.started(), 100);
  }
  {  // a stop request, seen at once
    std::atomic<bool> stop{true};
    TraceSinks sinks;
    sinks.stop = &stop;
    ElapsedTimer timer;
    TraceLoop loop(sinks, 100, 3600.0, timer, Cigrid{2, 3});
    EXPECT_TRUE(loop.time_is_up_now());
    EXPECT_EQ(loop.run([&](std::int64_t k) {
      if (!loop.time_is_up()) return true;
      loop.end_early(loop.first_ray(k));
      return false;
    }),
              TraceEnd::kStopped);
    EXPECT_EQ(loop.started(), 1);
  }
}

// Every ray count accepted is cut into units that cover it exactly, up to the
// largest 64-bit count, and the percent lines count to 100 without wrapping.
TEST(TraceLoop, UnitsAndPercentsAtTheEdgeOfTheRange) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int64_t nrays, unit, units;
  };
  const Case cases[] = {
      {1, 1, 1},
      {81920, 8192, 10},
      {81921, 8192, 11},
      {kMax32, 8192, kMax32 / 8192 + 1},
      {kMax32 - 8192 / 2, 8192, (kMax32 - 8192 / 2) / 8192 + 1},
      {std::int64_t{5'000'000'000}, 8192, 5'000'000'000 / 8192 + 1},
      {kMax, 8192, kMax / 8192 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nrays);
    Heard h;
    const TraceSinks sinks = h.sinks();
    ElapsedTimer timer;
    TraceLoop loop(sinks, c.nrays, 3600.0, timer, Cigrid{2, 3});
    EXPECT_EQ(loop.unit_rays(), c.unit);
    ASSERT_EQ(loop.units(), c.units);
    const std::int64_t last = loop.units() - 1;
    EXPECT_EQ(loop.first_ray(last), last * c.unit + 1);
    EXPECT_EQ(loop.last_ray(last), c.nrays);
    EXPECT_EQ(loop.last_ray(last - (last > 0 ? 1 : 0)) + (last > 0 ? 1 : 0), loop.first_ray(last));
    loop.done_to(c.nrays);
    // A line at each tenth (ray k * (nrays / 10)), saying 10 k percent or,
    // where nrays is not a multiple of ten, one less.
    std::istringstream said(h.console.str());
    const std::int64_t lines = c.nrays >= 10 ? 10 : c.nrays;
    std::int64_t percent = 0;
    std::string rest;
    for (std::int64_t k = 1; k <= lines; ++k) {
      ASSERT_TRUE(said >> percent) << k;
      std::getline(said, rest);
      EXPECT_EQ(rest, " percent done");
      const std::int64_t tenth = c.nrays >= 10 ? 10 * k : 100 * k / c.nrays;
      EXPECT_TRUE(percent == tenth || percent == tenth - 1) << k << ": " << percent;
    }
    EXPECT_FALSE(said >> percent);
  }
}

}  // namespace
}  // namespace korva
