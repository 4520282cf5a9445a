// exp(-x) for x >= 0 without a library call, for the attenuation of the
// local estimates' straight paths, evaluated for every sample: x = (n + f)
// ln 2 / 128 with n whole, 2^(-n / 128) from a table of 128 points and the
// exponent bits, exp(-f ln 2 / 128) (|f| <= 1/2, so the argument is below
// 0.0028) from a fifth-order series, within a few units in the last place.
// Below 2^-1000 it gives 0.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace korva {

class ExpMinus {
 public:
  static constexpr int kPoints = 128;

  ExpMinus() {
    for (int k = 0; k < kPoints; ++k) {
      two_[static_cast<std::size_t>(k)] = std::exp2(-static_cast<double>(k) / kPoints);
    }
  }

  double operator()(double x) const {
    // Out of the table's range: the library below 0, and 0 far out (and for
    // NaN).
    if (!(x >= 0.0 && x < kLargest)) return x < 0.0 ? std::exp(-x) : 0.0;
    const double y = x * (kPoints / std::numbers::ln2);
    const auto n = static_cast<std::int64_t>(y + 0.5);  // y >= 0: rounds to nearest
    // r = x - n ln 2 / 128 in two parts, so that a large x keeps the bits of
    // its remainder (n kStepHigh is exact).
    const auto nd = static_cast<double>(n);
    const double r = (x - nd * kStepHigh) - nd * kStepLow;
    // exp(-r) for |r| <= ln 2 / 256.
    const double e =
        1.0 - r * (1.0 - r * (0.5 - r * (1.0 / 6.0 - r * (1.0 / 24.0 - r * (1.0 / 120.0)))));
    const auto whole = static_cast<std::uint64_t>(n >> 7);  // n / 128
    // 2^-whole through the exponent bits: 2^-whole is normal for whole < 1022.
    const double scale = std::bit_cast<double>((1023 - whole) << 52);
    return two_[static_cast<std::size_t>(n & (kPoints - 1))] * scale * e;
  }

 private:
  static constexpr double kLargest = 1000.0 * std::numbers::ln2;
  // ln 2 / 128 as a head of 32 significant bits and the rest (the split of
  // fdlibm's exp).
  static constexpr double kStepHigh = 6.93147180369123816490e-01 / kPoints;
  static constexpr double kStepLow = 1.90821492927058770002e-10 / kPoints;
  std::array<double, kPoints> two_{};
};

// The one table of the process: built before main, read-only after.
inline const ExpMinus exp_minus;

}  // namespace korva
