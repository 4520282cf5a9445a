// A day's Sun track at a site: the Sun's positions through the daylight
// hours, in the run's frame, each with its time, for --suns.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "trace/trace_options.hpp"

namespace korva {

struct TrackPoint {
  std::string utc;     // the time, UTC, as 2026-06-21T10:20Z
  double hours = 0.0;  // hours since the local day's start (local mean solar midnight)
  SunDirection sun;    // in the run's frame [deg]
};

// The Sun every `step_minutes` through the local (mean solar) day `date`
// (YYYY-MM-DD) at the site (latitude north, longitude east positive, degrees)
// whose +x axis (the direction the wall faces) has the compass bearing
// `bearing` (degrees clockwise from true north): those above the horizon
// only. The azimuth in the run's frame is the compass azimuth less the
// bearing, as the frame's +y lies 90 degrees clockwise of +x seen from
// above (z down). InputError naming the value for a bad date, place, bearing
// or step, and for a date with times of the day (UTC) outside the years 1 to
// 9999, which no four-digit label holds.
std::vector<TrackPoint> sun_track(const std::string& date, double latitude, double longitude,
                                  double bearing, double step_minutes);

// The seconds since 1970-01-01T00:00Z of a time as the track labels it
// (2026-06-21T10:20Z); nothing for any other text.
std::optional<double> track_time_seconds(const std::string& utc);

// The label of a time [s since 1970-01-01T00:00Z] as the track writes it,
// to the minute (rounded).
std::string track_time_label(double seconds);

// A --suns file of the track: "zenith azimuth  # time" a line, under a
// heading line that says where and when.
void write_sun_track(std::ostream& out, const std::vector<TrackPoint>& track,
                     const std::string& heading);

}  // namespace korva
