#include "optics/surface.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "../trace/scene.hpp"

namespace korva {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// Fresnel reflectance of unpolarized light, written out from the textbook
// formulas in double precision.
double fresnel(double thetai, double n) {
  const double thetat = std::asin(n * std::sin(thetai));
  const double rs = std::sin(thetai - thetat) / std::sin(thetai + thetat);
  const double rp = std::tan(thetai - thetat) / std::tan(thetai + thetat);
  return 0.5 * (rs * rs + rp * rp);
}

class FlatSurface : public ::testing::Test {
 protected:
  void SetUp() override {
    s_ = test::scene();
    test::derive(s_);
    optics_ = SurfaceOptics::from(s_);  // wind 0: a flat facet whatever the deviates
  }
  RunState s_;
  SurfaceOptics optics_;
  SkyTally tally_;
};

TEST_F(FlatSurface, RefractsAndReflectsAnObliqueRay) {
  float theta = static_cast<float>(150 * kDeg);
  float phi = static_cast<float>(30 * kDeg);
  float w = 1.0F;
  const Crossing c = surface(optics_, 0.7F, -1.3F, theta, phi, w, tally_);
  const double R = fresnel(30 * kDeg, 1.34);
  EXPECT_NEAR(c.reflectance, R, 1e-6);
  EXPECT_NEAR(w, R, 1e-6);
  EXPECT_NEAR(theta, 30 * kDeg, 1e-5);
  EXPECT_NEAR(phi, 30 * kDeg, 1e-5);
  // Snell: the sky zenith angle of the transmitted ray is asin(0.67).
  EXPECT_NEAR(std::numbers::pi - c.thetap, std::asin(0.67), 1e-5);
  EXPECT_NEAR(c.phip, 30 * kDeg, 1e-5);
  // 42.07 degrees lies in band 5 (35-45); azimuth 30 in sector 3 (22.5-37.5).
  EXPECT_EQ(tally_.nsum(5, 3), 1);
  EXPECT_NEAR(tally_.wsum(5, 3), 1.0 - R, 1e-6);
  EXPECT_EQ(tally_.ntir, 0);
}

TEST_F(FlatSurface, NormalIncidenceGoesStraightUpAndBack) {
  float theta = static_cast<float>(std::numbers::pi);
  float phi = 0.0F;
  float w = 0.5F;
  const Crossing c = surface(optics_, 0.0F, 0.0F, theta, phi, w, tally_);
  const double R = std::pow((1.34 - 1.0) / (1.34 + 1.0), 2);  // 0.0211
  EXPECT_NEAR(c.reflectance, R, 1e-6);
  EXPECT_NEAR(R, 0.0211, 1e-4);
  EXPECT_NEAR(theta, 0.0, 1e-3);  // straight down again
  EXPECT_NEAR(w, 0.5 * R, 1e-7);
  EXPECT_EQ(tally_.nsum(1, 1), 1);  // the cap
  EXPECT_NEAR(tally_.wsum(1, 1), 0.5 * (1 - R), 1e-6);
}

TEST_F(FlatSurface, BeyondTheCriticalAngleNothingLeaves) {
  const double critical = std::asin(1 / 1.34);
  float theta = static_cast<float>(std::numbers::pi - critical - 0.01);
  float phi = 1.0F;
  float w = 0.8F;
  const Crossing c = surface(optics_, 0.0F, 0.0F, theta, phi, w, tally_);
  EXPECT_EQ(c.transmission, Crossing::Transmission::kTotalInternalReflection);
  EXPECT_EQ(tally_.ntir, 1);
  EXPECT_EQ(w, 0.8F);
  EXPECT_NEAR(theta, critical + 0.01, 1e-5);
  EXPECT_EQ(tally_.nsum(1, 1), 0);

  // Just inside the critical angle the ray is transmitted.
  theta = static_cast<float>(std::numbers::pi - critical + 0.001);
  surface(optics_, 0.0F, 0.0F, theta, phi, w, tally_);
  EXPECT_EQ(tally_.ntir, 1);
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
  SkyTally tally;
  // Grazing rays on steep facets: every tally lands inside the grid.
  for (float g1 : {-4.0F, -1.0F, 0.0F, 2.5F, 4.0F}) {
    for (float g2 : {-4.0F, 0.0F, 3.0F}) {
      for (double deg : {91.0, 120.0, 179.0}) {
        float theta = static_cast<float>(deg * kDeg);
        float phi = 2.0F;
        float w = 1.0F;
        surface(o, g1, g2, theta, phi, w, tally);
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

}  // namespace
}  // namespace korva
