// Photon units of light: photosynthetically available radiation (PAR) from a
// spectral irradiance, and the daily light integral from PAR over a day.
#pragma once

#include <span>

namespace korva {

// Planck's constant [J s], the speed of light [m/s] and Avogadro's number
// [1/mol], exact in the SI since 2019.
inline constexpr double kPlanck = 6.62607015e-34;
inline constexpr double kLightSpeed = 299792458.0;
inline constexpr double kAvogadro = 6.02214076e23;

// Micromoles of photons per joule of light per nanometre of wavelength: a
// photon of wavelength lambda carries h c / lambda, so 1 J at lambda [nm] is
// lambda 1e-9 / (h c) photons, 1e-3 lambda / (h c N_A) umol (0.0083593).
inline constexpr double kUmolPerJouleNm = 1.0e-3 / (kPlanck * kLightSpeed * kAvogadro);

// PAR's band [nm].
inline constexpr double kParFirstNm = 400.0;
inline constexpr double kParLastNm = 700.0;

// PAR [umol photons m^-2 s^-1] of the spectral irradiance E [W m^-2 nm^-1]
// given at the wavelengths [nm] (strictly increasing): kUmolPerJouleNm times
// the trapezoid integral of lambda E over 400-700 nm. A band that straddles
// 400 or 700 nm is cut there, lambda E linear across it; the bands must reach
// both ends (std::invalid_argument otherwise, and for unequal lengths or
// wavelengths not increasing).
double par_umol(std::span<const double> wavelengths_nm, std::span<const double> e);

// The daily light integral [mol photons m^-2 d^-1] of PAR values
// [umol m^-2 s^-1], each held for dt [s]: 1e-6 sum PAR dt.
double daily_light_integral(std::span<const double> par_umol, double dt_s);

}  // namespace korva
