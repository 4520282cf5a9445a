/*
 * Turns wind, humidity and visibility into aerosol optics: three log-normal modes are summed at
 * three radii, a log-log fit gives alpha, and beta and g follow from it.
 */
#include "sky/navaer.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace korva {

float aerosol_growth_factor(float rh) {
  const float q = 0.01F * rh;
  return std::pow((2.0F - q) / (6.0F * (1.0F - q)), 0.333F);
}

MarineAerosol navaer(float& rh, float am, float wm, float ws, float v) {
  if (rh >= 100.0F) rh = 99.9F;
  const float f = aerosol_growth_factor(rh);
  // The lower limits keep both wind amplitudes positive: a mean wind of 0 would otherwise give
  // -12.9, and log10(d) below needs a positive d.
  const std::array<float, 3> amp{2000.0F * am * am, std::max(0.5F, 5.866F * (wm - 2.2F)),
                                 std::max(1.4e-5F, 0.01527F * (ws - 2.2F) * 0.05F)};
  constexpr std::array<float, 3> kMode{0.03F, 0.24F, 2.0F};   // mode radii [um]
  constexpr std::array<float, 3> kSample{0.1F, 1.0F, 10.0F};  // sampling radii [um]
  float sxy = 0.0F;
  float sxx = 0.0F;
  for (float r : kSample) {
    float d = 0.0F;
    for (std::size_t j = 0; j < 3; ++j) {
      const float l = std::log(r / (f * kMode[j]));
      d += amp[j] * std::exp(-l * l) / f;
    }
    // The logs are -1, 0 and 1, so sxx is 2 and the middle radius adds nothing.
    const float x = std::log10(r);
    sxy += x * std::log10(d);
    sxx += x * x;
  }
  MarineAerosol a;
  a.alpha = -(sxy / sxx + 3.0F);  // the size distribution's slope through the origin
  // Scales beta so that beta * lam^-alpha at 0.55 um is 3.91 / v whatever alpha is, about 0.26 at
  // 15 km.
  a.beta = (3.91F / v) * std::pow(0.55F, a.alpha);
  if (a.alpha > 1.2F) {
    a.g = 0.65F;
  } else if (a.alpha < 0.0F) {
    a.g = 0.82F;
  } else {
    a.g = 0.82F - 0.14167F * a.alpha;
  }
  a.omega = (0.972F - 0.0032F * am) * std::exp(0.000306F * rh);
  return a;
}

}  // namespace korva
