// A run state set up as the driver leaves it before tracing, for tests.
#pragma once

#include "run/driver.hpp"
#include "run/skygrid.hpp"
#include "run/state.hpp"

namespace korva::test {

// Open water far from the reef, a flat sea, a 10-band grid with a 5-degree
// polar cap and 24 sectors; callers change what their case needs and then call
// derive().
inline RunState scene() {
  RunState s;
  store_builtins(s);
  s.ccoral = Ccoral{0, 0, 0, /*z2deep=*/100.0F, /*ztop=*/50.0F, 0.1F, 0.15F};
  s.crdetect.xD = 1.0e7F;
  s.crdetect.zD = 5.0F;
  s.crdetect.thetaD = 180.0F;  // looking straight up
  s.crdetect.isensor = 1;
  s.crdetect.FOVhalf = 1.0F;
  s.criop.a = 0.1F;
  s.criop.b = 0.0F;
  s.citype.iphase = 0;
  s.citype.nRays = 20000;
  s.citype.iseed = 12345;
  s.crtemp.epsRaywt = 1.0e-6F;
  s.crtemp.maxhours = 10.0F;
  s.cigrid = {10, 24};
  const float theta[] = {0, 5, 15, 25, 35, 45, 55, 65, 75, 85, 90};
  for (int k = 1; k <= 11; ++k) s.crgrid.thetabnd(k) = theta[k - 1];
  for (int k = 1; k <= 24; ++k) s.crgrid.phibnd(k) = 15.0F * static_cast<float>(k) - 7.5F;
  return s;
}

inline void derive(RunState& s) {
  derive_sky_grid(s);
  derive_optics(s);
}

// Transmitted weight summed over the grid (the cap once), per ray started.
inline double total_weight(const RunState& s) {
  double w = s.crweight.wsum(1, 1);
  for (int i = 2; i <= s.cigrid.ntheta; ++i) {
    for (int j = 1; j <= s.cigrid.nphi; ++j) w += s.crweight.wsum(i, j);
  }
  return w;
}

inline long total_count(const RunState& s) {
  long n = s.ciweight.nsum(1, 1);
  for (int i = 2; i <= s.cigrid.ntheta; ++i) {
    for (int j = 1; j <= s.cigrid.nphi; ++j) n += s.ciweight.nsum(i, j);
  }
  return n;
}

}  // namespace korva::test
