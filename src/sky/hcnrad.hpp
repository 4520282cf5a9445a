// Harrison and Coombes normalized sky radiance: empirical clear and overcast
// distributions mixed by the cloud fraction.
#pragma once

#include <ostream>

#include "run/state.hpp"

namespace korva {

class HarrisonCoombes {
 public:
  // Relative radiance toward (theta, phi) for the Sun at (thetas, phis), all
  // in radians. The model has no value at sunset: on the first call a Sun at
  // or below the horizon is raised to 89 degrees, in the caller's variable.
  float hcnrad(const RunState& s, float& thetas, float phis, float theta, float phi,
               std::ostream* printout);

 private:
  bool started_ = false;
};

}  // namespace korva
