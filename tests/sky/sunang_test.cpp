#include "sky/sunang.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "noaa_ephemeris.hpp"

namespace korva {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
const float kRad2Deg = static_cast<float>(180.0 / std::acos(-1.0));

// The NOAA solar calculator (noaa_ephemeris.hpp) for a day of 2023, the time
// in hours UT, longitude east and latitude north.
test::Ephemeris noaa(int jday, double gmt, double lon, double lat) {
  return test::noaa_sun(2459945.5 + (jday - 1) + gmt / 24.0, lat, lon);  // 2023-01-01 0h UT
}

TEST(Sunang, DocumentedCases) {
  // Day 1: only the cosine terms remain. At the equator and Greenwich, at
  // the UT that cancels the equation of time, the Sun culminates at the
  // declination's distance from the zenith.
  const double decl1 = 0.396372 - 22.91327 - 0.387205 - 0.154527;
  const double eot1 = 0.004297 + 0.107029 - 0.837378;
  const SunPosition noon = sunang(1, static_cast<float>(12.0 - eot1 / 15.0), kRad2Deg, 0.0F, 0.0F);
  EXPECT_NEAR(noon.zenith, -decl1, 1e-3);
  EXPECT_NEAR(noon.azimuth, 180.0, 0.05);  // due south: the declination is below the latitude

  const SunPosition summer = sunang(183, 12.0F, kRad2Deg, -20.0F, 60.0F);
  EXPECT_NEAR(summer.zenith, 40.0, 1.0);
  EXPECT_NEAR(summer.azimuth, 149.0, 1.0);
}

TEST(Sunang, AgreesWithAnAccurateAlgorithmOverAYear) {
  struct Place {
    float lon, lat;
  };
  double worst_zenith = 0.0;
  for (const Place p : {Place{-20.0F, 60.0F}, Place{145.0F, -16.0F}, Place{-80.0F, 25.0F}}) {
    for (int day = 1; day <= 365; day += 4) {
      for (float gmt : {3.0F, 9.5F, 14.0F, 20.25F}) {
        const test::Ephemeris ref = noaa(day, gmt, p.lon, p.lat);
        const SunPosition sun = sunang(day, gmt, kRad2Deg, p.lon, p.lat);
        // The series takes the declination of the day number alone, which
        // near the equinoxes moves 0.4 degrees a day; its own fit is good to
        // a few hundredths of a degree in declination and about half a
        // minute (0.15 degrees) in the equation of time.
        worst_zenith = std::max(worst_zenith, std::fabs(sun.zenith - ref.zenith));
        EXPECT_NEAR(sun.zenith, ref.zenith, 0.4 + 0.15) << day << " " << gmt << " " << p.lat;
        // The series' azimuth takes its quadrant from the declination and
        // latitude alone: it holds for a Sun in the sky on the equator side
        // of the east-west line (the side where it culminates).
        const bool culminates_south = ref.declination < p.lat;
        const bool equator_side = culminates_south ? ref.azimuth > 95 && ref.azimuth < 265
                                                   : ref.azimuth < 85 || ref.azimuth > 275;
        if (ref.zenith > 5 && ref.zenith < 85 && equator_side) {
          // The same position error seen as an azimuth grows as 1/sin(zenith).
          EXPECT_NEAR(std::remainder(sun.azimuth - ref.azimuth, 360.0), 0.0,
                      0.55 / std::sin(ref.zenith * kDeg))
              << day << " " << gmt << " " << p.lat;
        }
      }
    }
  }
  std::printf("sunang vs NOAA: largest zenith difference %.3f degrees\n", worst_zenith);
}

TEST(Sunang, OverheadSunHasADefinedAzimuth) {
  // Near the June solstice the Sun passes overhead at 23.4 N.
  const SunPosition sun = sunang(172, 12.0F, kRad2Deg, 0.0F, 23.44F);
  EXPECT_TRUE(std::isfinite(sun.azimuth));
  EXPECT_LT(sun.zenith, 0.5);
}

}  // namespace
}  // namespace korva
