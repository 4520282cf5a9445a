// The reef's reflections: Lambertian about the reef top's upward normal and
// about the wall's normal +x, so that each looks equally bright from every
// direction of the water in front of it. Each law gives
//   kSweep                   how the sweep of local samples has its density
//   direction(c, s, u)       the per-ray streams' direction for the azimuth's
//                            cosine c and sine s about the normal and the
//                            deviate u of the squared cosine to it
//   angles(rng, ...)         the reference stream's direction as 32-bit angles,
//                            with its documented draws in their order
//   cosine_to_normal(u), density(cos)  the density [1/sr] of the direction u
//   steep_share(mu0)         the share of its directions at least mu0 above
//                            the horizontal
#pragma once

#include <algorithm>
#include <cmath>

#include "optics/law_densities.hpp"
#include "optics/steep_share.hpp"
#include "optics/surface.hpp"

namespace korva {

struct LambertianTop {
  static constexpr SweepForm kSweep = SweepForm::kTop;
  static Vec3 direction(double c, double s, double u) {
    const double along = std::sqrt(1.0 - u);
    return {along * c, along * s, -std::sqrt(u)};
  }
  // The share of directions at least mu0 above the horizontal: the cosine
  // law about the vertical, 1 - mu0^2.
  static double steep_share(double mu0) { return 1.0 - mu0 * mu0; }
  // Draws the azimuth, then cos(theta) = -sqrt(u).
  template <class Rng>
  static void angles(Rng& rng, float twopi, float pi, float& theta, float& phi) {
    const auto phitmp = static_cast<float>(twopi * rng.uniform());
    theta = pi - static_cast<float>(std::acos(std::sqrt(rng.uniform())));
    phi = twopi - phitmp;
  }
  static double cosine_to_normal(const Vec3& u) { return -u.z; }
  template <class Real>
  static Real density(Real cos) {
    return lambertian_density(cos);
  }
};

struct LambertianWall {
  static constexpr SweepForm kSweep = SweepForm::kWall;
  static Vec3 direction(double c, double s, double u) {
    const double along = std::sqrt(1.0 - u);
    return {std::sqrt(u), along * c, along * s};
  }
  // The share of directions at least mu0 above the horizontal, from the
  // draw's cosine sqrt(u) to the normal.
  static double steep_share(double mu0) {
    return share_up(
        Vec3{1.0, 0.0, 0.0}, [](double u) { return std::sqrt(u); }, mu0);
  }
  // Draws the azimuth about the normal, then u with the cosine to the normal
  // sqrt(u). The depth component gives theta; the two horizontal components
  // (x > 0) give phi in (-90, 90) degrees.
  template <class Rng>
  static void angles(Rng& rng, float twopi, float& theta, float& phi) {
    const auto phitmp = static_cast<float>(twopi * rng.uniform());
    const double u = rng.uniform();
    const double ux = std::sqrt(u);
    const double in_wall = std::sqrt(1.0 - u);  // length of the component along the wall
    const double uy = in_wall * std::cos(phitmp);
    const double uz = in_wall * std::sin(phitmp);
    theta = static_cast<float>(std::acos(std::clamp(uz, -1.0, 1.0)));
    phi = static_cast<float>(std::atan2(uy, ux));
  }
  static double cosine_to_normal(const Vec3& u) { return u.x; }
  template <class Real>
  static Real density(Real cos) {
    return lambertian_density(cos);
  }
};

}  // namespace korva
