// The per-ray engine: the same walk through the scene as the reference mode
// (walk.hpp), with every ray on its own counter-based stream and its
// direction kept as a unit vector (cosine_arithmetic.hpp). The random numbers
// differ from the reference stream's, so the estimates agree with the
// reference mode within their standard errors.
//
// It traces chunks of rays for the per-ray driver: begin_chunk() zeroes the
// tallies and counters, trace_single() traces one ray.
#pragma once

#include <atomic>
#include <cstdint>

#include "run/tally.hpp"
#include "trace/cosine_arithmetic.hpp"
#include "trace/streams.hpp"
#include "trace/trace_config.hpp"
#include "trace/trace_loop.hpp"
#include "trace/walk.hpp"

namespace korva {

class RayEngine {
 public:
  RayEngine(const TraceConfig& config, std::int32_t seed) : rng_(seed), walk_(config, rng_) {}

  void begin_chunk(const TraceSinks& sinks) {
    tracks_ = sinks.tracks;
    tally_ = Tally{};
    walk_.begin(sinks, tally_);
  }
  // Traces ray iray to its end; false when `abandon` (see watch) was set while
  // it was in flight, which leaves the chunk unfinished.
  bool trace_single(std::int64_t iray);
  // A flag that, once set, abandons the ray in flight.
  void watch(const std::atomic<bool>* abandon) { abandon_ = abandon; }

  const Tally& tally() const { return tally_; }

 private:
  PerRayStreams rng_;
  Walk<CosineArithmetic> walk_;
  Tally tally_;
  std::ostream* tracks_ = nullptr;
  const std::atomic<bool>* abandon_ = nullptr;
  std::uint32_t events_ = 0;
};

}  // namespace korva
