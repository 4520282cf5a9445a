#include "sky/sunang.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korva {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
const float kRad2Deg = static_cast<float>(180.0 / std::acos(-1.0));

// The NOAA solar calculator (after Meeus): solar zenith and azimuth for a
// day of 2023, time in hours UT, longitude east and latitude north.
struct Reference {
  double zenith, azimuth, declination;  // [deg]
};
Reference noaa(int jday, double gmt, double lon, double lat) {
  const double jd = 2459945.5 + (jday - 1) + gmt / 24.0;  // 2023-01-01 0h UT = JD 2459945.5
  const double t = (jd - 2451545.0) / 36525.0;
  const double l0 = std::fmod(280.46646 + t * (36000.76983 + t * 0.0003032), 360.0);
  const double m = 357.52911 + t * (35999.05029 - 0.0001537 * t);
  const double e = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
  const double c = std::sin(m * kDeg) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                   std::sin(2 * m * kDeg) * (0.019993 - 0.000101 * t) +
                   std::sin(3 * m * kDeg) * 0.000289;
  const double omega = 125.04 - 1934.136 * t;
  const double lambda = l0 + c - 0.00569 - 0.00478 * std::sin(omega * kDeg);
  const double eps0 = 23 + (26 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60) / 60;
  const double eps = eps0 + 0.00256 * std::cos(omega * kDeg);
  const double decl = std::asin(std::sin(eps * kDeg) * std::sin(lambda * kDeg));
  const double y = std::pow(std::tan(eps * kDeg / 2), 2);
  const double eot =
      4 / kDeg *
      (y * std::sin(2 * l0 * kDeg) - 2 * e * std::sin(m * kDeg) +
       4 * e * y * std::sin(m * kDeg) * std::cos(2 * l0 * kDeg) -
       0.5 * y * y * std::sin(4 * l0 * kDeg) - 1.25 * e * e * std::sin(2 * m * kDeg));
  const double tst = std::fmod(gmt * 60 + eot + 4 * lon + 2 * 1440, 1440.0);  // true solar time
  const double ha = (tst / 4 - 180) * kDeg;
  const double phi = lat * kDeg;
  const double cz = std::sin(phi) * std::sin(decl) + std::cos(phi) * std::cos(decl) * std::cos(ha);
  const double z = std::acos(std::clamp(cz, -1.0, 1.0));
  double az =
      std::acos(std::clamp((std::sin(phi) * cz - std::sin(decl)) / (std::cos(phi) * std::sin(z)),
                           -1.0, 1.0)) /
      kDeg;
  az = ha > 0 ? std::fmod(az + 180, 360) : std::fmod(540 - az, 360);
  return {z / kDeg, az, decl / kDeg};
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
        const Reference ref = noaa(day, gmt, p.lon, p.lat);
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
