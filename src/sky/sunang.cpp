/*
 * Both functions follow one path: day of year to day angle, Fourier series to declination and
 * equation of time, hour angle from the UTC hours and longitude, then zenith and azimuth by
 * spherical trigonometry. They keep no state between calls, and both return degrees in single
 * precision.
 */
#include "sky/sunang.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numerics/fixed_format.hpp"

namespace korva {

SunPosition sunang(std::int32_t jday, float gmt, float rad2deg, float longitude, float latitude,
                   std::ostream* printout) {
  const float pi = static_cast<float>(std::acos(-1.0F));
  // The factor is 1/365, so day 1 gives angle 0 and a declination of about -23.06 degrees.
  const float gamma = 360.0F * static_cast<float>(jday - 1) * 0.0027397261F / rad2deg;
  const float c1 = std::cos(gamma), s1 = std::sin(gamma);
  const float c2 = std::cos(2.0F * gamma), s2 = std::sin(2.0F * gamma);
  const float c3 = std::cos(3.0F * gamma), s3 = std::sin(3.0F * gamma);
  const float decl_deg = 0.396372F - 22.91327F * c1 + 4.02543F * s1 - 0.387205F * c2 +
                         0.051967F * s2 - 0.154527F * c3 + 0.084798F * s3;
  const float decl = decl_deg / rad2deg;
  const float eqt_deg =
      0.004297F + 0.107029F * c1 - 1.837877F * s1 - 0.837378F * c2 - 2.342824F * s2;

  float hour_deg = eqt_deg + 15.0F * (gmt - 12.0F) + longitude;
  // Wrapped because the sign tells morning from afternoon below: 240 becomes -120.
  if (hour_deg > 180.0F) hour_deg -= 360.0F;
  if (hour_deg < -180.0F) hour_deg += 360.0F;
  const float h = hour_deg / rad2deg;
  const float phi = latitude / rad2deg;

  float c = std::sin(phi) * std::sin(decl) + std::cos(phi) * std::cos(decl) * std::cos(h);
  // This only reports; the clamp below applies either way and keeps rounding from making acos
  // return NaN.
  if (std::fabs(c) > 1.1F) {
    if (printout != nullptr) {
      *printout << " Error in acos argument in sun zenith\n " << free_real(c) << '\n';
    }
  }
  c = std::clamp(c, -1.0F, 1.0F);
  const float z = std::acos(c);
  // Overhead the azimuth is undefined; rounding can lift the arcsine argument
  // just above 1 with the Sun due east or west.
  const float sin_z = std::sin(z);
  const float arg = sin_z > 0.0F ? std::sin(std::fabs(h)) * std::cos(decl) / sin_z : 0.0F;
  float a = std::asin(std::clamp(arg, -1.0F, 1.0F));
  // The arcsine lies between 0 and 90 degrees, north to east. This test mirrors it to the
  // south-east, and the next one mirrors afternoon angles to the west.
  if (decl_deg < latitude) a = pi - a;
  if (hour_deg > 0.0F) a = 2.0F * pi - a;
  return {z * rad2deg, a * rad2deg};
}

SunPosition solar_position(std::int32_t jday, double gmt, double longitude, double latitude) {
  constexpr double kDeg = std::numbers::pi / 180.0;
  const double gamma = 2.0 * std::numbers::pi / 365.0 * (jday - 1 + (gmt - 12.0) / 24.0);
  const double c1 = std::cos(gamma), s1 = std::sin(gamma);
  const double c2 = std::cos(2.0 * gamma), s2 = std::sin(2.0 * gamma);
  const double c3 = std::cos(3.0 * gamma), s3 = std::sin(3.0 * gamma);
  const double decl = (0.396372 - 22.91327 * c1 + 4.02543 * s1 - 0.387205 * c2 + 0.051967 * s2 -
                       0.154527 * c3 + 0.084798 * s3) *
                      kDeg;
  const double eqt_deg = 0.004297 + 0.107029 * c1 - 1.837877 * s1 - 0.837378 * c2 - 2.342824 * s2;
  // No wrap is needed, as h enters only through its sine and cosine.
  const double h = (eqt_deg + 15.0 * (gmt - 12.0) + longitude) * kDeg;  // hour angle
  const double phi = latitude * kDeg;
  const double c = std::clamp(
      std::sin(phi) * std::sin(decl) + std::cos(phi) * std::cos(decl) * std::cos(h), -1.0, 1.0);
  // From north, clockwise through east: east of the meridian before noon.
  const double east = -std::sin(h) * std::cos(decl);
  const double north =
      std::sin(decl) * std::cos(phi) - std::cos(decl) * std::sin(phi) * std::cos(h);
  // Both components carry the factor sin(zenith), which cancels in atan2 without a division. At
  // solar noon on latitude 45 with declination 0, east is zero and north negative, so the azimuth
  // ends as 180.
  double a = std::atan2(east, north) / kDeg;
  if (a < 0.0) a += 360.0;
  return {static_cast<float>(std::acos(c) / kDeg), static_cast<float>(a)};
}

}  // namespace korva
