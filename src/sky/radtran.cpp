/*
 * Turns a Sun zenith angle and the run's wind, day, wavelength and cloud cover into diffuse,
 * direct and total irradiance. gcirrad resets the atmosphere and calls gced, which scales the
 * table's fo for the Earth-Sun distance and passes it to atmodd, which fills the three member
 * spectra. gcirrad then copies one entry and corrects the copy for cloud, so the stored spectra
 * stay cloud-free. Each of these three methods has its own first-call flag, raised even when there
 * is no printout.
 */
#include "sky/radtran.hpp"

#include <cmath>
#include <string>

#include "numerics/fixed_format.hpp"
#include "platform/errors.hpp"

namespace korva {
namespace {

std::string three_values(float dif, float dir, float tot) {
  return "     Ed(diffuse) =" + fmt_pe(dif, 11, 3) + "     Ed(direct) =" + fmt_pe(dir, 11, 3) +
         "     Ed(total) =" + fmt_pe(tot, 11, 3) + "\n";
}

}  // namespace

// The second term keeps the result finite at low Sun: about 1.99 at 60 degrees and 38 at 90.
// Beyond 96.07995 degrees the power has a negative base and gives NaN.
float relative_air_mass(float theta_deg, float rad2deg) {
  const float mu = std::cos(theta_deg / rad2deg);
  return 1.0F / (mu + 0.50572F * std::pow(96.07995F - theta_deg, -1.6364F));
}

bool cloud_adjusted(float cloud, float& total, float& eddif, float& eddir) {
  if (!(cloud > 0.25F)) return false;
  total = total * (1.0F - 0.75F * std::pow(cloud, 3.4F));
  eddif = (0.3F + 0.7F * cloud * cloud) * total;
  eddir = total - eddif;
  return true;
}

float RadTran::gcirrad(const RunState& s, float thetas_deg, float& eddif, float& eddir,
                       std::ostream* printout) {
  const float cloud = s.crsurf.cloudcover * 0.01F;
  // Read once because the flag is raised only at the end; a call that throws leaves it down.
  const bool first = !gcirrad_started_;
  if (first && printout != nullptr) {
    *printout << "\n Sky irradiances are computed using sky irradiance model \"RadTran\""
                 " (Gregg and Carder)\n\n"
              << "     The RadTran clear-sky irradiances are adjusted for cloudiness by the model"
                 " of Kasten and Czeplak using\n\n"
              << "     cloud = cloud fraction (0 for clear to 1 for heavy overcast) ="
              << fmt_f(cloud, 5, 2) << '\n';
  }
  // Starting afresh drops the previous call's values. The run has one wind speed, which serves as
  // both mean and current wind.
  atm_ = Atmosphere{};
  atm_.theta = thetas_deg;
  atm_.wm = s.crsurf.windspeed;
  atm_.ws = s.crsurf.windspeed;

  // Set-up has checked the wavelength; the table is looked up at the nearest
  // whole nanometre.
  if (!(s.crsurf.wavenm >= kWavenmMin && s.crsurf.wavenm <= kWavenmMax)) {
    // The negated range test also sends a NaN wavelength here, before it could become an index.
    throw InputError("wavenm = " + free_real(s.crsurf.wavenm) +
                     " nm is outside the clear-sky table; choose another wavelength");
  }
  const auto nearest = static_cast<long>(std::floor(s.crsurf.wavenm + 0.5F));
  // i counts from 1 at 350 nm and k from 0: 550.4 nm gives nearest 550, i 201 and k 200.
  const long i = nearest - 349;
  gced(s, printout);
  const auto k = static_cast<std::size_t>(i - 1);
  eddif = edif_[k];
  eddir = edir_[k];
  float total = ed_[k];
  if (first && printout != nullptr) {
    *printout << "\n  RadTran clear-sky spectral irradiances at" << fmt_f(s.crsurf.wavenm, 6, 1)
              << " nm:\n\n"
              << three_values(eddif, eddir, total);
  }
  // The correction stands first in the condition because it must run on every call; placed after
  // the printing tests it would be skipped once the first call is over.
  if (cloud_adjusted(cloud, total, eddif, eddir) && first && printout != nullptr) {
    *printout << "\n  Final spectral irradiances as adjusted for cloud cover:\n\n"
              << three_values(eddif, eddir, total);
  }
  gcirrad_started_ = true;
  return total;
}

void RadTran::gced(const RunState& s, std::ostream* printout) {
  if (!gced_started_ && printout != nullptr) {
    const Atmosphere& a = atm_;
    *printout << "\n   Parameter values used in the RadTran (Gregg & Carder) model:\n"
              << "     Solar zenith angle = " << fmt_f(a.theta, 7, 2) << " degrees\n"
              << "     Pressure           = " << fmt_f(a.p, 7, 2) << " in. Hg\n"
              << "     Air mass type      = " << fmt_f(a.am, 7, 2) << '\n'
              << "     Relative Humidity  = " << fmt_f(a.rh, 7, 2) << " %\n"
              << "     Precipitable water = " << fmt_f(a.w, 7, 2) << " cm\n"
              << "     24-hr wind speed   = " << fmt_f(a.wm, 7, 2) << " m/sec\n"
              << "     Current wind speed = " << fmt_f(a.ws, 7, 2) << " m/sec\n"
              << "     Visibility         = " << fmt_f(a.vis, 7, 2) << " km\n"
              << "     Total ozone        = " << fmt_f(a.o3, 7, 2) << " Dobson units\n"
              << "     Day of year        = " << fmt_d(s.cisurf.jday, 7) << '\n';
  }
  // Earth-Sun distance: the factor peaks at perihelion, day 3.
  const float d = 1.0F + 0.0167F * std::cos(Constants::twopi *
                                            static_cast<float>(s.cisurf.jday - 3) * 0.0027397261F);
  // At day 3 this is 1.0167 squared, about 1.034; half a year later it is about 0.967.
  const float factor = d * d;
  Spectrum fo{};
  for (std::size_t i = 0; i < fo.size(); ++i) fo[i] = factor * data_.fo[i];
  atmodd(fo, printout);
  if (!gced_started_ && printout != nullptr) {
    float total = 0.0F;
    for (float v : ed_) total += v;  // 1-nm steps: the sum is W/m^2
    *printout << " Irradiances are computed just above the sea surface\n\n"
              << " Total irradiance Ed(350-800 nm) = " << fmt_f(total, 8, 3) << " W/m2\n";
  }
  gced_started_ = true;
}

void RadTran::atmodd(const Spectrum& fo, std::ostream* printout) {
  const Atmosphere& a = atm_;
  const float o3c = 0.001F * a.o3;  // [atm-cm]
  const float mu = std::cos(a.theta / Constants::rad2deg);
  const float m = relative_air_mass(a.theta, Constants::rad2deg);
  // The constant is 1 / 29.92, so the default pressure leaves m unchanged.
  const float mp = m * a.p * 0.03342246F;  // pressure-corrected air mass
  const float moz = 1.0034537F / std::sqrt(mu * mu + 0.006907378F);

  // navaer may change rh in place, so it gets a copy and atm_ keeps its value.
  float rh = a.rh;
  const MarineAerosol aer = navaer(rh, a.am, a.wm, a.ws, a.vis);
  const bool first = !atmodd_started_ && printout != nullptr;
  if (first) {
    *printout << "\n    Parameters used in the Navy marine aerosol model:\n"
              << "     alpha                    =" << fmt_f(aer.alpha, 8, 4) << '\n'
              << "     beta                     =" << fmt_f(aer.beta, 8, 4) << '\n'
              << "     asymmetry parameter      =" << fmt_f(aer.g, 8, 4) << '\n'
              << "     single scattering albedo =" << fmt_f(aer.omega, 8, 4) << '\n';
  }
  // Forward-scattering probability of the aerosol.
  const float b = std::log(1.0F - aer.g);
  const float afs = b * (1.459F + b * (0.1595F + 0.4129F * b));
  const float bfs = b * (0.0783F + b * (-0.3824F - 0.5874F * b));
  // With g at 0, b is 0 and fa is 0.5, an even split between forward and backward.
  const float fa = 1.0F - 0.5F * std::exp((afs + bfs * mu) * mu);

  for (std::size_t i = 0; i < fo.size(); ++i) {
    const float lam = 0.001F * static_cast<float>(data_.lambda[i]);  // [um]
    const float lam2 = lam * lam;
    const float tau_r = 1.0F / (115.6406F * lam2 * lam2 - 1.335F * lam2);
    const float tr = std::exp(-mp * tau_r);
    const float toz = std::exp(-data_.oza[i] * o3c * moz);
    const float tau_a = aer.beta * std::pow(lam, -aer.alpha);
    if (first && data_.lambda[i] == 550) {
      *printout << "   Aerosol optical thickness at 550 nm =" << fmt_f(tau_a, 8, 4) << '\n';
    }
    const float ta = std::exp(-m * tau_a);
    // Absorption and scattering are split by omega, so taa times tas equals ta. The diffuse terms
    // need them apart: absorbed light is lost, scattered light partly arrives.
    const float taa = std::exp(-(1.0F - aer.omega) * tau_a * m);
    const float tas = std::exp(-aer.omega * tau_a * m);
    const float agm = data_.ag[i] * mp;
    const float tu = std::exp(-1.41F * agm / std::pow(1.0F + 118.3F * agm, 0.45F));
    const float awm = data_.aw[i] * a.w * m;
    const float tw = std::exp(-0.2385F * awm / std::pow(1.0F + 20.07F * awm, 0.45F));
    edir_[i] = fo[i] * mu * tr * toz * ta * tu * tw;
    // Half of the Rayleigh-scattered light is taken to come down; ia below takes the fraction fa
    // of the aerosol-scattered light instead.
    const float ir = 0.5F * fo[i] * mu * tu * tw * toz * taa * (1.0F - std::pow(tr, 0.95F));
    const float ia = fo[i] * mu * tu * tw * toz * std::pow(tr, 1.5F) * taa * fa * (1.0F - tas);
    edif_[i] = ir + ia;
    ed_[i] = edif_[i] + edir_[i];
  }
  atmodd_started_ = true;
}

}  // namespace korva
