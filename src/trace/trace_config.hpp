// What a trace reads of the run: its inputs fixed for the whole trace, in
// the units and forms the tracer works in.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "optics/samplers.hpp"
#include "optics/surface.hpp"
#include "run/detectors.hpp"
#include "run/state.hpp"
#include "trace/trace_options.hpp"

namespace korva {

// Inputs of a trace, fixed for the whole run (angles in radians).
struct TraceConfig {
  double xD = 0, yD = 0, zD = 0;          // detector position [m]
  float thetaD = 0, phiD = 0;             // detector axis [rad]
  LaunchLaw launch = LaunchLaw::kTopHat;  // the detector type's response
  float sin_fov = 0;                      // sin FOVhalf
  float one_minus_cos_fov = 0;            // 1 - cos FOVhalf
  double ztop = 0, z2deep = 0;            // reef top and kill depth [m]
  float Rtop = 0, Rwall = 0;
  float c = 0, omega0 = 0;  // [1/m], [1]
  std::int32_t iphase = 0;
  bool hg_isotropic = false;  // g = 0 has no Henyey-Greenstein form: scatter isotropically
  // The Henyey-Greenstein inversion's constants for g: hg1 = (1 + g^2) / 2g,
  // hg2 = 1 / 2g, hg3 = 1 - g^2, gp1 = 1 + g, g2 = 2g; then
  // cos = hg1 - hg2 * (hg3 / (gp1 - g2 u))^2 (see hg_cosine).
  double hg1 = 0, hg2 = 0, hg3 = 0, gp1 = 0, g2 = 0;
  float epsRaywt = 0;
  bool roulette = true;  // the per-ray mode's Russian roulette (off: the floor epsRaywt)
  float twopi = 0, pi = 0, rad2deg = 0;
  double time_limit = 0;  // [s]
  SurfaceOptics surface;
  Estimator estimator = Estimator::kAnalog;
  // The point Sun: the unit vectors toward each Sun in the air (z down), in
  // table order; empty with the quad Sun.
  std::vector<Vec3> point_suns;
  std::int64_t unit_rays = 1;                              // rays per unit of the run
  const PetzoldSampler* petzold = nullptr;                 // Iphase::kPetzold
  const FournierForandSampler* fournier_forand = nullptr;  // Iphase::kFournierForand
  const TsrbSampler* tsrb = nullptr;                       // Isensor::kTsrb

  // Checks the codes the trace depends on (a documented stop for an unknown
  // detector type or phase function) and takes the samplers they need, which
  // must have been prepared; `trace` gives the estimator and the point Sun's
  // directions (by default the crossings alone, with the quad Sun).
  static TraceConfig from(const RunState& s, const Samplers& samplers,
                          const TraceOptions& trace = {});
};

// The offset of a segment's end from its start [m].
struct Offset {
  double dx = 0.0, dy = 0.0, dz = 0.0;
};

// The detector's viewing direction, a unit vector (z down).
inline Vec3 detector_axis(const TraceConfig& c) {
  const double st = std::sin(static_cast<double>(c.thetaD));
  return {st * std::cos(static_cast<double>(c.phiD)), st * std::sin(static_cast<double>(c.phiD)),
          std::cos(static_cast<double>(c.thetaD))};
}

// The cosine and sine of a launch direction's angle to the detector's axis
// for the uniform deviate u, by the detector's response.
struct AxisAngle {
  double cost = 1.0, sint = 0.0;
};
inline AxisAngle launch_angle(const TraceConfig& c, double u, int& tsrb_hint,
                              ErrorHandler& errors) {
  AxisAngle a;
  switch (c.launch) {
    case LaunchLaw::kTopHat:
      a.sint = c.sin_fov * std::sqrt(u);
      a.cost = std::sqrt(1.0 - a.sint * a.sint);
      break;
    case LaunchLaw::kTsrb: {
      const double t = (*c.tsrb)(static_cast<float>(u), tsrb_hint, errors);
      a.cost = std::cos(t);
      a.sint = std::sin(t);
      break;
    }
    case LaunchLaw::kCosine:
      a.sint = std::sqrt(u);
      a.cost = std::sqrt(1.0 - u);
      break;
    case LaunchLaw::kUniformCap:
      a.cost = 1.0 - u * c.one_minus_cos_fov;
      a.sint = std::sqrt(std::max(0.0, 1.0 - a.cost * a.cost));
      break;
  }
  return a;
}

// Cosine of the one-term Henyey-Greenstein scattering angle for the uniform
// deviate u, by inversion of its cumulative distribution. Rounding can put it
// just outside [-1, 1] for g near +-1; callers check.
inline double hg_cosine(const TraceConfig& c, double u) {
  const double q = c.hg3 / (c.gp1 - c.g2 * u);
  return c.hg1 - c.hg2 * q * q;
}

// The scattering cosine the per-ray streams draw for the uniform deviate u.
inline double scattering_cosine_of(const TraceConfig& c, double u) {
  switch (c.iphase) {
    case Iphase::kHenyeyGreenstein:
      if (!c.hg_isotropic) return std::clamp(hg_cosine(c, u), -1.0, 1.0);
      [[fallthrough]];
    case Iphase::kIsotropic:
      return 1.0 - 2.0 * u;
    case Iphase::kPetzold:
      return c.petzold->cosine(u);
    default:  // kFournierForand
      return c.fournier_forand->cosine(u);
  }
}

}  // namespace korva
