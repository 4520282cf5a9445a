// What shapes a trace besides the run state's inputs: how the weight leaving
// the water is tallied, how the direct Sun reaches the estimates, and the Sun
// directions of the table. The run's options record (app) holds these as its
// trace part, which the option table lists.
#pragma once

#include <vector>

namespace korva {

// How the per-ray mode tallies the weight leaving the water: only where a
// ray's flight crosses the surface (analog), or also by local estimates at
// every vertex (local). The reference mode is analog alone.
enum class Estimator { kAnalog, kLocal };

// How the direct Sun reaches the estimates: spread evenly over the sky quad
// that holds it (quad), or in its exact direction by a local estimate per Sun
// position (point; local estimator only).
enum class SunModel { kQuad, kPoint };

// A Sun direction in the run's frame [deg].
struct SunDirection {
  float zenith = 0.0F;
  float azimuth = 0.0F;
};

struct TraceOptions {
  // Per-ray mode: tally by crossings alone (analog) or with local estimates
  // at every vertex; the reference mode is analog alone.
  Estimator estimator = Estimator::kAnalog;
  // The direct Sun spread over its quad, or a point evaluated in its exact
  // direction (the local estimator's alone).
  SunModel sun_model = SunModel::kQuad;
  // The Sun directions of the table (--suns), in their order; empty: the 201
  // of the documented layout.
  std::vector<SunDirection> suns;
  // The point Sun: the direction traced for each Sun record in table order,
  // the one its sky uses (derived at set-up; empty with the quad Sun). What
  // tracing leaves for each is results.sun_point.
  std::vector<SunDirection> point_suns;
  // A spectral run's bands and their optics (derived at set-up from the
  // wavelengths and the water's optics; empty: the run's one wavelength).
  struct Bands {
    std::vector<double> nm;           // [nm], increasing
    std::vector<double> a, b_w, b_p;  // absorption, water and particle scattering [1/m]
    std::vector<double> rtop, rwall;  // reef reflectances [1]
    // The particles' Henyey-Greenstein g per band (a table's fourth column);
    // empty: the run's phase function in every band.
    std::vector<double> g;
    bool empty() const { return nm.empty(); }
  } bands;
};

}  // namespace korva
