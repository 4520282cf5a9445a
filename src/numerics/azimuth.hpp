// The cosine and sine of the azimuth 2 pi u for a uniform deviate u, without
// trigonometry at run time: a table of 256 points on the unit circle, turned
// on by the remainder angle (below 2 pi / 256), whose cosine and sine come
// from their Taylor series. The pair is a unit vector to about 3e-13.
#pragma once

#include <array>
#include <cmath>
#include <numbers>

namespace korva {

class UnitAzimuth {
 public:
  static constexpr int kPoints = 256;

  UnitAzimuth() {
    for (int k = 0; k < kPoints; ++k) {
      const double a = kStep * k;
      cos_[static_cast<std::size_t>(k)] = std::cos(a);
      sin_[static_cast<std::size_t>(k)] = std::sin(a);
    }
  }

  // u in [0, 1]; a u of exactly 1 gives the azimuth 2 pi.
  void operator()(double u, double& c, double& s) const {
    const double x = u * kPoints;
    int k = static_cast<int>(x);
    if (k >= kPoints) k = kPoints - 1;
    // The remainder angle's cosine and sine by their Taylor series: below
    // kStep (about 0.0245) their errors are below 3e-13 and 2e-15.
    const double d = (x - k) * kStep;
    const double d2 = d * d;
    const double cd = 1.0 - d2 * (0.5 - d2 * (1.0 / 24.0));
    const double sd = d * (1.0 - d2 * (1.0 / 6.0 - d2 * (1.0 / 120.0)));
    const double ck = cos_[static_cast<std::size_t>(k)];
    const double sk = sin_[static_cast<std::size_t>(k)];
    c = ck * cd - sk * sd;
    s = sk * cd + ck * sd;
  }

 private:
  static constexpr double kStep = 2.0 * std::numbers::pi / kPoints;
  std::array<double, kPoints> cos_{};
  std::array<double, kPoints> sin_{};
};

// The one table of the process: built before main, read-only after.
inline const UnitAzimuth unit_azimuth;

}  // namespace korva
