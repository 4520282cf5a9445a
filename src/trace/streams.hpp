// Random sources of the tracer. A source gives the tracer its uniform draws
// and the sea surface its pairs of normal deviates; the tracer is a template
// on the source so that the inner loop makes no virtual calls.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include <Random123/philox.h>

#include <cmath>

#include "numerics/random.hpp"
#include "numerics/ziggurat.hpp"

namespace korva {

// The reference mode: one shuffled minimal-standard stream shared by two
// caller states, the tracer's seed and the sea surface's own state (which
// starts at 0, so the first crossing refills the shared table from state 1).
// With the same inputs and seed a run reproduces its numbers exactly.
class ReferenceStreams {
 public:
  // The tracer's set-up: the seed is negated and one draw discarded, which
  // fills the table (a seed S >= 2 starts the stream from S; 1, 0 and negative
  // seeds from 1).
  explicit ReferenceStreams(std::int32_t seed)
      : iseed_(seed == std::numeric_limits<std::int32_t>::min() ? seed : -seed) {
    rng_.ran1(iseed_);
  }

  // Start of ray iray (1-based); the reference stream simply runs on.
  void start_ray(std::int64_t /*iray*/) {}

  // One uniform deviate on the tracer's state.
  double uniform() { return rng_.ran1(iseed_); }
  // One normal deviate on the sea surface's state.
  float surface_normal() {
    const std::int64_t before = rng_.draws();
    const float v = rng_.gasdev(iseedsurf_);
    surface_draws_ += rng_.draws() - before;
    return v;
  }
  // One uniform deviate on the sea surface's state (the facet test).
  double surface_uniform() {
    ++surface_draws_;
    return rng_.ran1(iseedsurf_);
  }

  std::int32_t iseed() const { return iseed_; }
  std::int32_t iseedsurf() const { return iseedsurf_; }

  // Each state runs through a cycle of 2^31 - 2 values: draws of a state
  // beyond that repeat its earlier ones. The most draws of either state past
  // the cycle (0: nothing repeated).
  static constexpr std::int64_t kPeriod = 2147483646;
  std::int64_t repeated_draws() const {
    const std::int64_t surface = surface_draws_;
    const std::int64_t tracer = rng_.draws() - surface;
    const std::int64_t most = tracer > surface ? tracer : surface;
    return most > kPeriod ? most - kPeriod : 0;
  }

 private:
  Ran1Stream rng_;
  std::int32_t iseed_;
  std::int32_t iseedsurf_ = 0;
  std::int64_t surface_draws_ = 0;
};

// Philox4x32-10 (Random123's Philox4x32) of the counters (c0, c1, c2 + b,
// c3) for b = 0 .. 7 under `key`: the four words of block b go to
// out[4 b .. 4 b + 3]. The portable form computes one block at a time; the
// AVX2 form all eight at once, to the same words. philox_blocks is the one
// this processor runs.
using PhiloxBlocks = void(const r123::Philox4x32::ctr_type& ctr,
                          const r123::Philox4x32::key_type& key,
                          std::array<std::uint32_t, 32>& out);
PhiloxBlocks philox_blocks_portable;
PhiloxBlocks philox_blocks_avx2;  // only where the processor has AVX2
extern PhiloxBlocks* const philox_blocks;

// The per-ray mode: every ray draws from its own counter-based stream
// (Philox4x32-10) keyed by the run seed and counted by the ray's index, so a
// ray's path does not depend on which thread or process traces it, nor on
// the rays before it. The sea surface's normal deviates come from the same
// ray stream.
class PerRayStreams {
 public:
  // The ray's own stream; a purpose of its own gives each ray a second,
  // independent stream (the local estimates draw from "LOCL"), so that
  // drawing from it leaves the ray's path as it was.
  static constexpr std::uint32_t kRayPath = 0x4b4f5256U;  // "KORV"
  static constexpr std::uint32_t kLocal = 0x4c4f434cU;    // "LOCL"
  static constexpr std::uint32_t kPool = 0x504f4f4cU;     // "POOL", counted by unit
  static constexpr std::uint32_t kSun = 0x53554e50U;      // "SUNP": the point Sun's, by ray
  static constexpr std::uint32_t kHero = 0x4845524fU;     // "HERO": a unit's hero bands
  static constexpr std::uint32_t kSunPool = 0x53554e4cU;  // "SUNL": its facets, by unit
  explicit PerRayStreams(std::int32_t seed, std::uint32_t purpose = kRayPath) {
    key_[0] = static_cast<std::uint32_t>(seed);
    key_[1] = purpose;
  }
  // The stream of the same seed for another purpose.
  PerRayStreams sibling(std::uint32_t purpose) const {
    return PerRayStreams(static_cast<std::int32_t>(key_[0]), purpose);
  }

  void start_ray(std::int64_t iray) {
    ctr_[0] = static_cast<std::uint32_t>(iray);
    ctr_[1] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(iray) >> 32);
    ctr_[2] = 0;  // block of four draws within the ray
    ctr_[3] = 0;
    next_ = kBuffered;
  }

  // The stream's next 32-bit word.
  std::uint32_t word() {
    if (next_ == kBuffered) refill();
    return buffer_[static_cast<std::size_t>(next_++)];
  }
  // Uniform deviate in (0, 1): (x + 1/2) / 2^32 for a 32-bit x, never 0 or 1.
  double uniform() { return (static_cast<double>(word()) + 0.5) * 0x1p-32; }

  // A standard normal deviate by the ziggurat: mostly one word of the
  // stream, where the polar method takes 1.27 and a logarithm.
  float surface_normal() {
    return static_cast<float>(
        ziggurat.normal([this] { return word(); }, [this] { return uniform(); }));
  }
  double surface_uniform() { return uniform(); }

  // Blocks computed together (see philox_blocks). A ray draws some 10 to 40
  // blocks, so the unused tail of its last batch costs little.
  static constexpr int kBlocks = 8;

 private:
  static constexpr int kBuffered = 4 * kBlocks;

  // The next kBlocks blocks of the ray's stream, in counter order; kept out
  // of line so that uniform() inlines.
  [[gnu::noinline]] void refill() {
    philox_blocks(ctr_, key_, buffer_);
    ctr_[2] += kBlocks;
    next_ = 0;
  }

  using Philox = r123::Philox4x32;
  Philox::ctr_type ctr_{};
  Philox::key_type key_{};
  std::array<std::uint32_t, kBuffered> buffer_{};
  int next_ = kBuffered;
};

}  // namespace korva
