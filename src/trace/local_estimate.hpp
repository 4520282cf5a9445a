// The local estimate of the per-ray mode: at every vertex of a ray (the
// launch at the detector, each scattering, each reflection off the reef top
// or wall) the weight that the vertex's next flight would carry out of the
// water through a sky quad is computed rather than waited for.
//
// Three ways reach the sky from a vertex, and each counts a share of it:
//  - the analog flight: the ray's own direction, drawn from the vertex's
//    law, reaches the surface and its first facet, and the part refracted
//    there escapes (crossings after a reflection at the surface, or after the
//    transmitted part met another wave, are not covered and tally in full);
//  - local samples (local_samples.hpp): a sky direction uniform in a quad,
//    and the water direction that a facet refracts into it;
//  - forced flights (forced_flights.hpp): further directions drawn from the
//    vertex's law, carried straight to the surface.
// All are sample points (u, facet) of one integral; the balance heuristic
// splits each point between them in proportion to how densely each way
// draws it, so their shares sum to one everywhere and the sum of all is
// unbiased. A forced flight's density is the vertex law's density f(u) times
// the tracer's facet law; the analog way's is the same times the chance
// T = exp(-c z / mu) that the flight reaches the surface unscattered (its
// weight carries no attenuation, a forced flight's carries T); the local
// way's, per mean sample, is the quad's 1/N, the slope law and the
// refraction's Jacobian. The ratio of the last to a forced flight's reduces to
//   q = n^2 cos(theta_facet) E(u) / (Omega_quad cos_air),  E(u) = mu (1 + Lambda(u)),
// and a point's share of each forced flight is f / ((T + m) f + kappa q / N),
// of the analog way T times that, where kappa is the vertex's mean number of
// local samples (as counted_kappa counts it) and m its mean number of forced
// flights. Each value is bounded by the analog one, so a forward-peaked phase
// function has no heavy tail. (Giving the analog way the share of a forced
// flight, as if it always reached the surface, is unbiased too, but lets its
// chance T carry more of the peak.)
//
// Each way is a scorer that the vertex calls (the per-ray arithmetic's
// at_vertex); a point Sun adds a fourth (point_sun.hpp), and the ray's own
// crossing counts its share (VertexShares::analog_share). What they share of
// the vertex (its planned work, its law's density, the path up) is
// LocalPlan's; the walk's aimed directions are Aiming's. A new estimator is
// a new scorer here and one call at the vertex.
#pragma once

#include <cstdint>

#include "trace/aiming.hpp"
#include "trace/forced_flights.hpp"
#include "trace/local_plan.hpp"
#include "trace/local_samples.hpp"
#include "trace/point_sun.hpp"
#include "trace/sky_quads.hpp"
#include "trace/trace_config.hpp"
#include "trace/vertex.hpp"
#include "trace/vertex_shares.hpp"

namespace korva {

// The local estimate's scorers for one run, over one plan. Its members refer
// to one another: it is built in place and never copied.
struct LocalEstimate {
  explicit LocalEstimate(const TraceConfig& cfg)
      : plan(cfg),
        shares(plan, sky_quads(cfg.surface)),
        samples(plan, shares, sky_quads(cfg.surface)),
        forced(plan, shares),
        sun(plan),
        aiming(plan) {}
  LocalEstimate(const LocalEstimate&) = delete;
  LocalEstimate& operator=(const LocalEstimate&) = delete;

  // The pool that ray iray (1-based) picks from: its unit's.
  std::int64_t pool_unit(std::int64_t iray) const { return (iray - 1) / plan.cfg().unit_rays; }

  LocalPlan plan;
  VertexShares shares;
  LocalSamples samples;
  ForcedFlights forced;
  PointSun sun;
  Aiming aiming;
};

}  // namespace korva
