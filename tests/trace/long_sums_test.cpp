// Sums that keep their precision in long runs: a scene whose every ray carries
// nearly the same weight into one quad is where float sums fail first (each
// added weight is rounded by a growing fraction of itself).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "scene.hpp"
#include "sky/sky_radiance.hpp"

namespace korva {
namespace {

// A 1-degree radiance sensor 1 mm below a level sea, looking up through clear
// water at a uniform sky of irradiance 1: it reads the sky radiance 1/pi
// times n^2 (the radiance gain into water), the Fresnel transmittance at
// normal incidence and the water's attenuation over 1 mm.
TEST(LongSums, ClearWaterRadianceLookingUpAtTwoMillionRays) {
  const double n = 1.34;
  const double r0 = (n - 1.0) * (n - 1.0) / ((n + 1.0) * (n + 1.0));
  const double a = 0.05;
  const double z = 0.001;
  const double expected = n * n * (1.0 - r0) * std::exp(-a * z) / std::numbers::pi;
  for (const bool per_ray : {false, true}) {
    SCOPED_TRACE(per_ray ? "per-ray" : "reference");
    RunState s = test::scene();
    s.crdetect.zD = static_cast<float>(z);
    s.criop.a = static_cast<float>(a);
    s.cisurf.iskymodel = 1;
    s.crsurf.Ccos = 0.0F;
    s.crsurf.Rsky = 1.0F;
    s.crsurf.Edtotl = 1.0F;
    s.citype.nRays = 2000000;
    test::derive(s);
    Samplers samplers;
    if (per_ray) {
      raytrace_per_ray(s, TraceSinks{}, samplers, 2);
    } else {
      raytrace(s, TraceSinks{}, samplers);
    }
    SkyRadiance sky(nullptr);
    Cqasky sun;
    std::string units;
    sun.thetasun = 0.0F;
    sun.phisun = 0.0F;
    const double estimate = sky.transwt(s, sun, SkyOutputs{}, units);
    const double se = sky.standard_error(s, sun);
    EXPECT_GT(se, 0.0);
    EXPECT_NEAR(estimate, expected, 4.0 * se + 2e-5 * expected)
        << "relative " << estimate / expected - 1.0 << ", standard error " << se;
  }
}

}  // namespace
}  // namespace korva
