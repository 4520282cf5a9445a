// The phase functions as the tracer sees them, one type a law. Each gives
//   kScatters, kSweep   whether it turns the ray, and how the sweep of local
//                       samples has its density (SweepForm)
//   cosine(u)           the scattering cosine the per-ray streams draw for
//                       the uniform deviate u
//   angle(rng, console) the scattering angle [rad] the reference stream
//                       draws, with its documented draws in their order
//   density(mu)         the density [1/sr] of the direction at the cosine mu
//                       to the incoming one (clamped to [-1, 1]), written over
//                       the real type where the sweep evaluates it too
// A run's law is a ScatteringLaw, built from its code by scattering_law();
// what the set-up and the reports know of each law is its row of
// run/phase_laws.cpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <variant>

#include "numerics/fixed_format.hpp"
#include "optics/law_densities.hpp"
#include "optics/phase_functions.hpp"
#include "optics/water_scattering.hpp"

namespace korva {

// No scattering: a "scattering" goes straight on and draws nothing.
struct NoScattering {
  static constexpr bool kScatters = false;
  static constexpr SweepForm kSweep = SweepForm::kGiven;
  static double cosine(double /*u*/) { return 1.0; }
  template <class Rng>
  static float angle(Rng& /*rng*/, std::ostream* /*console*/) {
    return 0.0F;
  }
  template <class Real>
  static Real density(Real /*mu*/) {
    return Real{0};
  }
};

struct IsotropicScattering {
  static constexpr bool kScatters = true;
  static constexpr SweepForm kSweep = SweepForm::kUniform;
  static double cosine(double u) { return 1.0 - 2.0 * u; }
  template <class Rng>
  static float angle(Rng& rng, std::ostream* /*console*/) {
    return static_cast<float>(std::acos(1.0 - 2.0 * rng.uniform()));
  }
  template <class Real>
  static Real density(Real /*mu*/) {
    return isotropic_density<Real>();
  }
};

// One-term Henyey-Greenstein for g != 0 (g = 0 is IsotropicScattering).
struct HenyeyGreensteinScattering {
  static constexpr bool kScatters = true;
  static constexpr SweepForm kSweep = SweepForm::kHenyeyGreenstein;
  // The inversion's constants for g: hg1 = (1 + g^2) / 2g, hg2 = 1 / 2g,
  // hg3 = 1 - g^2, gp1 = 1 + g, g2 = 2g; the density's scale (1 - g^2) / 4 pi.
  double hg1 = 0, hg2 = 0, hg3 = 0, gp1 = 0, g2 = 0, scale = 0;

  explicit HenyeyGreensteinScattering(double g)
      : hg1((1.0 + g * g) / (2.0 * g)),
        hg2(1.0 / (2.0 * g)),
        hg3(1.0 - g * g),
        gp1(1.0 + g),
        g2(2.0 * g),
        scale(hg3 / (4.0 * std::numbers::pi)) {}

  // The cosine by inversion of the cumulative distribution,
  // cos = hg1 - hg2 (hg3 / (gp1 - g2 u))^2. Rounding can put it just outside
  // [-1, 1] for g near +-1; callers check.
  double raw_cosine(double u) const {
    const double q = hg3 / (gp1 - g2 * u);
    return hg1 - hg2 * q * q;
  }
  double cosine(double u) const { return std::clamp(raw_cosine(u), -1.0, 1.0); }
  // A cosine outside [-1, 1] has no angle: reported, and the ray goes on
  // straight.
  template <class Rng>
  float angle(Rng& rng, std::ostream* console) const {
    const double u = rng.uniform();
    const double m = raw_cosine(u);
    if (std::fabs(m) <= 1.0) return static_cast<float>(std::acos(m));
    if (console != nullptr) {
      *console << " HG dacos argd = " << free_real(m) << "  RU01d = " << free_real(u) << '\n';
    }
    return 0.0F;
  }
  template <class Real>
  Real density(Real mu) const {
    return henyey_greenstein_density(mu, static_cast<Real>(scale), static_cast<Real>(g2),
                                     static_cast<Real>(hg1));
  }
};

// A tabulated phase function (Petzold's, Fournier-Forand's): its sampler's
// draws and density; the sweep is given the density sample by sample.
template <class Table>
struct TabulatedScattering {
  static constexpr bool kScatters = true;
  static constexpr SweepForm kSweep = SweepForm::kGiven;
  const Table* table = nullptr;

  double cosine(double u) const { return table->cosine(u); }
  template <class Rng>
  float angle(Rng& rng, std::ostream* /*console*/) const {
    return static_cast<float>((*table)(static_cast<float>(rng.uniform())));
  }
  double density(double mu) const {
    return table->density(std::clamp(mu, -1.0, 1.0)) / (2.0 * std::numbers::pi);
  }
};
using PetzoldScattering = TabulatedScattering<PetzoldSampler>;
using FournierForandScattering = TabulatedScattering<FournierForandSampler>;

// Two scatterers in one water: the water's own molecules (WaterScattering)
// with the share `water` of the scattering coefficient, and the particles by
// their law. One deviate picks the scatterer and, rescaled to [0, 1), draws
// its cosine, so a scattering draws what a single law draws; the density is
// the mixture's.
struct ParticleLaw;
struct ScatteringMixture {
  static constexpr bool kScatters = true;
  static constexpr SweepForm kSweep = SweepForm::kGiven;
  double water = 0;                        // b_w / b [1]
  const ParticleLaw* particles = nullptr;  // held by the run; never a mixture itself

  double cosine(double u) const;
  template <class Rng>
  float angle(Rng& rng, std::ostream* /*console*/) const {
    return static_cast<float>(std::acos(cosine(rng.uniform())));
  }
  double density(double mu) const;
};

using ScatteringLaw = std::variant<NoScattering, IsotropicScattering, HenyeyGreensteinScattering,
                                   PetzoldScattering, FournierForandScattering, ScatteringMixture>;

struct ParticleLaw {
  ScatteringLaw law;
};

struct Samplers;
// The law of the phase function code iphase (g for Henyey-Greenstein; the
// tabulated laws take their tables from `samplers`, which must be prepared).
ScatteringLaw scattering_law(std::int32_t iphase, float g, const Samplers& samplers);

// Whether the law turns the ray.
inline bool scatters(const ScatteringLaw& law) {
  return std::visit([](const auto& l) { return l.kScatters; }, law);
}
// The scattering cosine the per-ray streams draw for the uniform deviate u.
inline double scattering_cosine(const ScatteringLaw& law, double u) {
  return std::visit([u](const auto& l) { return l.cosine(u); }, law);
}
// The law's density [1/sr] at the cosine mu to the incoming direction.
inline double scattering_density(const ScatteringLaw& law, double mu) {
  return std::visit([mu](const auto& l) { return static_cast<double>(l.density(mu)); }, law);
}

inline double ScatteringMixture::cosine(double u) const {
  if (u < water) return WaterScattering::cosine(u / water);
  return scattering_cosine(particles->law, (u - water) / (1.0 - water));
}
inline double ScatteringMixture::density(double mu) const {
  return water * WaterScattering::density(mu) +
         (1.0 - water) * scattering_density(particles->law, mu);
}

}  // namespace korva
