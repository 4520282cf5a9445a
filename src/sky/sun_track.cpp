/*
 * Builds a day's Sun track and converts between UTC time labels and seconds since 1970. Calendar
 * dates are turned into a running day count and back, so that times crossing midnight, a month or
 * a year need only integer arithmetic. The track steps through the local mean solar day, rounds
 * each step to a whole UTC minute, asks for the Sun's position at that minute and keeps the
 * daylight points. The written lines carry each label after a '#', where the label parser can
 * later recover the time.
 */
#include "sky/sun_track.hpp"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "numerics/fixed_format.hpp"
#include "platform/errors.hpp"
#include "sky/sunang.hpp"

namespace korva {
namespace {

bool leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
// The month must already be known to lie in 1 to 12, as it indexes the table directly.
int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
long days_from_civil(int y, int m, int d) {
  // Years are counted from March, which puts the leap day at the end of the year; January and
  // February belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // Integer division truncates toward zero, so negative years are shifted by 399 to round down.
  // Year -1 gives era -1 and yoe 399, keeping yoe in 0 to 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // Day of the March-based year, with March as month 0. For 1970-01-01 the month is 10 and doy is
  // 1532 / 5 = 306; with era 4 and yoe 369, doe is 135080 and the result 584388 + 135080 - 719468
  // = 0.
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
// The inverse of days_from_civil, through the same 400-year eras of 146097 days.
void civil_from_days(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365. On the last day of an era, doe
  // = 146096, they give (146096 - 100 + 4 - 1) / 365 = 399; without the final term it would be
  // 400, a year too many.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}
int day_of_year(int y, int m, int d) {
  return static_cast<int>(days_from_civil(y, m, d) - days_from_civil(y, 1, 1)) + 1;
}

}  // namespace

std::vector<TrackPoint> sun_track(const std::string& date, double latitude, double longitude,
                                  double bearing, double step_minutes) {
  // Digits where the form has them: no sign, blank or other year width.
  bool digits = date.size() == 10 && date[4] == '-' && date[7] == '-';
  for (std::size_t k = 0; digits && k < date.size(); ++k) {
    digits = k == 4 || k == 7 || (date[k] >= '0' && date[k] <= '9');
  }
  int y = 0, m = 0, d = 0;
  // The order matters: the month is checked before days_in_month uses it as an index.
  if (!digits || std::sscanf(date.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 || m < 1 || m > 12 ||
      d < 1 || d > days_in_month(y, m)) {
    throw InputError("the date " + date + " is not a date YYYY-MM-DD");
  }
  if (!(latitude >= -90.0 && latitude <= 90.0)) {
    throw InputError("the latitude " + free_real(latitude) + " is not in [-90, 90] degrees");
  }
  if (!(longitude >= -180.0 && longitude <= 180.0)) {
    throw InputError("the longitude " + free_real(longitude) + " is not in [-180, 180] degrees");
  }
  if (!std::isfinite(bearing)) {
    throw InputError("the bearing " + free_real(bearing) + " is not a number of degrees");
  }
  if (!(step_minutes >= 1.0 && step_minutes <= 720.0)) {
    throw InputError("the time step " + free_real(step_minutes) + " is not in [1, 720] minutes");
  }
  const long day0 = days_from_civil(y, m, d);
  // The local mean solar day: from midnight at the site's longitude.
  const double start_utc_hours = -longitude / 15.0;
  std::vector<TrackPoint> out;
  // The small addend keeps a quotient that lands just under a whole number from losing a step.
  const int steps = static_cast<int>(std::floor(24.0 * 60.0 / step_minutes + 1e-9));
  for (int k = 0; k <= steps; ++k) {
    const double local = k * step_minutes / 60.0;
    // The day's end is left out, as it is the next day's midnight: with a 60 minute step, k = 24
    // stops here and the last point is at 23 h.
    if (local >= 24.0) break;
    // Whole minutes of UTC, so that the time label is the time used.
    const long minutes = std::lround((start_utc_hours + local) * 60.0);
    // Rounds down for negative minutes as well. At longitude 180 the day starts at -720 minutes:
    // -((1439 + 720) / 1440) = -1, so it is the previous UTC day, and in_day is -720 + 1440 = 720,
    // that is 12:00.
    const long day = day0 + (minutes >= 0 ? minutes / 1440 : -((1439 - minutes) / 1440));
    const long in_day = minutes - (day - day0) * 1440;
    int uy = 0, um = 0, ud = 0;
    civil_from_days(day, uy, um, ud);
    // A time is labelled in four digits, which Python's datetime reads too.
    if (uy < 1 || uy > 9999) {
      throw InputError("the date " + date + " at longitude " + free_real(longitude) +
                       " has times in the year " + std::to_string(uy) +
                       " (UTC); give a date whose every time falls within the years 1 to 9999");
    }
    const double gmt = static_cast<double>(in_day) / 60.0;
    const SunPosition p = solar_position(day_of_year(uy, um, ud), gmt, longitude, latitude);
    // Keeps the zenith below 90, the same bound check_sun_direction sets; a NaN is skipped as
    // well.
    if (!(p.zenith < 90.0F)) continue;  // night
    // fmod keeps the sign of its first argument, so a negative result needs a turn added: azimuth
    // 90 with bearing 120 gives -30, then 330.
    double az = std::fmod(static_cast<double>(p.azimuth) - bearing, 360.0);
    if (az < 0.0) az += 360.0;
    char utc[64];
    std::snprintf(utc, sizeof utc, "%04d-%02d-%02dT%02d:%02dZ", uy, um, ud,
                  static_cast<int>(in_day / 60), static_cast<int>(in_day % 60));
    out.push_back({utc, local, {p.zenith, static_cast<float>(az)}});
  }
  return out;
}

std::string track_time_label(double seconds) {
  // Adding 0.5 and taking the floor rounds halves upward on both sides of 1970: -30 s becomes
  // minute 0, not minute -1.
  const auto minutes = static_cast<long>(std::floor(seconds / 60.0 + 0.5));
  const long days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
  const long in_day = minutes - days * 1440;
  int y = 0, m = 0, d = 0;
  civil_from_days(days, y, m, d);
  char utc[64];
  std::snprintf(utc, sizeof utc, "%04d-%02d-%02dT%02ld:%02ldZ", y, m, d, in_day / 60, in_day % 60);
  return utc;
}

std::optional<double> track_time_seconds(const std::string& utc) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  char tail = 0;
  // The length comes first, so the fixed positions tested after it exist.
  if (utc.size() != 17 || utc[4] != '-' || utc[7] != '-' || utc[10] != 'T' || utc[13] != ':' ||
      utc[16] != 'Z') {
    return std::nullopt;
  }
  // Insisting on digits shuts out the signs and blanks that sscanf would accept within a field.
  for (const std::size_t k : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U, 11U, 12U, 14U, 15U}) {
    if (utc[k] < '0' || utc[k] > '9') return std::nullopt;
  }
  if (std::sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d%c", &y, &mo, &d, &h, &mi, &tail) != 6 ||
      mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59) {
    return std::nullopt;
  }
  // For 1970-01-02T01:30Z this is (1 * 24 + 1) * 3600 + 30 * 60 = 91800 s.
  return (static_cast<double>(days_from_civil(y, mo, d)) * 24.0 + h) * 3600.0 + mi * 60.0;
}

void write_sun_track(std::ostream& out, const std::vector<TrackPoint>& track,
                     const std::string& heading) {
  out << "# " << heading << '\n' << "# zenith azimuth (degrees, the run's frame)  # time (UTC)\n";
  for (const TrackPoint& t : track) {
    // Nine digits read back as the same float.
    char line[64];
    std::snprintf(line, sizeof line, "%.9g %.9g", static_cast<double>(t.sun.zenith),
                  static_cast<double>(t.sun.azimuth));
    // The '#' lets read_suns_file take the two angles from the text before it and the time from
    // the text after it.
    out << line << "  # " << t.utc << '\n';
  }
}

}  // namespace korva
