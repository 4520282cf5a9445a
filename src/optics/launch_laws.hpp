// The detectors' launch laws: each detector type's angular response,
// normalised to the distribution of a ray's first direction about the
// detector's axis. Each law gives
//   angle(u, hint, errors)      the cosine and sine of the angle to the axis
//                               the per-ray streams draw for the deviate u
//   reference_angle(u, ...)     the same angle [rad] in the reference
//                               stream's 32-bit arithmetic
//   density(cos_t)              the density [1/sr] of a direction at the
//                               cosine cos_t to the axis
//   field()                     the solid angle [sr] of the sky the field
//                               spans, which the local work is cut by
// The azimuth about the axis is uniform for every law. A run's law is a
// DetectorLaunch, built by launch_law() from the detector table's LaunchLaw.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

#include "numerics/xerror.hpp"
#include "optics/law_densities.hpp"
#include "optics/tsrb.hpp"
#include "run/detectors.hpp"

namespace korva {

struct AxisAngle {
  double cost = 1.0, sint = 0.0;
};

// Uniform in solid angle within the half-angle FOVhalf: sin t =
// sin(FOVhalf) sqrt(u), uniform in sin^2 t within the cone.
struct TopHatLaunch {
  float sin_fov = 0;  // sin FOVhalf
  AxisAngle angle(double u, int& /*hint*/, ErrorHandler* /*errors*/) const {
    AxisAngle a;
    a.sint = sin_fov * std::sqrt(u);
    a.cost = std::sqrt(1.0 - a.sint * a.sint);
    return a;
  }
  float reference_angle(double u, int& /*hint*/, ErrorHandler* /*errors*/) const {
    return static_cast<float>(std::asin(sin_fov * std::sqrt(u)));
  }
  double density(double cos_t) const {
    const double s2 = static_cast<double>(sin_fov) * sin_fov;
    if (!(cos_t > 0.0) || 1.0 - cos_t * cos_t > s2 || !(s2 > 0.0)) return 0.0;
    return cos_t / (std::numbers::pi * s2);
  }
  double field() const {
    return 2.0 * std::numbers::pi * (1.0 - std::sqrt(1.0 - double{sin_fov} * sin_fov));
  }
};

// The TSRB instrument's measured response.
struct TsrbLaunch {
  const TsrbSampler* table = nullptr;
  AxisAngle angle(double u, int& hint, ErrorHandler* errors) const {
    const double t = (*table)(static_cast<float>(u), hint, *errors);
    return {std::cos(t), std::sin(t)};
  }
  float reference_angle(double u, int& hint, ErrorHandler* errors) const {
    return static_cast<float>((*table)(static_cast<float>(u), hint, *errors));
  }
  static double density(double cos_t) {
    const double t = std::acos(std::clamp(cos_t, -1.0, 1.0));
    const double s = std::sin(t);
    return s > 0.0 ? TsrbSampler::density(t) / (2.0 * std::numbers::pi * s) : 0.0;
  }
  static double field() {
    return 2.0 * std::numbers::pi * (1.0 - std::cos(25.0 * std::numbers::pi / 180.0));
  }
};

// The cosine response over the hemisphere.
struct CosineLaunch {
  static AxisAngle angle(double u, int& /*hint*/, ErrorHandler* /*errors*/) {
    AxisAngle a;
    a.sint = std::sqrt(u);
    a.cost = std::sqrt(1.0 - u);
    return a;
  }
  static float reference_angle(double u, int& /*hint*/, ErrorHandler* /*errors*/) {
    return static_cast<float>(std::asin(std::sqrt(u)));
  }
  static double density(double cos_t) { return lambertian_density(cos_t); }
  static double field() { return 2.0 * std::numbers::pi; }
};

// Uniform over the cap of half-angle FOVhalf (2 pi or 4 pi).
struct UniformCapLaunch {
  float one_minus_cos_fov = 0;  // 1 - cos FOVhalf
  AxisAngle angle(double u, int& /*hint*/, ErrorHandler* /*errors*/) const {
    AxisAngle a;
    a.cost = 1.0 - u * one_minus_cos_fov;
    a.sint = std::sqrt(std::max(0.0, 1.0 - a.cost * a.cost));
    return a;
  }
  float reference_angle(double u, int& /*hint*/, ErrorHandler* /*errors*/) const {
    return static_cast<float>(std::acos(1.0 - u * one_minus_cos_fov));
  }
  double density(double cos_t) const {
    const double cap = one_minus_cos_fov;
    return 1.0 - cos_t <= cap && cap > 0.0 ? 1.0 / (2.0 * std::numbers::pi * cap) : 0.0;
  }
  static double field() { return 2.0 * std::numbers::pi; }
};

using DetectorLaunch = std::variant<TopHatLaunch, TsrbLaunch, CosineLaunch, UniformCapLaunch>;

// The law of the detector table's LaunchLaw, for the half-angle FOVhalf
// [rad] (the TSRB fit, prepared, for its own).
DetectorLaunch launch_law(LaunchLaw law, float fov_half, const TsrbSampler* tsrb);

// The per-ray streams' angle to the axis for the deviate u.
// `errors` is the TSRB fit's (which alone may report), read only by it.
inline AxisAngle launch_angle(const DetectorLaunch& law, double u, int& hint,
                              ErrorHandler* errors) {
  return std::visit([&](const auto& l) { return l.angle(u, hint, errors); }, law);
}

}  // namespace korva
