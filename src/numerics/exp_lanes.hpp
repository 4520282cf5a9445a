// exp(x) over four floats at once (the bands of a spectral weight, which
// scale single-precision weights), in the compiler's vector types: no table
// and no branch, so it is vector arithmetic whatever the optimisation level.
// x = n ln 2 + r with n whole and |r| <= ln 2 / 2 (ln 2 split for single
// precision); exp(r) by its Taylor series to r^6 / 6!, within 2e-7
// relative; 2^n through the exponent bits. x is clamped to [-87, 87], where
// 2^n stays normal: below, the true value is under 1e-37 and counts as
// nothing beside the weights it multiplies.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <numbers>

namespace korva {

// Four floats in one vector value: an SSE register, the vector unit every
// x86-64 processor has (the build targets no wider one, so that a run gives
// the same numbers on every machine).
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
