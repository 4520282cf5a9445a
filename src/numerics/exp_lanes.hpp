// exp(x) over two values at once (the bands of a spectral weight), in the
// compiler's vector types: no table and no branch, so it is vector
// arithmetic whatever the optimisation level. x = n ln 2 + r with n whole
// and |r| <= ln 2 / 2; exp(r) by its Taylor series to r^8 / 8!, within 2e-9
// relative (the weights it multiplies are single precision); 2^n through the
// exponent bits. x is clamped to [-708, 708], where 2^n stays normal: below,
// the true value is under 1e-307 and counts as nothing beside the weights it
// multiplies.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <numbers>

namespace korva {

// Two doubles in one vector value: an SSE2 register, the vector unit every
// x86-64 processor has (the build targets no wider one, so that a run gives
// the same numbers on every machine).
using Lanes = double __attribute__((vector_size(16)));
using LaneBits = std::uint64_t __attribute__((vector_size(16)));
inline constexpr std::size_t kLanes = 2;

inline Lanes exp_lanes(Lanes x) {
  const Lanes lo = Lanes{} - 708.0;
  const Lanes hi = Lanes{} + 708.0;
  x = x < lo ? lo : x;
  x = x > hi ? hi : x;
  // Round x / ln 2 to nearest with the 1.5 2^52 shift: its low bits are n.
  constexpr double kShift = 6755399441055744.0;
  const Lanes t = x * std::numbers::log2e + kShift;
  const Lanes n = t - kShift;
  const Lanes r = (x - n * 6.93147180369123816490e-01) - n * 1.90821492927058770002e-10;
  Lanes p = Lanes{} + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  // The low bits of t are n, two's complement: n + 1023 is the exponent.
  const LaneBits biased = (std::bit_cast<LaneBits>(t) + 1023U) << 52U;
  return p * std::bit_cast<Lanes>(biased);
}

// Four floats in one vector value, for the legs of the local estimates,
// whose factors multiply single-precision weights: exp(x) as above, with
// n ln 2 split for single precision and the series to r^6 / 6! (within 2e-7
// relative); x clamped to [-87, 87].
using FloatLanes = float __attribute__((vector_size(16)));
using FloatLaneBits = std::uint32_t __attribute__((vector_size(16)));
inline constexpr std::size_t kFloatLanes = 4;

inline FloatLanes exp_lanes(FloatLanes x) {
  const FloatLanes lo = FloatLanes{} - 87.0F;
  const FloatLanes hi = FloatLanes{} + 87.0F;
  x = x < lo ? lo : x;
  x = x > hi ? hi : x;
  // Round x / ln 2 to nearest with the 1.5 2^23 shift: its low bits are n.
  constexpr float kShift = 12582912.0F;
  const FloatLanes t = x * std::numbers::log2e_v<float> + kShift;
  const FloatLanes n = t - kShift;
  const FloatLanes r = (x - n * 0.693145751953125F) - n * 1.428606765330187e-06F;
  FloatLanes p = FloatLanes{} + 1.0F / 720.0F;
  p = p * r + 1.0F / 120.0F;
  p = p * r + 1.0F / 24.0F;
  p = p * r + 1.0F / 6.0F;
  p = p * r + 0.5F;
  p = p * r + 1.0F;
  p = p * r + 1.0F;
  const FloatLaneBits biased = (std::bit_cast<FloatLaneBits>(t) + 127U) << 23U;
  return p * std::bit_cast<FloatLanes>(biased);
}

}  // namespace korva
