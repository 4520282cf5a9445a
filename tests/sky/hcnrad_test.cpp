/*
 * Checks the normalized sky radiance against the model's closed forms at cloud cover 0 and 100,
 * then the handling of a Sun on the horizon. The solar zenith angle goes in by reference and may
 * be changed by the call, so the tests look at it afterwards as well as at the radiance.
 */
#include "sky/hcnrad.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "sky_test_support.hpp"

namespace korva {
namespace {

TEST(Hcnrad, ClearAndOvercastLimits) {
  RunState s = test::standard_sky();
  const float thetas = 0.5F;
  // Toward the Sun itself (psi = 0) in a clear sky: the circumsolar maximum.
  s.crsurf.cloudcover = 0.0F;
  HarrisonCoombes clear;
  float ts = thetas;
  const double cz = std::cos(thetas);
  // With psi = 0 the exponential and cosine terms in psi become 1, leaving only constants and cz =
  // cos(0.5) = 0.878.
  const double expected =
      (1.63 + 53.7 + 2.04 * cz) * (1 - std::exp(-0.19 / cz)) * (1 - std::exp(-0.53 / cz));
  EXPECT_NEAR(clear.hcnrad(s, ts, 1.0F, thetas, 1.0F, nullptr), expected, 1e-4 * expected);
  EXPECT_EQ(ts, thetas);

  // A full overcast depends on the Sun only through its zenith angle and psi.
  s.crsurf.cloudcover = 100.0F;
  HarrisonCoombes overcast;
  const double c = std::cos(1.0);
  // Spherical law of cosines for the angle between Sun and view direction: 0.474 - 0.168 = 0.306,
  // so psi is about 1.26 rad.
  const double psi = std::acos(cz * c + std::sin(thetas) * std::sin(1.0) * std::cos(0.0 - 2.0));
  EXPECT_NEAR(overcast.hcnrad(s, ts, 0.0F, 1.0F, 2.0F, nullptr),
              0.45 + 0.12 * thetas + 0.43 * c + 0.72 * std::exp(-1.88 * psi), 1e-5);
}

TEST(Hcnrad, SunsetSunIsRaisedOnceTo89Degrees) {
  RunState s = test::standard_sky();
  // Cover is in percent: 13 becomes 0.13 and prints as 0.1.
  s.crsurf.cloudcover = 13.0F;
  HarrisonCoombes hc;
  std::ostringstream printout;
  float thetas = static_cast<float>(std::numbers::pi / 2);
  const float r = hc.hcnrad(s, thetas, 0.0F, 0.3F, 0.0F, &printout);
  EXPECT_NEAR(thetas * 180 / std::numbers::pi, 89.0, 1e-4);
  EXPECT_TRUE(std::isfinite(r));
  EXPECT_EQ(printout.str(),
            "\n Normalized sky radiances are computed using sky model \"HCNRAD\" (Harrison and "
            "Coombes Normalized RADiances)\n\n"
            "    The cloud fraction is cloud =  0.1 (0 for a clear sky to 1 for a heavy overcast)\n"
            "\n    The Harrison and Coombes sky radiance model cannot be evaluated at sunset.\n"
            "    The solar zenith angle has been adjusted to a position of 89.0 degrees.\n");
  // Needs its own pi/2, since the first call overwrote thetas.
  float again = static_cast<float>(std::numbers::pi / 2);
  hc.hcnrad(s, again, 0.0F, 0.3F, 0.0F, &printout);
  EXPECT_EQ(again, static_cast<float>(std::numbers::pi / 2));  // only on the first call
}

}  // namespace
}  // namespace korva
