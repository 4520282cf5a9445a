// The densities [1/sr] of the vertex laws that the local estimate evaluates
// both in double precision (a ray's crossing, the forced flights, the point
// Sun) and in single precision (the sweeps of local samples), written once
// over the real type so that the two cannot drift apart.
#pragma once

#include <cmath>
#include <numbers>

namespace korva {

// How the sweep of local samples has a vertex law's density: evaluated by
// the sweep itself in single precision from the templates below, or (kGiven)
// looked up in double sample by sample before it.
enum class SweepForm { kGiven, kHenyeyGreenstein, kUniform, kWall, kTop };

// Henyey-Greenstein at the cosine mu to the incoming direction (clamped to
// [-1, 1]): (1 - g^2) / 4 pi (1 + g^2 - 2 g mu)^1.5, given as scale =
// (1 - g^2) / 4 pi, g2 = 2 g and hg1 = (1 + g^2) / 2 g, the constants of the
// tracer's own inversion. Written without a branch, so that a sweep stays
// vector code.
template <class Real>
Real henyey_greenstein_density(Real mu, Real scale, Real g2, Real hg1) {
  mu = mu < Real{-1} ? Real{-1} : (mu > Real{1} ? Real{1} : mu);
  const Real d = g2 * (hg1 - mu);
  return scale / (d * std::sqrt(d));
}

// Isotropic scattering: 1 / 4 pi.
template <class Real>
constexpr Real isotropic_density() {
  return std::numbers::inv_pi_v<Real> / Real{4};
}

// The cosine law about a normal, at the cosine of the direction to it: the
// reef top's and the wall's reflections. Zero behind the surface.
template <class Real>
Real lambertian_density(Real cos) {
  return cos > Real{0} ? cos * std::numbers::inv_pi_v<Real> : Real{0};
}

}  // namespace korva
