// The detector types: everything that depends on which detector the run
// models, in one table that the dialogue, the parameter rules, the tracer,
// the sky code and the printout read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace korva {

// How the tracer draws a ray's first direction about the detector's axis:
// the detector's angular response normalised to a distribution.
enum class LaunchLaw {
  kTopHat,      // uniform in solid angle within the half-angle FOVhalf
  kTsrb,        // the TSRB instrument's measured response
  kCosine,      // cosine response over the hemisphere
  kUniformCap,  // uniform over the cap of half-angle FOVhalf (2 pi or 4 pi)
};

struct DetectorType {
  std::int32_t isensor = 0;
  std::string_view quantity;  // name of the estimated quantity
  // The in-water half-angle [deg] the type fixes; none: the user's FOVhalf.
  std::optional<float> fixed_half_angle;
  LaunchLaw launch = LaunchLaw::kTopHat;
  // The estimate is n^2 times this factor times the sum of transmitted weight
  // times sky radiance: 1 for radiance, else this multiple of 2 pi (the
  // response's solid-angle integral).
  float twopi_multiple = 0.0F;  // 0: the factor is 1
  std::string_view units;       // units text of the estimates
  std::string_view dialogue;    // the dialogue's line for the default type
  std::string_view menu;        // the dialogue's menu line
  std::string_view printout;    // the printout's line (the radiance sensor adds its angles)
};

// The known types in code order; nullptr for an unknown code.
std::span<const DetectorType> detector_types();
const DetectorType* detector_type(std::int32_t isensor);

}  // namespace korva
