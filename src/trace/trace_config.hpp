// What a trace reads of the run: its inputs fixed for the whole trace, in
// the units and forms the tracer works in.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "optics/launch_laws.hpp"
#include "optics/samplers.hpp"
#include "optics/scattering_laws.hpp"
#include "optics/surface.hpp"
#include "run/detectors.hpp"
#include "run/state.hpp"
#include "trace/spectral.hpp"
#include "trace/trace_options.hpp"

namespace korva {

struct SpectralTrace;

// Inputs of a trace, fixed for the whole run (angles in radians).
struct TraceConfig {
  double xD = 0, yD = 0, zD = 0;  // detector position [m]
  float thetaD = 0, phiD = 0;     // detector axis [rad]
  DetectorLaunch launch;          // the detector type's response
  double ztop = 0, z2deep = 0;    // reef top and kill depth [m]
  float Rtop = 0, Rwall = 0;
  float c = 0, omega0 = 0;  // [1/m], [1]
  // The largest albedo and wall reflectance over a spectral run's bands (the
  // run's own otherwise): the aimed share's bound (aiming.hpp), so that no
  // band's weight grows from vertex to vertex.
  float most_omega0 = 0, most_Rwall = 0;
  ScatteringLaw scattering;  // the phase function
  float epsRaywt = 0;
  bool roulette = true;  // the per-ray mode's Russian roulette (off: the floor epsRaywt)
  float twopi = 0, pi = 0, rad2deg = 0;
  double time_limit = 0;  // [s]
  SurfaceOptics surface;
  Estimator estimator = Estimator::kAnalog;
  // The point Sun: the unit vectors toward each Sun in the air (z down), in
  // table order; empty with the quad Sun.
  std::vector<Vec3> point_suns;
  std::int64_t unit_rays = 1;  // rays per unit of the run
  // A spectral run's bands and the configuration of each band as a ray's
  // hero (spectral.hpp); null for one wavelength.
  std::shared_ptr<const SpectralTrace> spectral;
  // The share of the local samples and forced flights that a vertex plans:
  // less than 1 in a spectral run, where each of them costs a leg in every
  // band (see LocalPlan::kSpectralShare).
  double local_share = 1.0;

  // Checks the codes the trace depends on (a documented stop for an unknown
  // detector type or phase function) and builds their laws, with the
  // samplers they need, which must have been prepared; `trace` gives the
  // estimator and the point Sun's directions (by default the crossings alone,
  // with the quad Sun).
  static TraceConfig from(const RunState& s, const Samplers& samplers,
                          const TraceOptions& trace = {});
};

// A spectral run: its bands, and for each band the run's configuration with
// that band's optics (its attenuation, albedo, reflectances and phase
// function), traced when the band is a ray's hero.
struct SpectralTrace {
  SpectralBands bands;
  std::vector<TraceConfig> configs;
};

// The spectral trace of the run configured as `base` for the bands `given`
// (per-ray mode).
std::shared_ptr<const SpectralTrace> spectral_trace(const TraceConfig& base,
                                                    const TraceOptions::Bands& given);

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

}  // namespace korva
