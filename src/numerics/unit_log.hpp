// -ln u for the uniform deviate u = (w + 1/2) / 2^32 of a 32-bit word w, the
// length of a free path in mean free paths, without a library call: the
// exponent of u gives whole multiples of ln 2, a table of 128 points the
// logarithm of the mantissa's first seven bits, and a fifth-order series the
// rest (|r| < 2^-8, so the series' error is below 1e-15).
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace korva {

class UnitLog {
 public:
  static constexpr int kPoints = 128;

  UnitLog() {
    for (int k = 0; k < kPoints; ++k) {
      // The middle of the mantissa's cell k in [1, 2).
      const double m = 1.0 + (k + 0.5) / kPoints;
      inv_[static_cast<std::size_t>(k)] = 1.0 / m;
      log_[static_cast<std::size_t>(k)] = std::log(m);
    }
  }

  double operator()(std::uint32_t w) const {
    const double u = (static_cast<double>(w) + 0.5) * 0x1p-32;
    const auto bits = std::bit_cast<std::uint64_t>(u);
    const int e = static_cast<int>(bits >> 52) - 1023;  // u is normal and positive
    const auto k = static_cast<std::size_t>((bits >> 45) & (kPoints - 1));
    const double m = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    const double r = m * inv_[k] - 1.0;
    const double series = r * (1.0 - r * (0.5 - r * (1.0 / 3.0 - r * (0.25 - r * 0.2))));
    return -(e * std::numbers::ln2 + log_[k] + series);
  }

 private:
  std::array<double, kPoints> inv_{};
  std::array<double, kPoints> log_{};
};

// The one table of the process: built before main, read-only after.
inline const UnitLog minus_log_unit;

}  // namespace korva
