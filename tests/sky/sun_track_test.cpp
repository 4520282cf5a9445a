// A day's Sun track against an independent ephemeris (noaa_ephemeris.hpp).
#include "sky/sun_track.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

#include "noaa_ephemeris.hpp"
#include "platform/errors.hpp"
#include "sky/sun_loop.hpp"

namespace korva {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// y-m-d hh:mm UTC at (lat, lon).
test::Ephemeris noaa(int y, int m, int d, int hh, int mm, double lat, double lon) {
  return test::noaa_sun(test::julian_date(y, m, d, hh, mm), lat, lon);
}

// The angle between two sky positions (zenith, azimuth) [deg].
double apart(double z1, double a1, double z2, double a2) {
  const double c = std::sin(z1 * kDeg) * std::sin(z2 * kDeg) * std::cos((a1 - a2) * kDeg) +
                   std::cos(z1 * kDeg) * std::cos(z2 * kDeg);
  return std::acos(std::clamp(c, -1.0, 1.0)) / kDeg;
}

TEST(SunTrack, FollowsAnIndependentEphemerisThroughTheDaylightHours) {
  struct Case {
    const char* date;
    double lat, lon, bearing, step;
  };
  const Case cases[] = {
      {"2026-06-21", 40.0, -105.0, 0.0, 30.0},   // summer mornings north of east
      {"2026-03-20", -18.3, 147.7, 90.0, 20.0},  // a reef in the Coral Sea at equinox
      {"2026-12-21", -33.9, 151.2, 200.0, 15.0},
      {"2026-06-21", 69.6, 18.9, 45.0, 60.0},  // the midnight Sun
      {"2026-09-23", 0.0, 0.0, 350.0, 45.0},
      {"2024-02-29", 21.3, -157.8, 270.0, 10.0},  // a leap day; the UTC date runs into the next
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date + std::string(" at ") + std::to_string(c.lat) + ", " +
                 std::to_string(c.lon));
    const std::vector<TrackPoint> track = sun_track(c.date, c.lat, c.lon, c.bearing, c.step);
    ASSERT_FALSE(track.empty());
    int checked = 0;
    double last = -1.0;
    for (const TrackPoint& p : track) {
      SCOPED_TRACE(p.utc);
      int y = 0, m = 0, d = 0, hh = 0, mm = 0;
      ASSERT_EQ(std::sscanf(p.utc.c_str(), "%d-%d-%dT%d:%dZ", &y, &m, &d, &hh, &mm), 5);
      const test::Ephemeris e = noaa(y, m, d, hh, mm, c.lat, c.lon);
      EXPECT_NEAR(p.sun.zenith, e.zenith, 0.5);
      EXPECT_LT(p.sun.zenith, 90.0F);
      // The positions apart on the sky (the azimuth in the run's frame back
      // to the compass).
      EXPECT_LT(apart(p.sun.zenith, p.sun.azimuth + c.bearing, e.zenith, e.azimuth), 0.5)
          << p.sun.zenith << " " << p.sun.azimuth << " + " << c.bearing << " vs " << e.zenith << " "
          << e.azimuth;
      EXPECT_GE(p.sun.azimuth, 0.0F);
      EXPECT_LT(p.sun.azimuth, 360.0F);
      // The local day, in steps.
      EXPECT_GE(p.hours, 0.0);
      EXPECT_LT(p.hours, 24.0);
      if (last >= 0.0) {
        const double steps_apart = (p.hours - last) * 60.0 / c.step;
        EXPECT_NEAR(steps_apart, std::round(steps_apart), 1e-6);
        EXPECT_GE(steps_apart, 0.5);
      }
      last = p.hours;
      ++checked;
    }
    // Every daylight time is there: the ephemeris puts the Sun above the
    // horizon as often, but for a grazing Sun either way.
    int y = 0, m = 0, d = 0;
    ASSERT_EQ(std::sscanf(c.date, "%d-%d-%d", &y, &m, &d), 3);
    const int steps = static_cast<int>(24.0 * 60.0 / c.step);
    int above = 0;
    int grazing = 0;
    for (int k = 0; k < steps; ++k) {
      const auto minutes =
          static_cast<int>(std::lround((-c.lon / 15.0 + k * c.step / 60.0) * 60.0));
      const double z = noaa(y, m, d, 0, minutes, c.lat, c.lon).zenith;
      if (std::fabs(z - 90.0) < 1.0) {
        ++grazing;
      } else if (z < 90.0) {
        ++above;
      }
    }
    EXPECT_GE(checked, above);
    EXPECT_LE(checked, above + grazing);
    if (std::string(c.date) == "2026-06-21" && c.lat > 66.0) {
      EXPECT_EQ(checked, steps);  // the midnight Sun never sets
    }
  }
}

TEST(SunTrack, BadInputsNameTheirValue) {
  struct Case {
    const char* date;
    double lat, lon, bearing, step;
    const char* says;
  };
  const Case cases[] = {
      {"2026-02-30", 0, 0, 0, 10, "the date 2026-02-30 is not a date YYYY-MM-DD"},
      {"21/06/2026", 0, 0, 0, 10, "the date 21/06/2026"},
      {"2026-06-21", 91, 0, 0, 10, "the latitude 91"},
      {"2026-06-21", 0, 190, 0, 10, "the longitude 190"},
      {"2026-06-21", 0, 0, NAN, 10, "the bearing"},
      {"2026-06-21", 0, 0, 0, 0.5, "the time step 0.5"},
      {"+999-06-21", 0, 0, 0, 10, "the date +999-06-21 is not a date YYYY-MM-DD"},
      {" 999-06-21", 0, 0, 0, 10, "the date  999-06-21 is not a date"},
      {"2026-+6-21", 0, 0, 0, 10, "the date 2026-+6-21 is not a date"},
      {"9999-12-31", 0, -180, 0, 30,
       "the date 9999-12-31 at longitude -180 has times in the year 10000 (UTC); give a date "
       "whose every time falls within the years 1 to 9999"},
      {"9999-12-31", 0, -170, 0, 30, "at longitude -170 has times in the year 10000"},
      {"0001-01-01", 0, 170, 0, 30, "the date 0001-01-01 at longitude 170 has times in the year 0"},
      {"0000-06-21", 0, 0, 0, 30, "has times in the year 0"},
  };
  for (const Case& c : cases) {
    try {
      sun_track(c.date, c.lat, c.lon, c.bearing, c.step);
      ADD_FAILURE() << c.says;
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  // The first and last days whose times all fall within the years.
  EXPECT_EQ(sun_track("9999-12-31", 0, 0, 0, 30).back().utc.substr(0, 10), "9999-12-31");
  EXPECT_EQ(sun_track("0001-01-01", 0, 0, 0, 30).front().utc.substr(0, 10), "0001-01-01");
}

// The file reads back as the track: every direction exactly, with its time.
TEST(SunTrack, WritesASunsFileWithItsTimes) {
  const std::vector<TrackPoint> track = sun_track("2026-03-20", -18.3, 147.7, 90.0, 30.0);
  std::ostringstream out;
  write_sun_track(out, track, "test");
  std::istringstream in(out.str());
  std::string line;
  std::size_t k = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    ASSERT_LT(k, track.size());
    float z = 0.0F, a = 0.0F;
    char time[40] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "%f %f # %39s", &z, &a, time), 3) << line;
    EXPECT_EQ(z, track[k].sun.zenith);
    EXPECT_EQ(a, track[k].sun.azimuth);
    EXPECT_EQ(std::string(time), track[k].utc);
    ++k;
  }
  EXPECT_EQ(k, track.size());
}

// A --suns file of a track gives back each direction's time, in seconds that
// label as the track did; a file whose comments are not all times gives none.
TEST(SunTrack, ItsSunsFileGivesTheTimesBack) {
  const std::vector<TrackPoint> track = sun_track("2026-03-20", -18.3, 147.7, 90.0, 30.0);
  const std::string path = ::testing::TempDir() + "korva_track_times.txt";
  {
    std::ofstream out(path);
    write_sun_track(out, track, "test");
  }
  std::vector<double> times;
  const std::vector<SunDirection> suns = read_suns_file(path, &times);
  ASSERT_EQ(times.size(), track.size());
  for (std::size_t k = 0; k < track.size(); ++k) {
    EXPECT_EQ(track_time_label(times[k]), track[k].utc);
    if (k > 0) {
      EXPECT_DOUBLE_EQ(times[k] - times[k - 1], 1800.0);
    }
  }
  {
    std::ofstream out(path);
    out << "30 0  # 2026-03-20T01:00Z\n40 0  # noon\n";
  }
  read_suns_file(path, &times);
  EXPECT_TRUE(times.empty());
  EXPECT_FALSE(track_time_seconds("2026-02-30T01:00Z").has_value());
  std::remove(path.c_str());
}

}  // namespace
}  // namespace korva
