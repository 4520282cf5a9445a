// The reference random stream: the Park-Miller minimal standard generator
// (multiplier 16807, modulus 2^31 - 1, Schrage stepping) behind a 32-entry
// Bays-Durham shuffle, and Marsaglia's polar Gaussian deviates on top of it.
//
// The congruential state is held by the caller and passed in, while the
// shuffle table and the Gaussian cache belong to the stream. In the reference
// mode two caller states (the tracer's seed and the sea surface's own state)
// share one stream, and a run's numbers depend on that arrangement.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace korva {

// One step of the minimal standard generator, without 32-bit overflow.
constexpr std::int32_t park_miller_step(std::int32_t state) {
  constexpr std::int32_t kA = 16807;
  constexpr std::int32_t kM = 2147483647;
  constexpr std::int32_t kQ = 127773;  // kM / kA
  constexpr std::int32_t kR = 2836;    // kM % kA
  const std::int32_t k = state / kQ;
  std::int32_t next = kA * (state - k * kQ) - kR * k;
  if (next < 0) next += kM;
  return next;
}

// Marsaglia's polar method on a source of uniform deviates in (0, 1): pairs
// (p, q) until p^2 + q^2 falls inside the unit circle (and is not 0); returns
// q m and stores p m in `second`, with m = sqrt(-2 ln r / r) formed through
// single-precision ln r and m.
template <class Uniform>
float polar_pair(Uniform&& uniform, float& second) {
  double p = 0.0;
  double q = 0.0;
  double r = 0.0;
  do {
    p = 2.0 * uniform() - 1.0;
    q = 2.0 * uniform() - 1.0;
    r = p * p + q * q;
  } while (r >= 1.0 || r == 0.0);
  const auto l = static_cast<float>(std::log(r));
  const auto m = static_cast<float>(std::sqrt(-(static_cast<double>(l) + l) / r));
  second = static_cast<float>(p * m);
  return static_cast<float>(q * m);
}

class Ran1Stream {
 public:
  static constexpr int kTableSize = 32;
  static constexpr double kScale = 4.656612873077393e-10;        // 2^-31
  static constexpr double kLargest = 0.99999988079071044921875;  // 1 - 2^-23

  // Uniform deviate in [2^-31, 1 - 2^-23]; advances `state` by one step (plus
  // 40 when the call refills the table: state <= 0, or the first call).
  double ran1(std::int32_t& state) {
    ++draws_;
    if (state <= 0 || last_ == 0) refill(state);
    state = park_miller_step(state);
    const int j = last_ / kBucket;  // 0-based entry
    last_ = table_[static_cast<std::size_t>(j)];
    table_[static_cast<std::size_t>(j)] = state;
    const double u = last_ * kScale;
    return u < kLargest ? u : kLargest;
  }

  // Standard normal deviate. Deviates come in pairs: a call that finds none
  // cached draws uniform pairs from `state` until one falls inside the unit
  // circle and caches the second deviate; the next call returns it, drawing
  // nothing, whatever state it is given.
  float gasdev(std::int32_t& state);

  // Entry k (1..32) of the shuffle table and the last output value.
  std::int32_t table_entry(int k) const { return table_[static_cast<std::size_t>(k - 1)]; }
  std::int32_t last_output() const { return last_; }
  bool has_cached_deviate() const { return cached_; }
  // Deviates drawn so far, on any state.
  std::int64_t draws() const { return draws_; }

 private:
  static constexpr std::int32_t kBucket = 67108864;  // 2^26 = 1 + (modulus - 1) / 32
  static constexpr int kWarmup = 8;

  void refill(std::int32_t& state);

  std::array<std::int32_t, kTableSize> table_{};
  std::int32_t last_ = 0;  // 0 means the table has not been filled
  bool cached_ = false;
  float cache_ = 0.0F;
  std::int64_t draws_ = 0;
};

}  // namespace korva
