// Scattering by the water's own molecules: the near-Rayleigh phase function
// (1 + 0.835 cos^2 psi) normalised over the sphere (Morel 1974; 0.835 =
// (1 - delta) / (1 + delta) for the depolarisation ratio delta = 0.09). A
// vertex law in the manner of the scattering laws (scattering_laws.hpp): the
// cosine drawn for a uniform deviate, the angle drawn from a stream, the
// density. A spectral run scatters by it beside the particles'
// (ScatteringMixture).
#pragma once

#include <cmath>
#include <numbers>
#include <ostream>

#include "optics/law_densities.hpp"

namespace korva {

struct WaterScattering {
  static constexpr bool kScatters = true;
  static constexpr SweepForm kSweep = SweepForm::kGiven;
  static constexpr double kBeta = 0.835;  // the cos^2 term's weight

  // The cosine by inversion of the cumulative distribution over mu = cos psi,
  // F(mu) = ((mu + 1) + beta (mu^3 + 1) / 3) / (2 + 2 beta / 3): the cubic
  // mu^3 + p mu + q = 0 with p = 3 / beta and q = (p + 1)(1 - 2u) has one real
  // root (p > 0), mu = -2 sqrt(p/3) sinh(asinh(q (3 / 2p) sqrt(3/p)) / 3),
  // which loses nothing to cancellation as Cardano's sum of cube roots would
  // near u = 1/2.
  static double cosine(double u) {
    const double p = 3.0 / kBeta;
    const double q = (p + 1.0) * (1.0 - 2.0 * u);
    const double mu =
        -2.0 * std::sqrt(p / 3.0) * std::sinh(std::asinh(q * 1.5 / p * std::sqrt(3.0 / p)) / 3.0);
    return mu < -1.0 ? -1.0 : (mu > 1.0 ? 1.0 : mu);
  }
  template <class Rng>
  static float angle(Rng& rng, std::ostream* /*console*/) {
    return static_cast<float>(std::acos(cosine(rng.uniform())));
  }
  // (1 + beta mu^2) / (4 pi (1 + beta / 3)) [1/sr].
  template <class Real>
  static Real density(Real mu) {
    mu = mu < Real{-1} ? Real{-1} : (mu > Real{1} ? Real{1} : mu);
    const Real beta = static_cast<Real>(kBeta);
    return (Real{1} + beta * mu * mu) * std::numbers::inv_pi_v<Real> /
           (Real{4} * (Real{1} + beta / Real{3}));
  }
};

}  // namespace korva
