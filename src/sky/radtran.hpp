// RADTRAN clear-sky spectral irradiance just above the sea surface (Gregg and
// Carder), with the Kasten and Czeplak cloud correction.
#pragma once

#include <array>
#include <ostream>

#include "run/state.hpp"
#include "sky/clear_sky_data.hpp"
#include "sky/navaer.hpp"

namespace korva {

// The wavelengths the clear-sky irradiance model offers [nm]: the run's
// wavelength is looked up at the nearest whole nanometre of its table.
inline constexpr float kWavenmMin = 350.0F;
inline constexpr float kWavenmMax = 800.0F;

// Relative optical air mass for the Sun at zenith angle theta [deg]
// (Kasten's formula): 1 / (cos(theta) + 0.50572 (96.07995 - theta)^-1.6364).
float relative_air_mass(float theta_deg, float rad2deg);

// Kasten and Czeplak's correction of a clear sky for cloud fraction `cloud`
// (0 clear to 1 overcast): above 0.25 the total is dimmed and the diffuse
// share set by the cloud alone; up to 0.25 the clear sky is kept. Returns
// whether it changed the irradiances.
bool cloud_adjusted(float cloud, float& total, float& eddif, float& eddir);

class RadTran {
 public:
  // Atmospheric parameters of one computation.
  struct Atmosphere {
    float theta = 0.0F;  // Sun zenith angle [deg]
    float p = 29.92F;    // pressure [in Hg]
    float am = 1.0F;     // air-mass type
    float rh = 80.0F;    // relative humidity [%]
    float w = 2.5F;      // precipitable water [cm]
    float wm = 0.0F;     // 24-hour mean wind speed [m/s]
    float ws = 0.0F;     // current wind speed [m/s]
    float vis = 15.0F;   // visibility [km]
    float o3 = 300.0F;   // total ozone [Dobson units]
  };
  using Spectrum = std::array<float, ClearSkyTable::kEntries>;

  explicit RadTran(const ClearSkyTable& data) : data_(data) {}

  // Diffuse and direct plane irradiance [W/(m^2 nm)] at the run's wavelength
  // for the Sun at zenith angle thetas_deg; returns the total. The first
  // call writes its blocks to `printout`.
  float gcirrad(const RunState& s, float thetas_deg, float& eddif, float& eddir,
                std::ostream* printout);

  // The spectra of the last computation.
  const Spectrum& edir() const { return edir_; }
  const Spectrum& edif() const { return edif_; }
  const Spectrum& ed() const { return ed_; }
  const Atmosphere& atmosphere() const { return atm_; }

 private:
  void gced(const RunState& s, std::ostream* printout);
  void atmodd(const Spectrum& fo, std::ostream* printout);

  const ClearSkyTable& data_;
  Atmosphere atm_;
  Spectrum edir_{}, edif_{}, ed_{};
  bool gcirrad_started_ = false;
  bool gced_started_ = false;
  bool atmodd_started_ = false;
};

}  // namespace korva
