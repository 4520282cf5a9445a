// Run states with a derived sky grid, for the sky tests.
#pragma once

#include <initializer_list>

#include "run/skygrid.hpp"
#include "run/state.hpp"
#include "sky/sun_loop.hpp"

namespace korva::test {

// A grid of theta boundaries and phi boundaries (degrees), derived.
inline RunState sky_state(std::initializer_list<float> theta, std::initializer_list<float> phi) {
  RunState s;
  store_builtins(s);
  s.cigrid.ntheta = static_cast<std::int32_t>(theta.size()) - 1;
  s.cigrid.nphi = static_cast<std::int32_t>(phi.size());
  int k = 1;
  for (float t : theta) s.crgrid.thetabnd(k++) = t;
  k = 1;
  for (float p : phi) s.crgrid.phibnd(k++) = p;
  derive_sky_grid(s);
  return s;
}

// The standard test grid: a 5-degree cap, 10-degree bands to 85, one to 90,
// 24 sectors centred on multiples of 15 degrees.
inline RunState standard_sky() {
  return sky_state({0, 5, 15, 25, 35, 45, 55, 65, 75, 85, 90},
                   {7.5F,   22.5F,  37.5F,  52.5F,  67.5F,  82.5F,  97.5F,  112.5F,
                    127.5F, 142.5F, 157.5F, 172.5F, 187.5F, 202.5F, 217.5F, 232.5F,
                    247.5F, 262.5F, 277.5F, 292.5F, 307.5F, 322.5F, 337.5F, 352.5F});
}

// Plane irradiance of the sky radiance over the grid: sum of L mu dOmega.
inline double integrated_irradiance(const RunState& s, const Cqasky& sun) {
  const Csldang& f = s.derived.csldang;
  double e = sun.skyrad(1, 1) * f.mucen(1) * s.derived.ccdm.skyomega(1, 1);
  for (int i = 2; i <= s.cigrid.ntheta; ++i) {
    for (int j = 1; j <= s.cigrid.nphi; ++j) {
      e += static_cast<double>(sun.skyrad(i, j)) * f.mucen(i) * f.dmu(i) * f.dphi(j);
    }
  }
  return e;
}

}  // namespace korva::test
