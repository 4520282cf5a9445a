/*
 * Picks the variant alternative for a detector's law and turns the half-angle into the one
 * constant that law stores.
 */
#include "optics/launch_laws.hpp"

#include <stdexcept>

namespace korva {

DetectorLaunch launch_law(LaunchLaw law, float fov_half, const TsrbSampler* tsrb) {
  switch (law) {
    case LaunchLaw::kTopHat:
      return TopHatLaunch{static_cast<float>(std::sin(fov_half))};
    case LaunchLaw::kTsrb:
      // Only this law reads the table, so the others accept a null pointer.
      if (tsrb == nullptr) {
        throw std::logic_error("tracing started before its samplers were prepared");
      }
      return TsrbLaunch{tsrb};
    case LaunchLaw::kCosine:
      return CosineLaunch{};
    case LaunchLaw::kUniformCap:
      break;
  }
  // The stored value is the cap's height: a half-angle of pi/2 gives about 1, the half sphere, and
  // pi gives 2, the whole sphere.
  return UniformCapLaunch{1.0F - static_cast<float>(std::cos(fov_half))};
}

}  // namespace korva
