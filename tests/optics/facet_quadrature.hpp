// Independent expectations for the wind-roughened sea surface: the mean
// Fresnel transmittance of the facet a collimated ray meets, by quadrature over
// the Cox-Munk slope law with each facet weighted by its area projected across
// the ray (zero for a facet facing away). Double precision, the textbook
// Fresnel formula, a midpoint rule over +-7 standard deviations of each slope;
// nothing here is shared with the tracer's code.
#pragma once

#include <algorithm>
#include <cmath>

namespace korva::test {

// Fresnel reflectance of unpolarized light at incidence thetai [rad] for the
// relative index n = n(incident side) / n(other side); 1 beyond the critical
// angle.
inline double fresnel(double thetai, double n) {
  const double s = n * std::sin(thetai);
  if (s >= 1.0) return 1.0;
  if (thetai < 1e-6) return std::pow((n - 1) / (n + 1), 2);
  const double thetat = std::asin(s);
  const double rs = std::sin(thetai - thetat) / std::sin(thetai + thetat);
  const double rp = std::tan(thetai - thetat) / std::tan(thetai + thetat);
  return 0.5 * (rs * rs + rp * rp);
}

// Mean transmittance for a ray whose direction makes the angle `zenith` [rad]
// with the vertical and has azimuth `phi` [rad] from the wind. `from_air`: the
// ray comes down from the sky into the water (n = 1/1.34); otherwise it comes
// up from the water into the air (n = 1.34). `step` is the quadrature's step in
// standard deviations.
inline double facet_transmittance(double wind, double zenith, double phi, bool from_air,
                                  double step = 0.02) {
  const double su = std::sqrt(0.00316 * wind);
  const double sc = std::sqrt(0.00192 * wind);
  const double n = from_air ? 1.0 / 1.34 : 1.34;
  // Horizontal components of the ray's direction and its vertical one toward
  // the surface. A facet of slopes (sx, sy) has the unnormalised normal
  // (sx, sy, -1) pointing up; a ray from below meets it at u . N / |N_z| =
  // h . s + cos(zenith), a ray from above at -(h . s) + cos(zenith).
  const double sign = from_air ? -1.0 : 1.0;
  const double hx = sign * std::sin(zenith) * std::cos(phi);
  const double hy = sign * std::sin(zenith) * std::sin(phi);
  const double vertical = std::cos(zenith);
  double seen_sum = 0.0;
  double t_sum = 0.0;
  for (double g1 = -7 + step / 2; g1 < 7; g1 += step) {
    for (double g2 = -7 + step / 2; g2 < 7; g2 += step) {
      const double sx = su * g1;
      const double sy = sc * g2;
      const double seen = hx * sx + hy * sy + vertical;
      if (seen <= 0) continue;
      const double weight = std::exp(-0.5 * (g1 * g1 + g2 * g2)) * seen;
      const double thetai = std::acos(std::min(1.0, seen / std::sqrt(1 + sx * sx + sy * sy)));
      seen_sum += weight;
      t_sum += weight * (1 - fresnel(thetai, n));
    }
  }
  return t_sum / seen_sum;
}

}  // namespace korva::test
