// The idealized sky: radiance linear in the cosine of the viewing zenith
// angle, scaled to a given total irradiance and sky fraction.
#pragma once

#include <ostream>

#include "run/state.hpp"

namespace korva {

class CosineSky {
 public:
  // Relative radiance toward polar angle theta [rad] (0 at the zenith):
  // (Ccos cos(theta) + 1) L0, with L0 set on the first call so that the sky
  // integrates to the diffuse plane irradiance Edtotl Rsky.
  float cosrad(const RunState& s, float theta, std::ostream* printout);

  // Diffuse and direct plane irradiance [W/(m^2 nm)] from Edtotl and Rsky.
  void cosirrad(const RunState& s, float& eddif, float& eddir, std::ostream* printout);

 private:
  bool rad_started_ = false;
  bool irrad_started_ = false;
  float l0_ = 0.0F;  // radiance scale [W/(m^2 sr nm)]
};

}  // namespace korva
