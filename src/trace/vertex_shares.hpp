// A point's shares between the ways from a vertex to the sky (the ray's own
// crossing, the forced flights, the local samples), by the balance heuristic
// of shares.hpp. The crossing's share is what the analog tally counts of a
// flight that a vertex's local estimate covered.
#pragma once

#include <cassert>
#include <cmath>
#include <vector>

#include "numerics/exp_minus.hpp"
#include "optics/surface.hpp"
#include "run/arrays.hpp"
#include "run/skygrid.hpp"
#include "trace/local_plan.hpp"
#include "trace/shares.hpp"
#include "trace/sky_quads.hpp"
#include "trace/vertex.hpp"

namespace korva {

class VertexShares {
 public:
  VertexShares(const LocalPlan& plan, const std::vector<SkyQuad>& quads) : plan_(plan) {
    omega_.fill(0.0);
    for (const SkyQuad& q : quads) omega_(q.i, q.j) = q.omega;
    inv_quads_ = 1.0 / static_cast<double>(quads.size());
  }

  // The share of the analog way for a first facet: the flight along u met the
  // facet whose normal makes cos_h with the vertical and escaped at cosine
  // cos_a to it into quad q. The flight got there unscattered, with the
  // chance exp(-c z / mu) that is its density's factor.
  double analog_share(const Vertex& v, const Vec3& u, double cos_h, double cos_a,
                      QuadIndex q) const {
    const double f = plan_.density(v, u);
    if (!(f > 0.0)) return 0.0;  // a direction the law cannot draw: not this flight
    const double t = exp_minus(plan_.att() * (v.z / -u.z));
    const double all = shared_by(v, u, f, t, cos_h, cos_a, q);
    assert(!(all > 0.0) || shares_sum_to_one(v, u, f, t, cos_h, cos_a, q, all));
    return all > 0.0 ? t * f / all : 1.0;  // 0 / 0: no other way could draw it
  }
  // What a point's shares are divided by (balance_denominator), with kappa as
  // counted_kappa counts it; a sweep takes the same in single precision.
  double shared_by(const Vertex& v, const Vec3& u, double f, double t, double cos_h, double cos_a,
                   QuadIndex q) const {
    return balance_denominator(t, v.forced, f, local_part(v, u, cos_h, cos_a, q));
  }
  // The local samples' part of that sum: kappa q.
  double local_part(const Vertex& v, const Vec3& u, double cos_h, double cos_a, QuadIndex q) const {
    return LocalPlan::counted_kappa(v) * ratio(u, cos_h, cos_a, omega_(q.i, q.j));
  }
  // n^2 cos_h E(u) / (Omega cos_a) / N: the local way's density over the
  // analog way's for a vertex law of density 1, per mean sample, for a point
  // in a quad of solid angle omega.
  double ratio(const Vec3& u, double cos_h, double cos_a, double omega) const {
    return plan_.n2() * cos_h * seen_area(plan_.cfg().surface, u) / (omega * cos_a) * inv_quads_;
  }

 private:
  // Whether a point's shares, the crossing's T f, the forced flights' m f and
  // the local samples' kappa q, each over the sum `all` they are divided by,
  // add up to one (a debug-build check of that sum).
  bool shares_sum_to_one(const Vertex& v, const Vec3& u, double f, double t, double cos_h,
                         double cos_a, QuadIndex q, double all) const {
    const double sum = t * f / all + v.forced * (f / all) + local_part(v, u, cos_h, cos_a, q) / all;
    return std::fabs(sum - 1.0) <= 1e-9;
  }

  const LocalPlan& plan_;
  QuadArray<double> omega_;
  double inv_quads_ = 0;  // 1 / the number of quads
};

}  // namespace korva
