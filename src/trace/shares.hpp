// The balance heuristic of the local estimate, in any real type: double for
// the ray's crossing and the forced flights, float for the sweeps of local
// samples, which must give the same shares from the same formula.
#pragma once

namespace korva {

// What a point's shares are divided by: (T + m) f + kappa q, the sum of the
// densities with which the three ways from a vertex draw the point. T is the
// chance that the analog flight reaches the surface unscattered, m the mean
// number of forced flights, f the vertex law's density of the direction, and
// kappa_q the mean number of local samples (as counted) times the local way's
// density over a forced flight's. A forced flight takes f over it, the ray's
// crossing T f, a local sample kappa_q.
template <class Real>
constexpr Real balance_denominator(Real t, Real m, Real f, Real kappa_q) {
  return (t + m) * f + kappa_q;
}

}  // namespace korva
