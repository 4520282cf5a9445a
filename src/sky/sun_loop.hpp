// The Sun positions of the estimate table and the loop that evaluates an
// estimate for each of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/state.hpp"
#include "trace/trace_options.hpp"

namespace korva {

// A Sun position of the estimate table [deg].
struct SunGeometry {
  float thetasun = 0.0F;
  float phisun = 0.0F;
  bool operator==(const SunGeometry&) const = default;
};

// The Sun loop's own record: the current Sun geometry of the estimate table
// and its sky, the values of one turn of the loop (the run state holds none
// of them).
struct Cqasky {
  float thetasun = 0.0F;    // Sun zenith angle [deg]
  float phisun = 0.0F;      // Sun azimuth [deg]
  QuadArray<float> skyrad;  // [W/(m^2 sr nm)]
  std::int32_t irsun = 0;   // band of the quad holding the Sun
  std::int32_t issun = 0;   // sector of the quad holding the Sun
  float edair = 0.0F;       // total plane irradiance above the surface [W/(m^2 nm)]
  std::size_t record = 0;   // the Sun record being evaluated (0-based)
  // The point Sun's radiance integrated over its disc (E_dir / cos zenith)
  // [W/(m^2 nm)]; 0 with the quad Sun.
  double sun_point_radiance = 0.0;
  bool operator==(const Cqasky&) const = default;
};

// One record of the estimate table.
struct SunRecord {
  float thetasun = 0.0F;        // [deg]
  float phisun = 0.0F;          // [deg]
  float estimate = 0.0F;        // radiance or irradiance in the table's units
  std::int64_t nsunquad = 0;    // rays tallied in the quad holding the Sun
  float edair = 0.0F;           // total irradiance above the surface [W/(m^2 nm)]
  double standard_error = 0.0;  // of the estimate, from the spread of the units
  // The Sun direction the sky used [deg] where it is not the record's own
  // (the semi-empirical sky's computed Sun).
  std::optional<SunDirection> used = {};
  // A spectral run's: the estimate in every band with its standard error,
  // and where the bands span 400-700 nm PAR in the water and above it.
  std::vector<double> spectrum = {}, spectrum_standard_error = {};
  std::optional<double> par = {}, par_standard_error = {}, par_air = {};
  // The record's time (UTC, to the minute) when the Sun directions came with
  // times (a day's Sun track); empty otherwise.
  std::string time = {};
};

// The Sun geometries of a run, in table order: the zenith Sun, then zenith
// angles 10..80 degrees each at azimuths 0, 15, ..., 360 (0 and 360 both), 201
// in all.
std::vector<SunGeometry> sun_geometries();

// The Sun geometries of a run given `given` (--suns): those in their order,
// or the 201 above when none is given.
std::vector<SunGeometry> sun_geometries(const std::vector<SunDirection>& given);

// Reads a file of Sun directions (--suns): one a line, the zenith angle and
// the azimuth in degrees in the run's frame, apart by blanks or a comma;
// blank lines and text after '#' are skipped. InputError naming the file, the
// line and the value for anything else, a zenith outside [0, 90) or an
// azimuth outside [0, 360], or no direction at all, or more than
// kMostSunDirections (a year of Sun positions every five minutes holds half
// as many; a file of millions would end in memory, not in a run).
inline constexpr std::size_t kMostSunDirections = 100000;
// `times`, when given, takes each direction's time [s since 1970, UTC] where
// every line's comment is one as a Sun track labels it (write_sun_track),
// and is left empty otherwise.
std::vector<SunDirection> read_suns_file(const std::filesystem::path& path,
                                         std::vector<double>* times = nullptr);
// The same check of directions given otherwise (Python's suns=), `what`
// naming them in the messages.
void check_sun_direction(const SunDirection& d, const std::string& where);

// The Sun direction that the sky of the record `g` uses: the record's, but
// for the semi-empirical sky with a computed Sun, whose zenith angle is the
// computed one.
SunDirection sun_used(const RunState& s, const SunGeometry& g);

// "THETA,PHI" in degrees; InputError naming the text for anything else.
// Whether the run's table holds it is for the run to check, which knows the
// table (check_target_sun).
SunGeometry parse_sun_geometry(const std::string& text);

// The estimate for the Sun geometry held in the loop's record (thetasun,
// phisun, record). It leaves the sky, the quad holding the Sun (irsun, issun)
// and the total irradiance above the surface (edair) in that record.
using SunEstimator = std::function<float(const RunState&, Cqasky&)>;

// Evaluates every Sun geometry of the table (`suns`, as sun_geometries takes
// them) in table order and records each estimate with the ray count of the
// Sun's quad and the irradiance above the surface.
std::vector<SunRecord> sun_loop(const RunState& s, const std::vector<SunDirection>& suns,
                                const SunEstimator& transwt);

}  // namespace korva
