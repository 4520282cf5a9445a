// Quantities by the names ocean optics gives them (Ed, Lu, ...): each sets the
// detector type and the direction it looks along together, as run parameters,
// so that a run asked for "Ed" is the run those parameters make.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/state.hpp"
#include "setup/settings.hpp"

namespace korva {

// A named quantity as the table holds it. The detector looks along
// (thetaD, phiD) and takes the light arriving from the side it looks at: a
// plane sensor looking up (thetaD 180) collects the light travelling down.
struct NamedMeasure {
  std::string_view name;
  std::string_view words;  // the quantity in the field's words
  std::int32_t isensor = 0;
  float thetaD = 0.0F;
  float phiD = 0.0F;
};

// The named quantities, in the order they are listed to the user.
std::span<const NamedMeasure> named_measures();

// A measure as given: a name of the table or E(THETA,PHI), a plane irradiance
// facing the direction (THETA, PHI) in degrees. The angles keep the text
// given so that they are set exactly as --set would set them.
struct Measure {
  std::string name;   // as given, "Ed" or "E(90,180)"
  std::string words;  // "downwelling plane irradiance"
  std::int32_t isensor = 0;
  std::string thetaD;
  std::string phiD;
};

// InputError naming the nearest known name, or what the angles of
// E(THETA,PHI) allow.
Measure parse_measure(std::string_view text);

// The names a measure sets: isensor (with its side effects, the half-angle
// of a type that fixes one), thetaD and phiD.
std::vector<std::string> measure_parameter_names();

// The settings the measure stands for, in the order they are applied.
std::vector<Setting> measure_settings(const Measure& m);

// A setting of a parameter the measure sets would measure something else than
// its name says: InputError naming both.
void check_measure_conflicts(const Measure& m, const std::vector<Setting>& settings);

// The title's lead when a measure is given: "Ed, downwelling plane
// irradiance".
std::string measure_title(const Measure& m);

}  // namespace korva
