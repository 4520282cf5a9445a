// The NOAA solar calculator's algorithm (after Meeus, Astronomical
// Algorithms), written here from its published formulas: an ephemeris
// independent of Korva's solar-position series, for its tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korva::test {

struct Ephemeris {
  double zenith = 0.0, azimuth = 0.0;  // [deg], the azimuth from north clockwise
  double declination = 0.0;            // [deg]
};

// The Sun at the Julian date jd (UT) seen from (lat, lon) [deg, east and
// north positive].
inline Ephemeris noaa_sun(double jd, double lat, double lon) {
  constexpr double kDeg = std::numbers::pi / 180.0;
  const double minutes = std::fmod(jd + 0.5, 1.0) * 1440.0;  // UT of the day
  const double t = (jd - 2451545.0) / 36525.0;
  const double l0 = std::fmod(280.46646 + t * (36000.76983 + t * 0.0003032), 360.0);
  const double mean = 357.52911 + t * (35999.05029 - 0.0001537 * t);
  const double e = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
  const double c = std::sin(mean * kDeg) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                   std::sin(2 * mean * kDeg) * (0.019993 - 0.000101 * t) +
                   std::sin(3 * mean * kDeg) * 0.000289;
  const double omega = 125.04 - 1934.136 * t;
  const double lambda = l0 + c - 0.00569 - 0.00478 * std::sin(omega * kDeg);
  const double eps0 =
      23.0 + (26.0 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60.0) / 60.0;
  const double eps = eps0 + 0.00256 * std::cos(omega * kDeg);
  const double decl = std::asin(std::sin(eps * kDeg) * std::sin(lambda * kDeg));
  const double yv = std::pow(std::tan(eps * kDeg / 2.0), 2);
  const double eot =
      4.0 / kDeg *
      (yv * std::sin(2 * l0 * kDeg) - 2 * e * std::sin(mean * kDeg) +
       4 * e * yv * std::sin(mean * kDeg) * std::cos(2 * l0 * kDeg) -
       0.5 * yv * yv * std::sin(4 * l0 * kDeg) - 1.25 * e * e * std::sin(2 * mean * kDeg));
  const double tst = std::fmod(minutes + eot + 4.0 * lon + 1440.0 * 2, 1440.0);
  double ha = tst / 4.0 - 180.0;
  if (ha < -180.0) ha += 360.0;
  const double phi = lat * kDeg;
  const double h = ha * kDeg;
  const double cz = std::sin(phi) * std::sin(decl) + std::cos(phi) * std::cos(decl) * std::cos(h);
  Ephemeris out;
  out.zenith = std::acos(std::clamp(cz, -1.0, 1.0)) / kDeg;
  out.declination = decl / kDeg;
  out.azimuth = std::fmod(
      std::atan2(std::sin(h), std::cos(h) * std::sin(phi) - std::tan(decl) * std::cos(phi)) / kDeg +
          180.0 + 360.0,
      360.0);
  return out;
}

// The Julian date of y-m-d hh:mm UTC (Fliegel and Van Flandern's day number).
inline double julian_date(int y, int m, int d, int hh, int mm) {
  const long a = (14 - m) / 12;
  const long yy = y + 4800 - a;
  const long mo = m + 12 * a - 3;
  const long jdn = d + (153 * mo + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
  return static_cast<double>(jdn) - 0.5 + (hh * 60.0 + mm) / 1440.0;
}

}  // namespace korva::test
