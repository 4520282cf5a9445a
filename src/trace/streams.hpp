// Random sources of the tracer. A source gives the tracer its uniform draws
// and the sea surface its pairs of normal deviates; the tracer is a template
// on the source so that the inner loop makes no virtual calls.
#pragma once

#include <cstdint>
#include <limits>

#include "numerics/random.hpp"

namespace korva {

// The reference mode: one shuffled minimal-standard stream shared by two
// caller states, the tracer's seed and the sea surface's own state (which
// starts at 0, so the first crossing refills the shared table from state 1).
// With the same inputs and seed a run reproduces its numbers exactly.
class LegacyStreams {
 public:
  // The tracer's set-up: the seed is negated and one draw discarded, which
  // fills the table (a seed S >= 2 starts the stream from S; 1, 0 and negative
  // seeds from 1).
  explicit LegacyStreams(std::int32_t seed)
      : iseed_(seed == std::numeric_limits<std::int32_t>::min() ? seed : -seed) {
    rng_.ran1(iseed_);
  }

  // Start of ray iray (1-based); the reference stream simply runs on.
  void start_ray(std::int64_t /*iray*/) {}

  // One uniform deviate on the tracer's state.
  double uniform() { return rng_.ran1(iseed_); }
  // One normal deviate on the sea surface's state.
  float surface_normal() { return rng_.gasdev(iseedsurf_); }

  std::int32_t iseed() const { return iseed_; }
  std::int32_t iseedsurf() const { return iseedsurf_; }

 private:
  Ran1Stream rng_;
  std::int32_t iseed_;
  std::int32_t iseedsurf_ = 0;
};

}  // namespace korva
