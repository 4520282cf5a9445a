// Limits of run parameters that more than one part of the program checks: one
// range and one message each, wherever the value enters.
#pragma once

#include <optional>
#include <string>

namespace korva {

// The wavelengths the clear-sky irradiance model offers [nm].
inline constexpr float kWavenmMin = 350.0F;
inline constexpr float kWavenmMax = 800.0F;

// Why `wavenm` cannot be used by the semi-empirical sky, or nothing.
std::optional<std::string> wavelength_problem(float wavenm);

// Why the water cannot be traced: a negative coefficient, or no attenuation
// at all (c = 0 gives no free path and omega0 = 0/0). Nothing when it can.
std::optional<std::string> water_problem(float a, float b);

}  // namespace korva
