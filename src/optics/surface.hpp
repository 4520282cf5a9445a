// Crossing of the wind-roughened sea surface from below.
//
// Each crossing meets one facet whose slopes are Gaussian with the Cox-Munk
// clean-surface variances. The ray splits by the facet's Fresnel reflectance:
// the transmitted part is refracted into the air and tallied in its sky quad at
// once, the reflected part goes on as the ray.
#pragma once

#include <cstdint>

#include "run/arrays.hpp"
#include "run/state.hpp"

namespace korva {

// Fresnel reflectance of unpolarized light for incidence angle thetai and
// refraction angle thetat [rad]; the normal-incidence value ((n-1)/(n+1))^2
// where the general formula degenerates.
float reflf(float thetai, float thetat, float nwater);

// What a crossing needs to know of the run, fixed for the whole trace.
struct SurfaceOptics {
  float nwater = 1.34F;  // index of refraction of sea water
  float su = 0.0F;       // rms upwind facet slope: sqrt(0.00316 windspeed)
  float sc = 0.0F;       // rms crosswind facet slope: sqrt(0.00192 windspeed)
  float pi = 0.0F;       // twopi / 2 as the run holds it
  float twopi = 0.0F;
  const Cigrid* sizes = nullptr;   // the sky grid the tally uses
  const Crgrid* bounds = nullptr;  // boundaries in radians

  static SurfaceOptics from(const RunState& s);
};

// Tallies of the transmitted weight per sky quad and the crossing counters.
struct SkyTally {
  QuadArray<float> wsum;
  QuadArray<std::int32_t> nsum;
  std::int32_t ntir = 0;
  std::int32_t nanomal = 0;
  LostWeight lost;  // weight of anomalies and discarded reflections
  // The current batch's own tally of the same weights, when batches are kept.
  QuadArray<double>* batch = nullptr;
};

// What happened at one crossing, for the ray-track file and the diagnostics.
struct Crossing {
  enum class Transmission { kTotalInternalReflection, kTallied, kAnomalous };
  Transmission transmission = Transmission::kTallied;
  float reflectance = 0.0F;         // R
  float thetap = 0.0F;              // transmitted polar angle from +z (down) [rad]
  float phip = 0.0F;                // transmitted azimuth [rad]
  float transmitted_weight = 0.0F;  // (1 - R) w
  bool reflected_upward = false;    // the reflected ray points up: discarded
  float reflected_theta = 0.0F;     // its polar angle [rad]
  float reflected_weight = 0.0F;    // R w before discarding
};

// Crosses the surface with facet slopes sx = su g1, sy = sc g2 (g1, g2 standard
// normal deviates). On entry theta, phi is the upward direction of the ray and
// w its weight; on return they are the reflected ray's direction and weight
// (R w; w unchanged under total internal reflection; 0 when discarded).
Crossing surface(const SurfaceOptics& optics, float g1, float g2, float& theta, float& phi,
                 float& w, SkyTally& tally);

}  // namespace korva
