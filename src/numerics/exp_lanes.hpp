// exp(x) written for loops over many values at once (the bands of a spectral
// weight): no table and no branch, so the compiler turns a loop of it into
// vector arithmetic. x = n ln 2 + r with n whole and |r| <= ln 2 / 2;
// exp(r) by its Taylor series to r^12 / 12!, within 1e-14 relative; 2^n
// through the exponent bits. x is clamped to [-708, 708], where 2^n stays
// normal: below, the true value is under 1e-307 and counts as nothing beside
// the weights it multiplies.
#pragma once

#include <bit>
#include <cstdint>
#include <numbers>

namespace korva {

inline double exp_lanes(double x) {
  x = x < -708.0 ? -708.0 : (x > 708.0 ? 708.0 : x);
  // Round x / ln 2 to nearest with the 1.5 2^52 shift: its low bits are n.
  constexpr double kShift = 6755399441055744.0;
  const double t = x * std::numbers::log2e + kShift;
  const double n = t - kShift;
  const double r = (x - n * 6.93147180369123816490e-01) - n * 1.90821492927058770002e-10;
  double p = 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(t);
  const std::uint64_t biased = (bits + 1023U) << 52;  // the low bits of t are n, two's complement
  return p * std::bit_cast<double>(biased);
}

}  // namespace korva
