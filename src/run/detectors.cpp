/*
 * Holds the constant table that gives each detector code its launch law, normalising factor, units
 * and dialogue texts, with access to it as a whole or by code. The texts are views of string
 * literals, so entries can be copied freely without the characters going away.
 */
#include "run/detectors.hpp"

#include <array>

#include "run/state.hpp"

namespace korva {
namespace {

// Both units texts are padded to the same 15 characters.
constexpr std::string_view kRadianceUnits = " W/(m^2 sr nm) ";
constexpr std::string_view kIrradianceUnits = " W/(m^2 nm)    ";

// The second number times 2 pi is the solid-angle integral of the response: 0.5 gives pi for the
// cosine, 1 gives 2 pi for the hemisphere and 2 gives 4 pi for the sphere.
const std::array<DetectorType, 5> kTypes = {{
    {Isensor::kRadiance, "radiance", std::nullopt, LaunchLaw::kTopHat, 0.0F, kRadianceUnits,
     "     a radiance detector with a top-hat angular response and",
     " enter 1 for Gershun tube with top-hat response (for L)",
     "    Detector type is a radiance sensor with a top-hat response and an in-water field of "
     "view half-angle ="},
    {Isensor::kTsrb, "radiance", 9.0F, LaunchLaw::kTsrb, 0.0F, kRadianceUnits,
     "     a TSRB Lu sensor", " enter 2 for TSRB Lu sensor",
     "    Detector type is a TSRB Lu sensor"},
    {Isensor::kPlane, "plane irradiance", 90.0F, LaunchLaw::kCosine, 0.5F, kIrradianceUnits,
     "     a plane irradiance detector (cosine response)",
     " enter 3 for cosine response (for Ed or Eu)",
     "    Detector type is a plane irradiance detector (cosine response)"},
    {Isensor::kHemispherical, "hemispherical scalar irradiance", 90.0F, LaunchLaw::kUniformCap,
     1.0F, kIrradianceUnits,
     "     a 2pi hemispherical scalar irradiance detector (uniform response)",
     " enter 4 for uniform response over 2pi (for Eod or Eou)",
     "    Detector type is a 2 pi hemispherical scalar irradiance detector (uniform response)"},
    {Isensor::kScalar, "scalar irradiance", 180.0F, LaunchLaw::kUniformCap, 2.0F, kIrradianceUnits,
     "     a 4pi scalar irradiance detector (uniform response)",
     " enter 5 for uniform response over 4pi (for Eo)",
     "    Detector type is a 4 pi scalar irradiance detector (uniform response)"},
}};

}  // namespace

std::span<const DetectorType> detector_types() {
  return kTypes;
}

// Searches by the stored code, not by position, so row order does not matter here. The pointer
// refers to the static table and must not be deleted; code 0, a state's default, matches no row.
const DetectorType* detector_type(std::int32_t isensor) {
  for (const DetectorType& t : kTypes) {
    if (t.isensor == isensor) return &t;
  }
  return nullptr;
}

}  // namespace korva
