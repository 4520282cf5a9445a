/*
 * Evaluates a relative sky radiance for one view direction by blending an empirical clear sky with
 * an overcast one. The first call also writes the model's description and scales down a solar
 * zenith angle of 90 degrees or more. That change goes back through thetas and is not repeated, so
 * the caller must pass the adjusted angle on to later calls.
 */
#include "sky/hcnrad.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/fixed_format.hpp"

namespace korva {

float HarrisonCoombes::hcnrad(const RunState& s, float& thetas, float phis, float theta, float phi,
                              std::ostream* printout) {
  const float cloud = s.crsurf.cloudcover * 0.01F;
  if (!started_) {
    if (printout != nullptr) {
      *printout << "\n Normalized sky radiances are computed using sky model \"HCNRAD\""
                   " (Harrison and Coombes Normalized RADiances)\n\n"
                << "    The cloud fraction is cloud =" << fmt_f(cloud, 5, 1)
                << " (0 for a clear sky to 1 for a heavy overcast)\n";
    }
    const float half_pi = 2.0F * std::atan(1.0F);
    if (thetas >= half_pi) {
      thetas = thetas * 0.9888889F;  // 90 degrees becomes 89
      if (printout != nullptr) {
        *printout << "\n    The Harrison and Coombes sky radiance"
                     " model cannot be evaluated at sunset.\n"
                  << "    The solar zenith angle has been adjusted to a position of "
                  << fmt_f(thetas * Constants::rad2deg, 4, 1) << " degrees.\n";
      }
    }
    started_ = true;
  }
  const float cz = std::cos(thetas);
  const float c = std::cos(theta);
  const float sz = std::sqrt(1.0F - cz * cz);
  const float sn = std::sqrt(1.0F - c * c);
  // Rounding can lift |cos psi| just past 1 toward the Sun itself.
  const float cos_psi = std::clamp(cz * c + sz * sn * std::cos(phis - phi), -1.0F, 1.0F);
  const float psi = std::acos(cos_psi);
  // The last two factors rise toward 1 as the view direction or the Sun nears the horizon; looking
  // straight up, 1 - exp(-0.19) is only about 0.17.
  const float clear = (1.63F + 53.7F * std::exp(-5.49F * psi) + 2.04F * cos_psi * cos_psi * cz) *
                      (1.0F - std::exp(-0.19F / c)) * (1.0F - std::exp(-0.53F / cz));
  const float overcast = 0.45F + 0.12F * std::acos(cz) + 0.43F * c + 0.72F * std::exp(-1.88F * psi);
  return cloud * overcast + (1.0F - cloud) * clear;
}

}  // namespace korva
