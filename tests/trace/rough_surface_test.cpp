// The wind-roughened sea surface seen by the whole chain (launch, crossing,
// tally, sky, estimate): a plane irradiance sensor just below the surface under
// the Sun alone reads the irradiance above times the Sun beam's transmittance
// through the surface, from an independent quadrature over the slope law.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "../optics/facet_quadrature.hpp"
#include "scene.hpp"
#include "sky/sky_radiance.hpp"

namespace korva {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// The transmittance averaged over a quad as the estimate spreads the Sun over
// it: plane-irradiance (cosine) weights over the band [lo, hi] of zenith
// angles [deg], azimuths over the whole circle (the estimates are averaged
// over all 24 sectors).
double band_transmittance(double wind, double lo, double hi) {
  const double c1 = std::cos(lo * kDeg);
  const double c2 = std::cos(hi * kDeg);
  constexpr int kMu = 4;
  constexpr int kPhi = 12;
  double sum = 0.0;
  double norm = 0.0;
  for (int i = 0; i < kMu; ++i) {
    const double mu = c1 - (c1 - c2) * (i + 0.5) / kMu;
    for (int k = 0; k < kPhi; ++k) {
      const double phi = 2 * std::numbers::pi * (k + 0.5) / kPhi;
      sum += mu * test::facet_transmittance(wind, std::acos(mu), phi, true, 0.05);
      norm += mu;
    }
  }
  return sum / norm;
}

// Backward rays from a cosine sensor 1 mm below the surface in clear water
// (no scattering: a reflected ray goes down and is lost) under a cosine sky
// with no diffuse part and 1 W/(m^2 nm) above the surface. Up to a Sun zenith
// of 70 degrees the facets a ray from the Sun and one from the water meet have
// the same weights (no facet is hidden behind another at these angles), so
// the estimate is the Sun beam's transmittance.
TEST(RoughSurface, PlaneIrradianceBelowIsTheSunBeamsTransmittance) {
  constexpr double kWind = 5.0;
  RunState s = test::scene();
  s.crsurf.windspeed = static_cast<float>(kWind);
  s.crdetect.isensor = 3;
  s.crdetect.FOVhalf = 90.0F;
  s.crdetect.thetaD = 180.0F;
  s.crdetect.zD = 0.001F;
  s.criop.a = 1.0e-6F;
  s.cisurf.iskymodel = 1;
  s.crsurf.Rsky = 0.0F;
  s.crsurf.Edtotl = 1.0F;
  s.crsurf.Ccos = 0.0F;
  s.citype.nRays = 200000;
  test::derive(s);
  test::trace(s);
  SkyRadiance sky(nullptr);
  std::string units;
  struct Sun {
    float zenith;
    double lo, hi;  // its band of the grid [deg]
  };
  for (const Sun sun : {Sun{0.0F, 0.0, 5.0}, Sun{30.0F, 25.0, 35.0}, Sun{60.0F, 55.0, 65.0},
                        Sun{70.0F, 65.0, 75.0}}) {
    SCOPED_TRACE(testing::Message() << "Sun at " << sun.zenith << " degrees");
    const int azimuths = sun.zenith == 0.0F ? 1 : 24;
    double mean = 0.0;
    QuadArray<float> mean_sky;  // the sky averaged over the azimuths
    for (int k = 0; k < azimuths; ++k) {
      s.crsurf.thetasun = sun.zenith;
      s.crsurf.phisun = 15.0F * static_cast<float>(k);
      mean += sky.transwt(s, SkyOutputs{}, units) / azimuths;
      for_each_quad(s.cigrid, [&](int i, int j) {
        mean_sky(i, j) += s.cqasky.skyrad(i, j) / static_cast<float>(azimuths);
      });
    }
    const double se = s.spread.standard_error(mean_sky, estimate_scale(s));
    EXPECT_NEAR(mean, band_transmittance(kWind, sun.lo, sun.hi), 4 * se) << "se " << se;
  }
}

}  // namespace
}  // namespace korva
