// The reference mode's trace loop: rays 1..nRays, one after the other on one
// random source, each walked through the scene (walk.hpp) in the reference
// stream's arithmetic (angle_arithmetic.hpp), their tallies gathered by unit.
//
// A Tracer reads its inputs from a const configuration and changes only what
// it owns: the tallies, the counters, its random source and the outputs it is
// handed. The random source is a template parameter (see streams.hpp).
#pragma once

#include <cstdint>
#include <utility>

#include "run/elapsed.hpp"
#include "run/skygrid.hpp"
#include "run/state.hpp"
#include "run/tally.hpp"
#include "trace/angle_arithmetic.hpp"
#include "trace/trace_config.hpp"
#include "trace/trace_loop.hpp"
#include "trace/walk.hpp"

namespace korva {

template <class Streams>
class Tracer {
 public:
  Tracer(const TraceConfig& config, Streams& streams, const TraceSinks& sinks, ElapsedTimer& timer)
      : cfg_(config), out_(sinks), timer_(timer), walk_(config, streams) {}

  // Traces rays 1..nrays, then normalises wsum by the rays started. Ends early
  // at the time limit with the rays started so far.
  TraceEnd run(std::int64_t nrays);

  const Tally& tally() const { return tally_; }
  const UnitSpread& spread() const { return spread_; }
  // Rays started by the last run(), the ray in flight at an early end included.
  std::int64_t started() const { return started_; }
  // Whether tracks were still being written when tracing ended.
  bool tracking() const { return walk_.tracking(); }

 private:
  const TraceConfig& cfg_;
  TraceSinks out_;
  ElapsedTimer& timer_;
  Walk<AngleArithmetic<Streams>> walk_;
  Tally tally_;
  UnitSpread spread_;
  std::int64_t started_ = 0;
};

template <class Streams>
TraceEnd Tracer<Streams>::run(std::int64_t nrays) {
  tally_ = Tally{};
  walk_.begin(out_, tally_);
  TraceLoop loop(out_, nrays, cfg_.time_limit, timer_, *cfg_.surface.sizes);
  tally_.unit = &loop.unit_weights();
  // The time limit and stop requests are looked at after every scattering
  // and every meeting with the surface, inside a ray.
  const auto time_is_up = [&loop](Watchpoint) { return loop.time_is_up(); };
  const TraceEnd end = loop.run([&](std::int64_t k) {
    for (std::int64_t iray = loop.first_ray(k); iray <= loop.last_ray(k); ++iray) {
      loop.count(1);
      if (!walk_.trace(iray, time_is_up)) {
        loop.end_early(iray);  // the ray in flight counts as started
        return false;
      }
      loop.done_to(iray);
      if (loop.time_is_up()) {
        loop.end_early(iray);
        return false;
      }
      walk_.track_end();
    }
    return true;
  });
  tally_.unit = nullptr;
  started_ = loop.started();
  spread_ = std::move(loop.spread());
  normalise_wsum(tally_.wsum, started_, *cfg_.surface.sizes);
  return end;
}

}  // namespace korva
