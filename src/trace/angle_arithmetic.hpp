// The reference stream's arithmetic for the walk (walk.hpp): a direction is
// held as 32-bit polar and azimuth angles, turned by the rotation formulas
// of those angles, and every deviate is drawn in the documented order, so a
// run reproduces its numbers exactly. The sea surface is crossed facet by
// facet in angles (cross_surface in optics/surface.hpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <variant>

#include "optics/reef_laws.hpp"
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
    const float theta_p =
        std::visit([&](const auto& law) { return law.reference_angle(u, tsrb_hint, out_->errors); },
                   cfg_.launch);
    const auto phi_p = static_cast<float>(cfg_.twopi * rng_.uniform());
    rotate(d, theta_p, phi_p);
  }

  // Draws the scattering angle, then u for its azimuth (drawn, and unused,
  // without scattering too).
  void scatter(Dir& d) {
    const float thetas = std::visit(
        [this](const auto& law) { return law.angle(rng_, out_->console); }, cfg_.scattering);
    const double u = rng_.uniform();
    const float phis = scatters(cfg_.scattering) ? static_cast<float>(cfg_.twopi * u) : 0.0F;
    rotate(d, thetas, phis);
  }

  // The reef's Lambertian laws, in their own documented draws.
  void lambert_top(Dir& d) { LambertianTop::angles(rng_, cfg_.twopi, cfg_.pi, d.theta, d.phi); }
  void lambert_wall(Dir& d) { LambertianWall::angles(rng_, cfg_.twopi, d.theta, d.phi); }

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

  const TraceConfig& cfg_;
  Streams& rng_;
  const TraceSinks* out_ = nullptr;
};

}  // namespace korva
