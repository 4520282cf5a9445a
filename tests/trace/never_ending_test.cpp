// A ray that never ends (no absorption, no weight floor, a kill depth out of
// reach) must not hang a run: the time limit and a stop request end tracing
// inside it, in both random-stream modes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "scene.hpp"
#include "trace/per_ray.hpp"

namespace korva {
namespace {

// A clock that any thread may read: each reading is one second later.
std::atomic<std::int64_t> g_ticks{0};
std::chrono::steady_clock::time_point atomic_tick() {
  return std::chrono::steady_clock::time_point(std::chrono::seconds(++g_ticks));
}

RunState never_ending_scene() {
  RunState s = test::scene();
  s.criop.a = 0.0F;
  s.criop.b = 1.0F;
  s.citype.iphase = 1;
  s.crtemp.epsRaywt = 0.0F;
  s.ccoral.z2deep = 1.0e30F;
  s.citype.nRays = 100000;  // several chunks, each starting with a never-ending ray
  test::derive(s);
  return s;
}

enum class Mode { kReference, kOneThread, kTwoThreads };
enum class How { kTimeLimit, kStop };

TraceEnd trace(RunState& s, Mode mode) {
  Samplers samplers;
  std::ostringstream console;
  TraceSinks sinks;
  sinks.console = &console;
  switch (mode) {
    case Mode::kReference:
      return raytrace(s, sinks, samplers);
    case Mode::kOneThread:
      return raytrace_per_ray(s, sinks, samplers, 1);
    default:
      return raytrace_per_ray(s, sinks, samplers, 2);
  }
}

TEST(NeverEndingRay, TimeLimitAndStopEndTracingInsideTheRay) {
  for (Mode mode : {Mode::kReference, Mode::kOneThread, Mode::kTwoThreads}) {
    for (How how : {How::kTimeLimit, How::kStop}) {
      SCOPED_TRACE(static_cast<int>(mode) * 10 + static_cast<int>(how));
      RunState s = never_ending_scene();
      std::thread stopper;
      if (how == How::kTimeLimit) {
        s.crtemp.maxhours = 5.0F / 3600.0F;  // five readings of the ticking clock
        s.timer = ElapsedTimer(&atomic_tick);
      } else {
        // The request comes while the first ray is in flight.
        stopper = std::thread([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          request_stop(true);
        });
      }
      const TraceEnd end = trace(s, mode);
      if (stopper.joinable()) stopper.join();
      request_stop(false);
      EXPECT_EQ(end, how == How::kStop ? TraceEnd::kStopped : TraceEnd::kTimeLimit);
      // The first ray never ends. The reference mode counts it as started;
      // the per-ray mode reports the chunks finished before the stop: none.
      const std::int64_t started = mode == Mode::kReference ? 1 : 0;
      EXPECT_EQ(s.results.cnphot.nstarted, started);
      EXPECT_EQ(s.results.spread.rays(), started);
    }
  }
}

}  // namespace
}  // namespace korva
