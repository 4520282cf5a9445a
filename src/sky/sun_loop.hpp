// The Sun positions of the estimate table and the loop that evaluates an
// estimate for each of them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "run/state.hpp"

namespace korva {

// A Sun position of the estimate table [deg].
struct SunGeometry {
  float thetasun = 0.0F;
  float phisun = 0.0F;
  bool operator==(const SunGeometry&) const = default;
};

// One record of the estimate table.
struct SunRecord {
  float thetasun = 0.0F;        // [deg]
  float phisun = 0.0F;          // [deg]
  float estimate = 0.0F;        // radiance or irradiance in the table's units
  std::int64_t nsunquad = 0;    // rays tallied in the quad holding the Sun
  float edair = 0.0F;           // total irradiance above the surface [W/(m^2 nm)]
  double standard_error = 0.0;  // of the estimate, from the spread of the units
};

// The Sun geometries of a run, in table order: the zenith Sun, then zenith
// angles 10..80 degrees each at azimuths 0, 15, ..., 360 (0 and 360 both), 201
// in all.
std::vector<SunGeometry> sun_geometries();

// Whether `sun` is one of the Sun geometries of the estimate table.
bool is_table_geometry(const SunGeometry& sun);

// "THETA,PHI" in degrees, one of the table's geometries; InputError naming the
// text otherwise.
SunGeometry parse_sun_geometry(const std::string& text);

// The estimate for the Sun geometry held in the run state (cqasky.thetasun,
// phisun). It leaves the quad holding the Sun (irsun, issun) and the total
// irradiance above the surface (edair) in cqasky.
using SunEstimator = std::function<float(RunState&)>;

// Evaluates every Sun geometry in table order and records each estimate with
// the ray count of the Sun's quad and the irradiance above the surface.
std::vector<SunRecord> sun_loop(RunState& s, const SunEstimator& transwt);

}  // namespace korva
