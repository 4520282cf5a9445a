// Solar position from day of year, time and place, by Fourier series in the
// day angle for the declination and the equation of time.
#pragma once

#include <cstdint>
#include <ostream>

namespace korva {

struct SunPosition {
  float zenith = 0.0F;   // [deg], 0 overhead
  float azimuth = 0.0F;  // [deg] from true north, clockwise through east
};

// gmt in hours; longitude east positive and latitude north positive, in
// degrees. A cosine of the zenith far outside [-1, 1] (impossible for finite
// inputs) is reported on `printout`.
SunPosition sunang(std::int32_t jday, float gmt, float rad2deg, float longitude, float latitude,
                   std::ostream* printout = nullptr);

// The same series in double precision for a day's track: the day angle
// takes in the time of day, and the azimuth's quadrant comes from both its
// sine and cosine (sunang's rule from the declination and latitude alone
// puts a summer morning's Sun north of east in the south-east). jday is the
// UTC date's day of year, gmt the UTC hours.
SunPosition solar_position(std::int32_t jday, double gmt, double longitude, double latitude);

}  // namespace korva
