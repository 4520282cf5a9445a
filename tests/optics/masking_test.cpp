// Waves hiding waves at the sea surface: the crossings keep every bit of
// weight, and their first facet agrees with an independent quadrature of the
// microfacet model with Smith's masking function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "../trace/scene.hpp"
#include "facet_quadrature.hpp"
#include "forward_surface.hpp"
#include "optics/surface.hpp"
#include "trace/streams.hpp"

namespace korva {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

SurfaceOptics optics_for(RunState& s, double wind) {
  s = test::scene();
  s.crsurf.windspeed = static_cast<float>(wind);
  test::derive(s);
  return SurfaceOptics::from(s);
}

double tallied(const RunState& s, const Tally& t) {
  double sum = 0.0;
  for_each_quad(s.cigrid, [&](int i, int j) { sum += t.wsum(i, j); });
  return sum;
}

// A collimated beam on the surface alone, from the water (both stream modes'
// crossings) and from the air: what is tallied into the sky, what goes on in
// the water and what is reported lost add up to the beam, at every incidence
// and wind; every ray that goes on in the water points down.
TEST(Masking, CrossingsKeepEveryBitOfWeight) {
  constexpr int kRays = 4000;
  for (double wind : {0.0, 5.0, 10.0, 20.0}) {
    RunState s;
    const SurfaceOptics o = optics_for(s, wind);
    for (double deg : {0.0, 30.0, 60.0, 75.0, 85.0, 89.0}) {
      SCOPED_TRACE(testing::Message() << "wind " << wind << " m/s, incidence " << deg);
      const double st = std::sin(deg * kDeg);
      const double ct = std::cos(deg * kDeg);
      Tally angles, cosines, air, sun;
      double returned_angles = 0.0, returned_cosines = 0.0, entered = 0.0, sun_entered = 0.0;
      PerRayStreams streams(11);
      ReferenceStreams reference(12);
      for (int k = 0; k < kRays; ++k) {
        streams.start_ray(k);
        const double phi = 0.37 * k;
        // From the water, in angles and in cosines.
        Polar d{static_cast<float>(std::numbers::pi - deg * kDeg),
                static_cast<float>(std::fmod(phi, 2 * std::numbers::pi))};
        float w = 1.0F;
        cross_surface(o, reference, d, w, angles, [](const Crossing<Polar>&) {});
        if (w > 0.0F) {
          EXPECT_LE(d.theta, std::numbers::pi / 2 + 1e-6);
        }
        returned_angles += w;
        Vec3 u{st * std::cos(phi), st * std::sin(phi), -ct};
        w = 1.0F;
        cross_surface(o, streams, u, w, cosines, [](const Crossing<Vec3>&) {});
        if (w > 0.0F) {
          EXPECT_GE(u.z, 0.0);
        }
        returned_cosines += w;
        // From the air: a beam coming down onto the surface.
        WaterRay water;
        meet_from_air(o, streams, Vec3{st * std::cos(phi), st * std::sin(phi), ct}, 1.0F, water,
                      air, [&](const Vec3&, float m) {
                        air.wsum(1, 1) += m;  // the sky's share, wherever it goes
                      });
        entered += water.w;
        // The Sun's beam through every path (the point Sun's).
        const SunBeam beam =
            sun_through_waves(o, streams, Vec3{-st * std::cos(phi), -st * std::sin(phi), -ct}, sun);
        sun_entered += beam.direct + beam.water.w;
        if (beam.water.w > 0.0F) {
          EXPECT_GT(beam.water.u.z, 0.0);
        }
      }
      const double tol = 1e-5 * kRays;
      EXPECT_NEAR(
          tallied(s, angles) + returned_angles + angles.lost.anomalous + angles.lost.discarded,
          kRays, tol);
      EXPECT_NEAR(
          tallied(s, cosines) + returned_cosines + cosines.lost.anomalous + cosines.lost.discarded,
          kRays, tol);
      EXPECT_NEAR(air.wsum(1, 1) + entered + air.lost.discarded, kRays, tol);
      EXPECT_NEAR(tallied(s, sun) + sun_entered + sun.lost.discarded, kRays, tol);
      // Nothing is dropped but in the rarest cases.
      EXPECT_LT(
          angles.lost.discarded + cosines.lost.discarded + air.lost.discarded + sun.lost.discarded,
          1e-3 * kRays);
    }
  }
}

// Smith's Lambda for Gaussian slopes, written out here: for a direction at
// polar angle theta from the surface's normal (on the side it leaves to) and
// azimuth phi from the wind, with the slope variance along the azimuth
// s2 = su^2 cos^2 phi + sc^2 sin^2 phi and nu = cot(theta) / sqrt(2 s2).
double lambda_smith(double su, double sc, double theta, double phi) {
  const double s2 =
      su * su * std::cos(phi) * std::cos(phi) + sc * sc * std::sin(phi) * std::sin(phi);
  if (s2 == 0.0 || theta == 0.0) return 0.0;
  const double nu = 1.0 / (std::tan(theta) * std::sqrt(2.0 * s2));
  return (std::exp(-nu * nu) / (nu * std::sqrt(std::numbers::pi)) - std::erfc(nu)) / 2.0;
}

// The Sun's beam through the waves by every path, the crossings the point Sun
// follows from the air: the shares that end in the water and in the sky
// against the independent forward model's, within their statistical errors,
// for grazing Suns and high winds, where several facets matter most.
TEST(Masking, SunBeamsThroughTheWavesMatchTheForwardModel) {
  constexpr int kBeams = 20000;
  for (double wind : {5.0, 15.0}) {
    RunState s;
    const SurfaceOptics o = optics_for(s, wind);
    test::ForwardSurface forward(wind, 77);
    for (double deg : {60.0, 80.0, 85.0}) {
      SCOPED_TRACE(testing::Message() << "wind " << wind << " m/s, Sun at " << deg);
      const double st = std::sin(deg * kDeg), ct = std::cos(deg * kDeg);
      PerRayStreams streams(41);
      struct Sums {
        double x = 0, x2 = 0;
        void add(double v) { x += v, x2 += v * v; }
        double mean() const { return x / kBeams; }
        double se() const {
          return std::sqrt(std::max(x2 / kBeams - mean() * mean(), 0.0) / kBeams);
        }
      };
      Sums water, sky, f_water, f_sky;
      for (int k = 0; k < kBeams; ++k) {
        const double phi = 2 * std::numbers::pi * (k + 0.5) / kBeams;
        streams.start_ray(k);
        Tally up;
        const SunBeam beam =
            sun_through_waves(o, streams, Vec3{st * std::cos(phi), st * std::sin(phi), -ct}, up);
        water.add(beam.direct + beam.water.w);
        sky.add(tallied(s, up));
        const auto shares = forward.beam({-st * std::cos(phi), -st * std::sin(phi), ct});
        f_water.add(shares.water);
        f_sky.add(shares.sky);
      }
      EXPECT_NEAR(water.mean(), f_water.mean(), 4 * std::hypot(water.se(), f_water.se()));
      EXPECT_NEAR(sky.mean(), f_sky.mean(), 4 * std::hypot(sky.se(), f_sky.se()));
    }
  }
}

// The first facet of a ray from the water at `zenith` (azimuth phi from the
// wind), by quadrature over the slope law with each facet weighted by its
// area projected across the ray: T, the share transmitted into the air that
// no wave blocks, (1 - R) G1(t); and B, the share reflected down into the
// water that no wave hides and whose transmitted part was not blocked either,
// R G1(r) G1(t) (G1(t) = 1 under total internal reflection, 0 where the
// transmitted part is refracted down).
struct FirstFacet {
  double transmitted = 0.0, returned = 0.0;
};
FirstFacet first_facet(double wind, double zenith, double phi) {
  const double su = std::sqrt(0.00316 * wind);
  const double sc = std::sqrt(0.00192 * wind);
  const double n = static_cast<double>(1.34F);
  const double u[3] = {std::sin(zenith) * std::cos(phi), std::sin(zenith) * std::sin(phi),
                       -std::cos(zenith)};  // z down: the ray goes up
  constexpr double kStep = 0.02;
  double norm = 0.0;
  FirstFacet f;
  for (double g1 = -7 + kStep / 2; g1 < 7; g1 += kStep) {
    for (double g2 = -7 + kStep / 2; g2 < 7; g2 += kStep) {
      const double sx = su * g1, sy = sc * g2;
      const double len = std::sqrt(1 + sx * sx + sy * sy);
      const double N[3] = {sx / len, sy / len, -1 / len};
      const double c = u[0] * N[0] + u[1] * N[1] + u[2] * N[2];
      if (c <= 0) continue;
      const double weight = std::exp(-0.5 * (g1 * g1 + g2 * g2)) * c * len;
      norm += weight;
      const double ti = std::acos(std::min(c, 1.0));
      const double R = test::fresnel(ti, n);
      const auto leaves = [&](const double* d, bool into_air) {
        const double up = into_air ? -d[2] : d[2];
        if (up <= 0) return 0.0;
        return 1.0 /
               (1.0 + lambda_smith(su, sc, std::acos(std::min(up, 1.0)), std::atan2(d[1], d[0])));
      };
      double g_t = 1.0;
      if (R < 1.0) {
        const double cos_t = std::sqrt(1 - n * n * (1 - c * c));
        const double b = n * c - cos_t;
        const double t[3] = {n * u[0] - b * N[0], n * u[1] - b * N[1], n * u[2] - b * N[2]};
        // A part refracted down (on the steepest facets) always meets the
        // next wave: blocked, as leaves() gives for it.
        g_t = leaves(t, true);
        f.transmitted += weight * (1 - R) * g_t;
      }
      const double r[3] = {u[0] - 2 * c * N[0], u[1] - 2 * c * N[1], u[2] - 2 * c * N[2]};
      f.returned += weight * R * leaves(r, false) * g_t;
    }
  }
  f.transmitted /= norm;
  f.returned /= norm;
  return f;
}

TEST(Masking, FirstFacetMatchesTheQuadratureWithSmithMasking) {
  constexpr int kRays = 40000;
  for (double wind : {5.0, 15.0}) {
    RunState s;
    const SurfaceOptics o = optics_for(s, wind);
    for (double deg : {0.0, 40.0, 60.0, 75.0, 85.0}) {
      for (double phi_deg : {0.0, 60.0}) {
        SCOPED_TRACE(testing::Message() << "wind " << wind << " m/s, " << deg
                                        << " degrees from up, azimuth " << phi_deg);
        const double zen = deg * kDeg, phi = phi_deg * kDeg;
        PerRayStreams streams(31);
        double t = 0, t2 = 0, b = 0, b2 = 0;
        for (int k = 0; k < kRays; ++k) {
          streams.start_ray(k);
          Vec3 u{std::sin(zen) * std::cos(phi), std::sin(zen) * std::sin(phi), -std::cos(zen)};
          float w = 1.0F;
          Tally tally;
          bool first = true;
          double tk = 0, bk = 0;
          cross_surface(o, streams, u, w, tally, [&](const Crossing<Vec3>& c) {
            if (!first) return;
            first = false;
            if (c.transmission == Transmission::kTallied) tk = c.transmitted_weight;
            if (c.transmission != Transmission::kBlocked && !c.meets_again) {
              bk = w;  // the reflected part, back in the water at once
            }
          });
          t += tk, t2 += tk * tk, b += bk, b2 += bk * bk;
        }
        const auto se = [&](double sum, double sum2) {
          const double m = sum / kRays;
          return std::sqrt(std::max(sum2 / kRays - m * m, 0.0) / kRays);
        };
        const FirstFacet q = first_facet(wind, zen, phi);
        EXPECT_NEAR(t / kRays, q.transmitted, 4 * se(t, t2) + 2e-4);
        EXPECT_NEAR(b / kRays, q.returned, 4 * se(b, b2) + 2e-4);
      }
    }
  }
}

// The wind blowing toward the azimuth winddir turns the slope law: the
// facets a vertical ray meets (all of them, by area) have the slope variance
// su^2 cos^2 + sc^2 sin^2 of the angle to the wind along x, the rest along y;
// and the variance along a direction, which sets the masking, turns with it.
TEST(Masking, TheWindTurnsTheSlopeLaw) {
  constexpr int kFacets = 200000;
  for (float dir : {0.0F, 30.0F, 90.0F, 200.0F}) {
    SCOPED_TRACE(testing::Message() << "wind toward " << dir << " degrees");
    RunState s = test::scene();
    s.crsurf.windspeed = 12.0F;
    s.crsurf.winddir = dir;
    test::derive(s);
    const SurfaceOptics o = SurfaceOptics::from(s);
    const double su2 = 0.00316 * 12, sc2 = 0.00192 * 12;
    const double a = dir * kDeg;
    const double want_x = su2 * std::cos(a) * std::cos(a) + sc2 * std::sin(a) * std::sin(a);
    const double want_y = su2 + sc2 - want_x;
    PerRayStreams streams(5);
    streams.start_ray(1);
    double xx = 0, yy = 0;
    for (int k = 0; k < kFacets; ++k) {
      const FacetDeviates f = draw_facet(o, streams, static_cast<float>(std::numbers::pi), 0.0F);
      double sx = 0, sy = 0;
      o.slopes(f.g1, f.g2, sx, sy);
      xx += sx * sx;
      yy += sy * sy;
    }
    // The variance of a sample variance of normal deviates: 2 var^2 / N.
    EXPECT_NEAR(xx / kFacets, want_x, 5 * want_x * std::sqrt(2.0 / kFacets));
    EXPECT_NEAR(yy / kFacets, want_y, 5 * want_y * std::sqrt(2.0 / kFacets));
    // Along the wind the slopes spread most: su^2 per unit length.
    EXPECT_NEAR(o.spread2(std::cos(a), std::sin(a)), su2, 1e-6);
    EXPECT_NEAR(o.spread2(-std::sin(a), std::cos(a)), sc2, 1e-6);
  }
}

}  // namespace
}  // namespace korva
