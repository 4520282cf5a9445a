#include "optics/surface.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "../trace/scene.hpp"
#include "facet_quadrature.hpp"
#include "trace/streams.hpp"

namespace korva {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

using test::fresnel;

class FlatSurface : public ::testing::Test {
 protected:
  void SetUp() override {
    s_ = test::scene();
    test::derive(s_);
    optics_ = SurfaceOptics::from(s_);  // wind 0: a flat facet whatever the deviates
  }
  // The whole meeting of a ray with the level sea: one facet, crossed once.
  Crossing<Polar> cross_once(Polar& d, float& w) {
    int crossings = 0;
    Crossing<Polar> seen;
    cross_surface(optics_, streams_, d, w, tally_, [&](const Crossing<Polar>& c) {
      ++crossings;
      seen = c;
    });
    EXPECT_EQ(crossings, 1);
    return seen;
  }
  RunState s_;
  SurfaceOptics optics_;
  Tally tally_;
  ReferenceStreams streams_{5};
};

TEST_F(FlatSurface, RefractsAndReflectsAnObliqueRay) {
  Polar d{static_cast<float>(150 * kDeg), static_cast<float>(30 * kDeg)};
  float w = 1.0F;
  const Crossing<Polar> c = cross_once(d, w);
  const double R = fresnel(30 * kDeg, 1.34);
  EXPECT_NEAR(w, R, 1e-6);
  EXPECT_NEAR(d.theta, 30 * kDeg, 1e-5);
  EXPECT_NEAR(d.phi, 30 * kDeg, 1e-5);
  // Snell: the sky zenith angle of the transmitted ray is asin(0.67).
  EXPECT_NEAR(std::numbers::pi - c.transmitted.theta, std::asin(0.67), 1e-5);
  EXPECT_NEAR(c.transmitted.phi, 30 * kDeg, 1e-5);
  EXPECT_NEAR(c.transmitted_weight, 1.0 - R, 1e-6);
  // 42.07 degrees lies in band 5 (35-45); azimuth 30 in sector 3 (22.5-37.5).
  EXPECT_EQ(tally_.nsum(5, 3), 1);
  EXPECT_NEAR(tally_.wsum(5, 3), 1.0 - R, 1e-6);
  EXPECT_EQ(tally_.ntir, 0);
}

TEST_F(FlatSurface, NormalIncidenceGoesStraightUpAndBack) {
  Polar d{static_cast<float>(std::numbers::pi), 0.0F};
  float w = 0.5F;
  cross_once(d, w);
  const double R = std::pow((1.34 - 1.0) / (1.34 + 1.0), 2);  // 0.0211
  EXPECT_NEAR(R, 0.0211, 1e-4);
  EXPECT_NEAR(d.theta, 0.0, 1e-3);  // straight down again
  EXPECT_NEAR(w, 0.5 * R, 1e-7);
  EXPECT_EQ(tally_.nsum(1, 1), 1);  // the cap
  EXPECT_NEAR(tally_.wsum(1, 1), 0.5 * (1 - R), 1e-6);
}

TEST_F(FlatSurface, BeyondTheCriticalAngleNothingLeaves) {
  const double critical = std::asin(1 / 1.34);
  Polar d{static_cast<float>(std::numbers::pi - critical - 0.01), 1.0F};
  float w = 0.8F;
  const Crossing<Polar> c = cross_once(d, w);
  EXPECT_EQ(c.transmission, Transmission::kTotalInternalReflection);
  EXPECT_EQ(tally_.ntir, 1);
  EXPECT_EQ(w, 0.8F);
  EXPECT_NEAR(d.theta, critical + 0.01, 1e-5);
  EXPECT_EQ(tally_.nsum(1, 1), 0);

  // Just inside the critical angle the ray is transmitted.
  d.theta = static_cast<float>(std::numbers::pi - critical + 0.001);
  EXPECT_EQ(cross_once(d, w).transmission, Transmission::kTallied);
  EXPECT_EQ(tally_.ntir, 1);
}

// The crossing worked in direction cosines (the per-ray mode's) against the
// textbook Fresnel formula and the crossing worked in angles (the reference
// mode's): the same split of the weight, the same quad, the same reflection,
// from normal incidence to beyond the critical angle (48.27 degrees).
TEST_F(FlatSurface, CosineCrossingSplitsAsTheAngleCrossingAndFresnel) {
  PerRayStreams streams(7);
  for (double deg : {0.0, 10.0, 30.0, 45.0, 48.0, 48.5, 60.0}) {
    for (double az : {30.0, 200.0}) {
      SCOPED_TRACE(testing::Message() << deg << " degrees from up, azimuth " << az);
      const double up = deg * kDeg;
      Vec3 u{std::sin(up) * std::cos(az * kDeg), std::sin(up) * std::sin(az * kDeg), -std::cos(up)};
      float w = 1.0F;
      Tally cosines;
      int crossings = 0;
      Crossing<Vec3> seen;
      cross_surface(optics_, streams, u, w, cosines, [&](const Crossing<Vec3>& c) {
        ++crossings;
        seen = c;
      });
      const double R = fresnel(up, 1.34);
      EXPECT_EQ(crossings, 1);
      EXPECT_NEAR(w, R, 1e-6);
      EXPECT_NEAR(u.z, std::cos(up), 1e-9);  // mirrored about the level surface
      EXPECT_NEAR(std::hypot(u.x, u.y), std::sin(up), 1e-9);
      if (R < 1.0) {
        EXPECT_NEAR(seen.transmitted_weight, 1.0 - R, 1e-6);
        // Snell (with the index as the run holds it): the sky zenith angle.
        const double n = optics_.nwater;
        EXPECT_NEAR(std::acos(-seen.transmitted.z), std::asin(std::min(n * std::sin(up), 1.0)),
                    1e-9);
      } else {
        EXPECT_EQ(seen.transmission, Transmission::kTotalInternalReflection);
      }

      Polar d{static_cast<float>(std::numbers::pi - up), static_cast<float>(az * kDeg)};
      float wa = 1.0F;
      Tally angles;
      ReferenceStreams reference(8);
      cross_surface(optics_, reference, d, wa, angles, [](const Crossing<Polar>&) {});
      // The angle crossing works in 32-bit angles: near the critical angle,
      // where R is steep, it agrees to a few 1e-6.
      constexpr double kFloat = 2e-5;
      EXPECT_NEAR(w, wa, kFloat);
      EXPECT_EQ(cosines.ntir, angles.ntir);
      EXPECT_EQ(cosines.nsum, angles.nsum);
      for (int i = 1; i <= s_.cigrid.ntheta; ++i) {
        for (int j = 1; j <= s_.cigrid.nphi; ++j) {
          EXPECT_NEAR(cosines.wsum(i, j), angles.wsum(i, j), kFloat) << i << ' ' << j;
        }
      }
    }
  }
}

TEST(Reflf, MatchesFresnelAndItsNormalIncidenceLimit) {
  for (double deg : {5.0, 20.0, 30.0, 40.0, 48.0}) {
    const double ti = deg * kDeg;
    const double tt = std::asin(1.34 * std::sin(ti));
    EXPECT_NEAR(reflf(static_cast<float>(ti), static_cast<float>(tt), 1.34F), fresnel(ti, 1.34),
                2e-5)
        << deg;
  }
  EXPECT_NEAR(reflf(0.0F, 0.0F, 1.34F), std::pow(0.34 / 2.34, 2), 1e-7);
}

TEST(Surface, RoughFacetsFollowTheWindAndNeverLeaveTheGrid) {
  RunState s = test::scene();
  s.crsurf.windspeed = 15.0F;
  test::derive(s);
  const SurfaceOptics o = SurfaceOptics::from(s);
  EXPECT_NEAR(o.su, std::sqrt(0.00316 * 15), 1e-7);
  EXPECT_NEAR(o.sc, std::sqrt(0.00192 * 15), 1e-7);
  Tally tally;
  // Grazing rays on steep facets: every tally lands inside the grid.
  for (float g1 : {-4.0F, -1.0F, 0.0F, 2.5F, 4.0F}) {
    for (float g2 : {-4.0F, 0.0F, 3.0F}) {
      for (double deg : {91.0, 120.0, 179.0}) {
        Polar d{static_cast<float>(deg * kDeg), 2.0F};
        float w = 1.0F;
        const FacetSplit<Polar> f = surface(o, g1, g2, d, w);
        // What the crossing tallies of a part that escapes.
        if (f.tir) {
          ++tally.ntir;
        } else if (SurfaceWay<Polar>::refracted_down(o, f.transmitted)) {
          ++tally.nanomal;
        } else {
          tally_angles(o, f.transmitted.theta, f.transmitted.phi, f.transmitted_weight, tally);
        }
        EXPECT_GE(w, 0.0F);
        EXPECT_LE(w, 1.0F);
      }
    }
  }
  long inside = 0;
  for (int i = 1; i <= 30; ++i) {
    for (int j = 1; j <= 30; ++j) {
      if (i <= s.cigrid.ntheta && j <= s.cigrid.nphi) {
        inside += tally.nsum(i, j);
      } else {
        EXPECT_EQ(tally.nsum(i, j), 0) << i << " " << j;
      }
    }
  }
  EXPECT_EQ(inside + tally.ntir + tally.nanomal, 5 * 3 * 3);
}

// One crossing, from the tracer's own facet draw and crossing, averaged over
// many rays: the transmitted share matches the quadrature within four
// standard errors, for rays from straight up to beyond the critical angle and
// winds from light to strong; no facet is ever met from behind.
TEST(Surface, TransmittanceOfOneCrossingMatchesTheProjectedAreaQuadrature) {
  const double phi = 30 * kDeg;  // between upwind and crosswind
  for (double wind : {2.0, 5.0, 10.0, 15.0}) {
    RunState s = test::scene();
    s.crsurf.windspeed = static_cast<float>(wind);
    test::derive(s);
    const SurfaceOptics o = SurfaceOptics::from(s);
    PerRayStreams streams(4242);
    for (double deg : {0.0, 20.0, 40.0, 47.0, 50.0, 60.0, 75.0, 85.0}) {
      SCOPED_TRACE(testing::Message() << "wind " << wind << " m/s, " << deg << " degrees");
      constexpr int kRays = 20000;
      double sum = 0.0;
      double sum2 = 0.0;
      int behind = 0;
      for (int k = 0; k < kRays; ++k) {
        streams.start_ray(k);
        Polar d{static_cast<float>(std::numbers::pi - deg * kDeg), static_cast<float>(phi)};
        float w = 1.0F;
        const FacetSplit<Polar> c = SurfaceWay<Polar>::split(o, streams, d, w);
        behind += c.cos_incidence <= 0.0;
        sum += c.transmitted_weight;
        sum2 += c.transmitted_weight * c.transmitted_weight;
        EXPECT_NEAR(c.transmitted_weight + w, 1.0, 1e-6);  // R + T = 1 at every facet
      }
      const double mean = sum / kRays;
      const double se = std::sqrt(std::max(sum2 / kRays - mean * mean, 0.0) / kRays);
      EXPECT_EQ(behind, 0);
      EXPECT_NEAR(mean, test::facet_transmittance(wind, deg * kDeg, phi, false), 4 * se + 1e-4);
    }
  }
}

// A whole meeting with the surface, re-crossings included, loses no weight
// beyond what it reports: tallied + returned to the water + lost = launched.
// Grazing rays under a strong wind reflect upward often enough to need
// re-crossings, and every ray returned to the water goes down.
TEST(Surface, CrossingsConserveWeightAndReturnRaysDownward) {
  RunState s = test::scene();
  s.crsurf.windspeed = 15.0F;
  test::derive(s);
  const SurfaceOptics o = SurfaceOptics::from(s);
  ReferenceStreams streams(99);
  Tally tally;
  double returned = 0.0;
  int crossings = 0;
  constexpr int kRays = 20000;
  for (int k = 0; k < kRays; ++k) {
    Polar d{static_cast<float>((180.0 - 80.0 * (k % 9) / 8.0 - 5.0) * kDeg),  // 5..85 from up
            static_cast<float>(0.7 * k)};
    float w = 1.0F;
    cross_surface(o, streams, d, w, tally, [&](const Crossing<Polar>&) { ++crossings; });
    if (w > 0.0F) {
      EXPECT_LE(d.theta, std::numbers::pi / 2 + 1e-6);
    }
    returned += w;
  }
  double tallied = 0.0;
  for (int i = 1; i <= s.cigrid.ntheta; ++i) {
    for (int j = 1; j <= s.cigrid.nphi; ++j) tallied += tally.wsum(i, j);
  }
  EXPECT_GT(crossings, kRays + 50);  // some rays crossed again
  EXPECT_NEAR(tallied + returned + tally.lost.anomalous + tally.lost.discarded, kRays,
              1e-3 * kRays);
  EXPECT_LT(tally.lost.discarded, 1e-3 * kRays);
}

// The facet law's seen area against a direct quadrature of the slope law:
// the facets' area facing a ray along u, projected across it, per unit of
// mean surface, is the slope law's mean of max(0, mu + ux sx + uy sy) (the
// normal (sx, sy, -1) unnormalised), which Smith's Lambda makes mu (1 +
// Lambda). Winds along x and turned, rays from straight up to near grazing.
TEST(FacetLaw, SeenAreaIsTheProjectedAreaOfTheFacetsFacingTheRay) {
  for (float dir : {0.0F, 30.0F}) {
    for (double wind : {5.0, 15.0}) {
      RunState s = test::scene();
      s.crsurf.windspeed = static_cast<float>(wind);
      s.crsurf.winddir = dir;
      test::derive(s);
      const SurfaceOptics o = SurfaceOptics::from(s);
      const double su = std::sqrt(0.00316 * wind), sc = std::sqrt(0.00192 * wind);
      const double cw = std::cos(dir * kDeg), sw = std::sin(dir * kDeg);
      for (double deg : {0.0, 40.0, 70.0, 85.0, 89.0}) {
        for (double az : {0.0, 75.0, 200.0}) {
          SCOPED_TRACE(testing::Message() << "wind " << wind << " toward " << dir << ", " << deg
                                          << " degrees from up, azimuth " << az);
          const Vec3 u{std::sin(deg * kDeg) * std::cos(az * kDeg),
                       std::sin(deg * kDeg) * std::sin(az * kDeg), -std::cos(deg * kDeg)};
          constexpr double kStep = 0.02;
          double weights = 0.0;
          double seen = 0.0;
          for (double g1 = -7 + kStep / 2; g1 < 7; g1 += kStep) {
            for (double g2 = -7 + kStep / 2; g2 < 7; g2 += kStep) {
              const double up = su * g1, across = sc * g2;  // along and across the wind
              const double sx = cw * up - sw * across, sy = sw * up + cw * across;
              const double weight = std::exp(-0.5 * (g1 * g1 + g2 * g2));
              weights += weight;
              seen += weight * std::max(0.0, -u.z + u.x * sx + u.y * sy);
            }
          }
          EXPECT_NEAR(seen_area(o, u), seen / weights, 2e-5);
        }
      }
    }
  }
}

// Refraction toward a given sky direction is the crossing into the air run
// backward: for a water direction u that a facet lets through into the air
// along t, the facet refracts toward t the same u (light paths reverse),
// with the same Fresnel reflectance and Snell's law between the cosines.
TEST(FacetLaw, RefractionTowardASkyDirectionReversesTheCrossingIntoTheAir) {
  RunState s = test::scene();
  s.crsurf.windspeed = 12.0F;
  test::derive(s);
  const SurfaceOptics o = SurfaceOptics::from(s);
  const double n = o.nwater;
  PerRayStreams streams(17);
  streams.start_ray(1);
  int passed = 0;
  for (int k = 0; k < 2000; ++k) {
    const double mu = 0.05 + 0.95 * streams.uniform();  // up toward the surface
    const double phi = 2.0 * std::numbers::pi * streams.uniform();
    const double st = std::sqrt(1.0 - mu * mu);
    const Vec3 u{st * std::cos(phi), st * std::sin(phi), -mu};
    const Vec3 h = draw_normal(o, streams);
    const IntoAir e = into_air(o, u, h);
    if (!e.passes) continue;
    ++passed;
    const double t_len = std::sqrt(e.t.x * e.t.x + e.t.y * e.t.y + e.t.z * e.t.z);
    EXPECT_NEAR(t_len, 1.0, 1e-12);
    const IntoWater back = into_water(o, e.t, h);
    EXPECT_NEAR(back.u.x, u.x, 1e-12);
    EXPECT_NEAR(back.u.y, u.y, 1e-12);
    EXPECT_NEAR(back.u.z, u.z, 1e-12);
    EXPECT_NEAR(back.R, e.R, 1e-12);
    EXPECT_NEAR(back.cos_w, e.c, 1e-12);
    EXPECT_NEAR(back.cos_a, e.cos_t, 1e-12);
    // Snell: sin(air) = n sin(water), each to the facet's normal.
    EXPECT_NEAR(std::sqrt(1.0 - back.cos_a * back.cos_a),
                n * std::sqrt(1.0 - back.cos_w * back.cos_w), 1e-9);
  }
  EXPECT_GT(passed, 500);
}

}  // namespace
}  // namespace korva
