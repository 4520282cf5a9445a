// The wind-roughened sea surface seen by the whole chain (launch, crossing,
// tally, sky, estimate): a plane irradiance sensor just below the surface under
// the Sun alone reads the irradiance above times the Sun beam's transmittance
// through the surface, from an independent quadrature over the slope law.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../optics/facet_quadrature.hpp"
#include "../optics/forward_surface.hpp"
#include "scene.hpp"
#include "sky/sky_radiance.hpp"

namespace korva {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// A cosine sensor 1 mm below the surface, looking up, in clear water (no
// scattering: a reflected ray goes down and is lost) under a cosine sky with
// no diffuse part and 1 W/(m^2 nm) above the surface; the grid's theta
// boundaries `bounds` when given.
RunState sun_alone_below(double wind, const std::vector<float>& bounds) {
  RunState s = test::scene();
  s.crsurf.windspeed = static_cast<float>(wind);
  if (!bounds.empty()) {
    s.cigrid.ntheta = static_cast<std::int32_t>(bounds.size()) - 1;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
      s.crgrid.thetabnd(static_cast<int>(i) + 1) = bounds[i];
    }
  }
  s.crdetect.isensor = 3;
  s.crdetect.FOVhalf = 90.0F;
  s.crdetect.thetaD = 180.0F;
  s.crdetect.zD = 0.001F;
  s.criop.a = 1.0e-6F;
  s.cisurf.iskymodel = 1;
  s.crsurf.Rsky = 0.0F;
  s.crsurf.Edtotl = 1.0F;
  s.crsurf.Ccos = 0.0F;
  return s;
}

// The estimate with the Sun at `zenith`, averaged over the first `azimuths`
// of the Sun azimuths 0, 15, 30, ... degrees, and its standard error.
std::pair<double, double> mean_over_azimuths(RunState& s, float zenith, int azimuths) {
  SkyRadiance sky(nullptr);
  Cqasky sun;
  std::string units;
  double mean = 0.0;
  QuadArray<float> mean_sky;  // the sky averaged over the azimuths
  for (int k = 0; k < azimuths; ++k) {
    sun.thetasun = zenith;
    sun.phisun = 15.0F * static_cast<float>(k);
    mean += sky.transwt(s, sun, SkyOutputs{}, units) / azimuths;
    for_each_quad(s.cigrid, [&](int i, int j) {
      mean_sky(i, j) += sun.skyrad(i, j) / static_cast<float>(azimuths);
    });
  }
  return {mean, s.results.spread.standard_error(mean_sky, estimate_scale(s))};
}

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
  RunState s = sun_alone_below(kWind, {});
  s.citype.nRays = 200000;
  test::derive(s);
  test::trace(s);
  struct Sun {
    float zenith;
    double lo, hi;  // its band of the grid [deg]
  };
  for (const Sun sun : {Sun{0.0F, 0.0, 5.0}, Sun{30.0F, 25.0, 35.0}, Sun{60.0F, 55.0, 65.0},
                        Sun{70.0F, 65.0, 75.0}}) {
    SCOPED_TRACE(testing::Message() << "Sun at " << sun.zenith << " degrees");
    const auto [mean, se] = mean_over_azimuths(s, sun.zenith, sun.zenith == 0.0F ? 1 : 24);
    EXPECT_NEAR(mean, band_transmittance(kWind, sun.lo, sun.hi), 4 * se) << "se " << se;
  }
}

// At low Suns waves hide waves. The forward model's share of a Sun beam that
// enters the water, averaged over the Sun's quad as the estimate spreads it
// (cosine weights over the band [lo, hi], every azimuth), against the
// backward estimate of plane irradiance just below the surface, in both
// stream modes, within their statistical errors.
TEST(RoughSurface, ForwardSunBeamsAgreeWithTheBackwardEstimateAtLowSuns) {
  struct Sun {
    float zenith;
    double lo, hi;  // its band of the grid [deg]
  };
  // Bands of 5 to 10 degrees about the Suns: wide enough to gather many
  // backward rays, and the forward beams are spread over the same bands.
  const std::vector<Sun> suns = {
      {40.0F, 35, 45}, {60.0F, 55, 65}, {70.0F, 65, 75}, {80.0F, 75, 82.5}, {85.0F, 82.5, 87.5}};
  const std::vector<float> bounds = {0, 10, 20, 35, 45, 55, 65, 75, 82.5F, 87.5F, 90};
  for (const double wind : {5.0, 10.0, 15.0}) {
    // The forward expectation for each Sun, with its standard error.
    test::ForwardSurface forward(wind, 2024);
    std::vector<double> expected, expected_se;
    std::mt19937_64 pick(7);
    std::uniform_real_distribution<double> u01;
    for (const Sun& sun : suns) {
      const double c1 = std::cos(sun.lo * kDeg), c2 = std::cos(sun.hi * kDeg);
      constexpr int kBeams = 6000;
      double sum = 0, sum2 = 0;
      for (int k = 0; k < kBeams; ++k) {
        // Cosine-weighted in the band: mu^2 uniform.
        const double mu = std::sqrt(c2 * c2 + u01(pick) * (c1 * c1 - c2 * c2));
        const double phi = 2 * std::numbers::pi * u01(pick);
        const double st = std::sqrt(1 - mu * mu);
        const double t = forward.beam({st * std::cos(phi), st * std::sin(phi), mu}).water;
        sum += t;
        sum2 += t * t;
      }
      expected.push_back(sum / kBeams);
      expected_se.push_back(std::sqrt((sum2 / kBeams - sum * sum / kBeams / kBeams) / kBeams));
    }
    for (const test::Mode mode : test::kEstimators) {
      RunState s = sun_alone_below(wind, bounds);
      s.citype.nRays = 300000;
      test::derive(s);
      test::trace(s, nullptr, nullptr, 20, mode);
      for (std::size_t k = 0; k < suns.size(); ++k) {
        SCOPED_TRACE(testing::Message() << test::name(mode) << ", wind " << wind << " m/s, Sun at "
                                        << suns[k].zenith << " degrees");
        const auto [mean, se] = mean_over_azimuths(s, suns[k].zenith, 24);
        EXPECT_NEAR(mean, expected[k], 4 * std::hypot(se, expected_se[k]))
            << "backward " << mean << " +- " << se << ", forward " << expected[k] << " +- "
            << expected_se[k];
      }
    }
  }
}

// The wind may blow from any side: turning it by 90 degrees turns the table
// of plane irradiance below the surface by 90 degrees in Sun azimuth, within
// the errors. A Sun near the horizon, where the up- and crosswind slopes
// differ most. (Plane irradiance varies little with the Sun's azimuth to the
// wind: the turned slope law itself is checked in Masking.TheWindTurnsTheSlopeLaw.)
TEST(RoughSurface, TurningTheWindTurnsTheTable) {
  const std::vector<float> bounds = {0, 10, 20, 30, 40, 50, 60, 70, 80, 84, 90};
  auto run = [&](float winddir, std::int32_t seed) {
    RunState s = sun_alone_below(15.0, bounds);
    s.crsurf.winddir = winddir;
    s.citype.nRays = 1000000;
    s.citype.iseed = seed;
    test::derive(s);
    test::trace(s, nullptr, nullptr, 20, test::Mode::kPerRay);
    // Estimate and standard error with the Sun at 87 degrees, each of the
    // 24 azimuths.
    std::vector<std::pair<double, double>> table;
    SkyRadiance sky(nullptr);
    Cqasky sun;
    std::string units;
    for (int a = 0; a < 24; ++a) {
      sun.thetasun = 87.0F;
      sun.phisun = 15.0F * static_cast<float>(a);
      const double e = sky.transwt(s, sun, SkyOutputs{}, units);
      table.emplace_back(e, s.results.spread.standard_error(sun.skyrad, estimate_scale(s)));
    }
    return table;
  };
  const auto along = run(0.0F, 101);
  const auto turned = run(90.0F, 202);
  double sum = 0.0, sum2 = 0.0;
  for (int a = 0; a < 24; ++a) {
    const auto& x = along[a];
    const auto& y = turned[(a + 6) % 24];  // 90 degrees on
    const double z = (y.first - x.first) / std::hypot(x.second, y.second);
    EXPECT_LT(std::fabs(z), 4.5) << "Sun azimuth " << 15 * a;
    sum += z;
    sum2 += z * z;
  }
  EXPECT_LT(std::fabs(sum / 24), 1.0);
  EXPECT_LT(sum2 / 24, 2.5);
}

}  // namespace
}  // namespace korva
