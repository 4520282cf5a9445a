// Fresnel's transmittance from air into water, written from the textbook
// formulas for the tests' closed forms.
#pragma once

#include <cmath>

namespace korva::test {

// Fresnel transmittance of unpolarized light from air into water at the air
// zenith angle t [rad] for the water's index n.
inline double fresnel_t(double t, double n) {
  if (t < 1e-9) return 1.0 - std::pow((n - 1.0) / (n + 1.0), 2);
  const double w = std::asin(std::sin(t) / n);
  const double rs = std::sin(t - w) / std::sin(t + w);
  const double rp = std::tan(t - w) / std::tan(t + w);
  return 1.0 - 0.5 * (rs * rs + rp * rp);
}

}  // namespace korva::test
