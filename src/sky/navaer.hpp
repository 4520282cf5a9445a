// The Navy marine aerosol model: optical properties of a three-component
// log-normal marine aerosol from air-mass type, wind and humidity.
#pragma once

namespace korva {

struct MarineAerosol {
  float beta = 0.0F;   // turbidity: optical thickness at 1 um
  float alpha = 0.0F;  // Angstrom exponent
  float omega = 0.0F;  // single-scattering albedo
  float g = 0.0F;      // asymmetry parameter
};

// Growth of the particle radii with relative humidity rh [%] (below 100):
// ((2 - q) / (6 (1 - q)))^0.333 with q = rh / 100; 1 at 80 percent.
float aerosol_growth_factor(float rh);

// rh: relative humidity [%], set to 99.9 in place when at or above 100 (the
// growth factor is infinite there); am: air-mass type; wm, ws: 24-hour mean
// and current wind speed [m/s]; v: visibility [km].
MarineAerosol navaer(float& rh, float am, float wm, float ws, float v);

}  // namespace korva
