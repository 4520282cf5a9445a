// The reference stream's arithmetic for the walk (walk.hpp): a direction is
// held as 32-bit polar and azimuth angles, turned by the rotation formulas
// of those angles, and every deviate is drawn in the documented order, so a
// run reproduces its numbers exactly. The sea surface is crossed facet by
// facet in angles (cross_surface in optics/surface.hpp).
#pragma once

#include <algorithm>
#include <cmath>

#include "numerics/fixed_format.hpp"
#include "optics/surface.hpp"
#include "trace/trace_config.hpp"
#include "trace/trace_loop.hpp"

namespace korva {

template <class Streams>
class AngleArithmetic {
 public:
  using Rng = Streams;
  struct Dir {
    float theta = 0, phi = 0;       // direction [rad]
    double xn = 0, yn = 0, zn = 0;  // unit direction after the last rotation
  };

  AngleArithmetic(const TraceConfig& config, Streams& rng) : cfg_(config), rng_(rng) {}
  void attach(const TraceSinks* sinks) { out_ = sinks; }

  double free_path() { return -std::log(rng_.uniform()) / cfg_.c; }

  // The reference stream tallies crossings alone: no local estimates.
  static void start_ray(std::int64_t /*iray*/) {}
  template <class Law>
  static void at_vertex(Law /*law*/, const Dir& /*in*/, double /*x*/, double /*y*/, double /*z*/,
                        float /*w*/, Tally& /*tally*/) {}
  // Nor aimed directions: every direction is its law's.
  template <class Law>
  static void aim(Law /*law*/, Dir& /*d*/, float& /*w*/) {}

  // Draws, in order: u for the polar angle from the detector's axis (by the
  // detector's response), then the azimuth about the axis.
  void launch(Dir& d, int& tsrb_hint) {
    d.theta = cfg_.thetaD;
    d.phi = cfg_.phiD;
    const double u = rng_.uniform();
    float theta_p = 0.0F;
    switch (cfg_.launch) {
      case LaunchLaw::kTopHat:
        theta_p = static_cast<float>(std::asin(cfg_.sin_fov * std::sqrt(u)));
        break;
      case LaunchLaw::kTsrb:
        theta_p = static_cast<float>((*cfg_.tsrb)(static_cast<float>(u), tsrb_hint, *out_->errors));
        break;
      case LaunchLaw::kCosine:
        theta_p = static_cast<float>(std::asin(std::sqrt(u)));
        break;
      case LaunchLaw::kUniformCap:
        theta_p = static_cast<float>(std::acos(1.0 - u * cfg_.one_minus_cos_fov));
        break;
    }
    const auto phi_p = static_cast<float>(cfg_.twopi * rng_.uniform());
    rotate(d, theta_p, phi_p);
  }

  // Draws the scattering angle, then u for its azimuth (drawn, and unused,
  // without scattering too).
  void scatter(Dir& d) {
    const float thetas = scattering_angle();
    const double u = rng_.uniform();
    const float phis = cfg_.iphase == Iphase::kNone ? 0.0F : static_cast<float>(cfg_.twopi * u);
    rotate(d, thetas, phis);
  }

  // Lambertian about the upward normal: azimuth, then cos(theta) = -sqrt(u).
  void lambert_top(Dir& d) {
    const auto phitmp = static_cast<float>(cfg_.twopi * rng_.uniform());
    d.theta = cfg_.pi - static_cast<float>(std::acos(std::sqrt(rng_.uniform())));
    d.phi = cfg_.twopi - phitmp;
  }

  // Lambertian about the wall normal +x, so that the wall looks equally
  // bright from every direction of the open-water half-space. Draws the
  // azimuth about the normal, then u with the cosine to the normal sqrt(u).
  // The depth component gives theta; the two horizontal components (x > 0)
  // give phi in (-90, 90) degrees.
  void lambert_wall(Dir& d) {
    const auto phitmp = static_cast<float>(cfg_.twopi * rng_.uniform());
    const double u = rng_.uniform();
    const double ux = std::sqrt(u);
    const double in_wall = std::sqrt(1.0 - u);  // length of the component along the wall
    const double uy = in_wall * std::cos(phitmp);
    const double uz = in_wall * std::sin(phitmp);
    d.theta = static_cast<float>(std::acos(std::clamp(uz, -1.0, 1.0)));
    d.phi = static_cast<float>(std::atan2(uy, ux));
  }

  // The documented weight floor: a ray lighter than epsRaywt ends.
  bool goes_on(const float& w) const { return !(w < cfg_.epsRaywt); }

  // After a rotation the step runs along its unit vector; after a reflection
  // along the stored angles.
  static Offset turned_step(const Dir& d, double s) { return {s * d.xn, s * d.yn, s * d.zn}; }
  static Offset reflected_step(const Dir& d, double s) {
    const double st = std::sin(d.theta);
    return {s * st * std::cos(d.phi), s * st * std::sin(d.phi), s * std::cos(d.theta)};
  }

  template <class OnCrossing>
  void cross_surface(Dir& d, float& w, Tally& tally, OnCrossing&& on_crossing) {
    Polar p{d.theta, d.phi};
    korva::cross_surface(cfg_.surface, rng_, p, w, tally, on_crossing);
    d.theta = p.theta;
    d.phi = p.phi;
  }

  float theta_deg(const Dir& d) const { return d.theta * cfg_.rad2deg; }
  float phi_deg(const Dir& d) const { return d.phi * cfg_.rad2deg; }
  void transmitted_deg(const Crossing<Polar>& c, float& theta, float& phi) const {
    theta = c.transmitted.theta * cfg_.rad2deg;
    phi = c.transmitted.phi * cfg_.rad2deg;
  }
  float anomaly_theta_deg(const Crossing<Polar>& c) const {
    return c.transmitted.theta * cfg_.rad2deg;
  }
  float discarded_theta_deg(const Crossing<Polar>& c) const {
    return c.reflected.theta * cfg_.rad2deg;
  }

 private:
  // Turns the direction by the polar deflection theta_p at azimuth phi_p
  // about the current direction.
  void rotate(Dir& d, float theta_p, float phi_p) const {
    const double st = std::sin(theta_p), ct = std::cos(theta_p);
    const double sp = std::sin(phi_p), cp = std::cos(phi_p);
    const double sT = std::sin(d.theta), cT = std::cos(d.theta);
    const double sP = std::sin(d.phi), cP = std::cos(d.phi);
    const double X = st * cp * cT * cP - st * sp * sP + ct * sT * cP;
    const double Y = st * cp * cT * sP + st * sp * cP + ct * sT * sP;
    const double Z = ct * cT - st * cp * sT;
    const double len = static_cast<float>(std::sqrt(X * X + Y * Y + Z * Z));
    d.xn = X / len;
    d.yn = Y / len;
    d.zn = Z / len;
    if (std::fabs(d.zn) >= 1.0) {
      d.theta = d.zn >= 0.0 ? 0.0F : static_cast<float>(std::acos(-1.0));
      d.phi = phi_p;
      return;
    }
    d.theta = static_cast<float>(std::acos(d.zn));
    float phi = 0.0F;
    if (std::fabs(d.xn) >= 1e-6 || std::fabs(d.yn) >= 1e-6) {
      phi = static_cast<float>(std::atan2(d.yn, d.xn));
    }
    const float q = phi + cfg_.twopi;
    d.phi = q - cfg_.twopi * std::trunc(q / cfg_.twopi);
  }

  float scattering_angle() {
    switch (cfg_.iphase) {
      case Iphase::kNone:
        return 0.0F;
      case Iphase::kHenyeyGreenstein:
        if (!cfg_.hg_isotropic) {
          const double u = rng_.uniform();
          const double m = hg_cosine(cfg_, u);
          if (std::fabs(m) <= 1.0) return static_cast<float>(std::acos(m));
          if (out_->console != nullptr) {
            *out_->console << " HG dacos argd = " << free_real(m) << "  RU01d = " << free_real(u)
                           << '\n';
          }
          return 0.0F;
        }
        [[fallthrough]];
      case Iphase::kIsotropic:
        return static_cast<float>(std::acos(1.0 - 2.0 * rng_.uniform()));
      case Iphase::kPetzold:
        return static_cast<float>((*cfg_.petzold)(static_cast<float>(rng_.uniform())));
      default:  // kFournierForand
        return static_cast<float>((*cfg_.fournier_forand)(static_cast<float>(rng_.uniform())));
    }
  }

  const TraceConfig& cfg_;
  Streams& rng_;
  const TraceSinks* out_ = nullptr;
};

}  // namespace korva
