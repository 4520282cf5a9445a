// The per-ray streams' arithmetic for the walk (walk.hpp): a direction is a
// unit vector from launch to end. A scattering draws the cosine of its angle
// directly (Henyey-Greenstein by its inverse distribution, the tabulated
// phase functions from their tables) and turns the direction with the
// direction-cosine rotation; reef reflections draw cosines about their
// normals; the sea surface is crossed in cosines and finds the sky band by
// comparing cosines. Angles are formed only for track lines and the quad's
// azimuth.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "optics/surface.hpp"
#include "trace/streams.hpp"
#include "trace/trace_config.hpp"
#include "trace/trace_loop.hpp"

namespace korva {

class CosineArithmetic {
 public:
  using Rng = PerRayStreams;
  struct Dir {
    double ux = 0, uy = 0, uz = 1;  // unit direction (z down)
  };

  CosineArithmetic(const TraceConfig& config, PerRayStreams& rng) : cfg_(config), rng_(rng) {
    inv_c_ = 1.0 / static_cast<double>(cfg_.c);
    const double st = std::sin(static_cast<double>(cfg_.thetaD));
    axis_.ux = st * std::cos(static_cast<double>(cfg_.phiD));
    axis_.uy = st * std::sin(static_cast<double>(cfg_.phiD));
    axis_.uz = std::cos(static_cast<double>(cfg_.thetaD));
  }
  void attach(const TraceSinks* sinks) { out_ = sinks; }

  double free_path() { return -std::log(rng_.uniform()) * inv_c_; }

  // Draws u for the cosine to the detector's axis (by the detector's
  // response), then the azimuth about the axis.
  void launch(Dir& d, int& tsrb_hint) {
    const double u = rng_.uniform();
    double cost = 1.0;
    double sint = 0.0;
    switch (cfg_.launch) {
      case LaunchLaw::kTopHat:
        sint = cfg_.sin_fov * std::sqrt(u);
        cost = std::sqrt(1.0 - sint * sint);
        break;
      case LaunchLaw::kTsrb: {
        const double t = (*cfg_.tsrb)(static_cast<float>(u), tsrb_hint, *out_->errors);
        cost = std::cos(t);
        sint = std::sin(t);
        break;
      }
      case LaunchLaw::kCosine:
        sint = std::sqrt(u);
        cost = std::sqrt(1.0 - u);
        break;
      case LaunchLaw::kUniformCap:
        cost = 1.0 - u * cfg_.one_minus_cos_fov;
        sint = std::sqrt(std::max(0.0, 1.0 - cost * cost));
        break;
    }
    double cosp = 1.0;
    double sinp = 0.0;
    azimuth_pair(cosp, sinp);
    d = axis_;
    turn(d, cost, sint, cosp, sinp);
  }

  // Draws the scattering cosine, then the azimuth; nothing without scattering.
  void scatter(Dir& d) {
    if (cfg_.iphase == Iphase::kNone) return;  // the ray goes straight on
    const double cost = scattering_cosine();
    const double sint = std::sqrt(std::max(0.0, 1.0 - cost * cost));
    double cosp = 1.0;
    double sinp = 0.0;
    azimuth_pair(cosp, sinp);
    turn(d, cost, sint, cosp, sinp);
  }

  // Lambertian about the upward normal: azimuth, then the cosine sqrt(u).
  void lambert_top(Dir& d) {
    const double phi = kTwoPi * rng_.uniform();
    const double u = rng_.uniform();
    const double along = std::sqrt(1.0 - u);
    d.ux = along * std::cos(phi);
    d.uy = along * std::sin(phi);
    d.uz = -std::sqrt(u);
  }

  // Lambertian about the wall normal +x: azimuth about it, then the cosine
  // sqrt(u).
  void lambert_wall(Dir& d) {
    const double phi = kTwoPi * rng_.uniform();
    const double u = rng_.uniform();
    const double along = std::sqrt(1.0 - u);
    d.ux = std::sqrt(u);
    d.uy = along * std::cos(phi);
    d.uz = along * std::sin(phi);
  }

  static Offset turned_step(const Dir& d, double s) { return {s * d.ux, s * d.uy, s * d.uz}; }
  static Offset reflected_step(const Dir& d, double s) { return turned_step(d, s); }

  template <class OnCrossing>
  void cross_surface(Dir& d, float& w, Tally& tally, OnCrossing&& on_crossing) {
    cross_surface_cosines(cfg_.surface, rng_, d.ux, d.uy, d.uz, w, tally, on_crossing);
  }

  float theta_deg(const Dir& d) const { return polar_deg(d.uz); }
  float phi_deg(const Dir& d) const { return azimuth_deg(d.ux, d.uy); }
  void transmitted_deg(const CosineCrossing& c, float& theta, float& phi) const {
    theta = polar_deg(c.tz);
    phi = azimuth_deg(c.tx, c.ty);
  }
  double anomaly_theta_deg(const CosineCrossing& c) const {
    return std::acos(std::min(c.tz, 1.0)) * cfg_.rad2deg;
  }
  double discarded_theta_deg(const CosineCrossing& c) const {
    return std::acos(std::max(c.reflected_uz, -1.0)) * cfg_.rad2deg;
  }

 private:
  static constexpr double kTwoPi = 2.0 * std::numbers::pi;

  // Azimuth of (x, y) in [0, 2 pi).
  static double azimuth(double x, double y) {
    const double a = std::atan2(y, x);
    return a < 0.0 ? a + kTwoPi : a;
  }
  float polar_deg(double uz) const {
    return static_cast<float>(std::acos(std::clamp(uz, -1.0, 1.0)) *
                              static_cast<double>(cfg_.rad2deg));
  }
  float azimuth_deg(double ux, double uy) const {
    return static_cast<float>(azimuth(ux, uy) * static_cast<double>(cfg_.rad2deg));
  }

  // Turns the unit direction d by the polar angle with cosine `cost` (sine
  // `sint`) at the azimuth with cosine `cosp` and sine `sinp` about d. Near
  // the vertical the frame about d is taken from the x axis.
  static void turn(Dir& d, double cost, double sint, double cosp, double sinp) {
    if (std::fabs(d.uz) > 0.99999) {
      d.ux = sint * cosp;
      d.uy = sint * sinp;
      d.uz = d.uz > 0.0 ? cost : -cost;
      return;
    }
    const double across = std::sqrt(1.0 - d.uz * d.uz);
    const double k = sint / across;
    const double nx = k * (d.ux * d.uz * cosp - d.uy * sinp) + d.ux * cost;
    const double ny = k * (d.uy * d.uz * cosp + d.ux * sinp) + d.uy * cost;
    d.uz = -sint * cosp * across + d.uz * cost;
    d.ux = nx;
    d.uy = ny;
  }

  // A point uniform in the unit disc (by rejection from the square, 4/pi
  // pairs on average) has a uniform polar angle a; the doubled angle is
  // uniform too, and its cosine and sine need no trigonometry:
  // (x^2 - y^2, 2 x y) / r^2.
  void azimuth_pair(double& cosp, double& sinp) {
    for (;;) {
      const double x = 2.0 * rng_.uniform() - 1.0;
      const double y = 2.0 * rng_.uniform() - 1.0;
      const double r2 = x * x + y * y;
      if (r2 <= 1.0 && r2 > 0.0) {
        cosp = (x * x - y * y) / r2;
        sinp = 2.0 * x * y / r2;
        return;
      }
    }
  }

  double scattering_cosine() {
    switch (cfg_.iphase) {
      case Iphase::kHenyeyGreenstein:
        if (!cfg_.hg_isotropic) return std::clamp(hg_cosine(cfg_, rng_.uniform()), -1.0, 1.0);
        [[fallthrough]];
      case Iphase::kIsotropic:
        return 1.0 - 2.0 * rng_.uniform();
      case Iphase::kPetzold:
        return cfg_.petzold->cosine(static_cast<float>(rng_.uniform()));
      default:  // kFournierForand
        return cfg_.fournier_forand->cosine(static_cast<float>(rng_.uniform()));
    }
  }

  const TraceConfig& cfg_;
  PerRayStreams& rng_;
  const TraceSinks* out_ = nullptr;
  double inv_c_ = 0;  // 1 / c [m]
  Dir axis_;          // the detector's viewing direction
};

}  // namespace korva
