#include "trace/trace_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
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
    s.checkpoint = [this](std::int64_t done, const BatchTallies&) {
      checkpoints.push_back(done);
      return false;
    };
    return s;
  }
};

// The reference mode finishes its rays one by one, the per-ray mode a unit
// at a time: the console and the callbacks must hear the same.
TEST(TraceLoop, RayByRayAndUnitByUnitSayTheSame) {
  for (const std::int32_t nrays : {1, 7, 25, 2048, 30000}) {
    SCOPED_TRACE(nrays);
    Heard by_ray;
    Heard by_unit;
    const TraceSinks ray_sinks = by_ray.sinks();
    const TraceSinks unit_sinks = by_unit.sinks();
    ElapsedTimer t1;
    ElapsedTimer t2;
    TraceLoop a(ray_sinks, nrays, 3600.0, t1);
    TraceLoop b(unit_sinks, nrays, 3600.0, t2);
    EXPECT_EQ(a.run([&](std::int32_t k) {
      for (std::int32_t i = a.first_ray(k); i <= a.last_ray(k); ++i) a.done_to(i);
      return true;
    }),
              TraceEnd::kCompleted);
    EXPECT_EQ(b.run([&](std::int32_t k) {
      b.done_to(b.last_ray(k));
      return true;
    }),
              TraceEnd::kCompleted);
    EXPECT_EQ(a.started(), nrays);
    EXPECT_EQ(by_ray.console.str(), by_unit.console.str());
    EXPECT_EQ(by_ray.checkpoints, by_unit.checkpoints);

    // Every unit but the last is a checkpoint; progress hears each count
    // once, ends at all rays, and the unit ends are among what it hears.
    std::vector<std::int64_t> unit_ends;
    for (std::int32_t k = 0; k + 1 < a.units(); ++k) unit_ends.push_back(a.last_ray(k));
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
    TraceLoop loop(sinks, c.nrays, 3600.0, timer);
    loop.run([&](std::int32_t k) {
      loop.done_to(loop.last_ray(k));
      return true;
    });
    EXPECT_EQ(h.console.str(), c.lines) << c.nrays;
  }
}

TEST(TraceLoop, EndsWhereTheTargetIsMetOrTracingIsCutShort) {
  {  // the checkpoint of the third unit says the target is met
    Heard h;
    TraceSinks sinks = h.sinks();
    sinks.checkpoint = [](std::int64_t done, const BatchTallies&) { return done >= 30; };
    ElapsedTimer timer;
    TraceLoop loop(sinks, 100, 3600.0, timer);
    std::int32_t units = 0;
    EXPECT_EQ(loop.run([&](std::int32_t k) {
      ++units;
      loop.count(k, loop.last_ray(k) - loop.first_ray(k) + 1);
      loop.done_to(loop.last_ray(k));
      return true;
    }),
              TraceEnd::kTargetReached);
    EXPECT_EQ(units, 3);
    EXPECT_EQ(loop.started(), 30);
    EXPECT_EQ(loop.batches().rays, (std::vector<std::int64_t>{10, 10, 10, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(h.progress.back(), 30);
  }
  {  // the time limit inside the second unit, with its ray 14 in flight
    Heard h;
    const TraceSinks sinks = h.sinks();
    ElapsedTimer timer;
    TraceLoop loop(sinks, 100, 3600.0, timer);
    EXPECT_EQ(loop.run([&](std::int32_t k) {
      for (std::int32_t i = loop.first_ray(k); i <= loop.last_ray(k); ++i) {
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
    EXPECT_EQ(h.checkpoints, (std::vector<std::int64_t>{10}));
  }
  {  // a stop request, seen at once
    std::atomic<bool> stop{true};
    TraceSinks sinks;
    sinks.stop = &stop;
    ElapsedTimer timer;
    TraceLoop loop(sinks, 100, 3600.0, timer);
    EXPECT_TRUE(loop.time_is_up_now());
    EXPECT_EQ(loop.run([&](std::int32_t k) {
      if (!loop.time_is_up()) return true;
      loop.end_early(loop.first_ray(k));
      return false;
    }),
              TraceEnd::kStopped);
    EXPECT_EQ(loop.started(), 1);
  }
}

}  // namespace
}  // namespace korva
