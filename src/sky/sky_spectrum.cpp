#include "sky/sky_spectrum.hpp"

#include <cmath>
#include <cstddef>

#include "numerics/fixed_format.hpp"
#include "numerics/spectral_table.hpp"
#include "platform/errors.hpp"
#include "sky/radtran.hpp"
#include "sky/sunang.hpp"

namespace korva {
namespace {

// The wavelength of RadTran's first entry [nm]; one entry per whole nm.
constexpr double kFirstNm = 350.0;

// A spectrum of RadTran's at nm, linear between whole nanometres and the
// entry itself at a whole nanometre.
double at_nm(const RadTran::Spectrum& v, double nm) {
  const double whole = std::floor(nm);
  const auto k = static_cast<std::size_t>(whole - kFirstNm);
  const double t = nm - whole;
  const double lo = v[k];
  if (t == 0.0) return lo;
  return lo + (static_cast<double>(v[k + 1]) - lo) * t;
}

void check_in_model(double nm, const std::string& what) {
  if (!(nm >= kWavenmMin && nm <= kWavenmMax)) {
    throw InputError(what + " " + free_real(nm) + " nm lies outside the clear-sky model's " +
                     free_real(kWavenmMin) + " to " + free_real(kWavenmMax) +
                     " nm; give the bands' sky by --sky-spectrum");
  }
}

std::string trimmed_f(double v, int d) {
  std::string text = fmt_f(v, 12, d);
  return text.substr(text.find_first_not_of(' '));
}

}  // namespace

double BandSky::rsky() const {
  const double total = edtotl();
  return total == 0.0 ? 0.0 : diffuse / total;
}

SkySpectrum read_sky_spectrum(const std::filesystem::path& path,
                              const std::vector<double>& wavelengths_nm) {
  std::ifstream file = open_table_file(path, "sky spectrum table");
  const SpectralTable table(file, path.string(),
                            {.columns = {"wavelength", "direct", "diffuse"}, .non_negative = 2});
  SkySpectrum out{.source = "table " + path.string(), .bands = {}};
  for (const double nm : wavelengths_nm) {
    out.bands.push_back({.nm = nm, .direct = table.at(nm, 1), .diffuse = table.at(nm, 2)});
  }
  return out;
}

SkySpectrum clear_sky_spectrum(const RunState& s, const ClearSkyTable& data,
                               const std::vector<double>& wavelengths_nm) {
  for (const double nm : wavelengths_nm) check_in_model(nm, "the band");
  const bool idealized = s.cisurf.iskymodel == Iskymodel::kIdealized;
  const double wavenm = s.crsurf.wavenm;
  if (idealized) check_in_model(wavenm, "wavenm =");

  const SunPosition sun = sunang(s.cisurf.jday, s.crsurf.gmt, Constants::rad2deg,
                                 s.crsurf.longitude, s.crsurf.latitude, nullptr);
  const std::string when = "day " + free_int(s.cisurf.jday) + ", " + free_real(s.crsurf.gmt) +
                           " h GMT, latitude " + free_real(s.crsurf.latitude) + ", longitude " +
                           free_real(s.crsurf.longitude);
  const std::string zenith = "Sun zenith " + trimmed_f(sun.zenith, 2) + " degrees";
  // Past 90 degrees the model's cosine turns negative and its air mass fails.
  if (!(sun.zenith < 90.0F)) {
    throw InputError("the Sun is below the horizon on " + when + " (" + zenith +
                     "): the clear-sky model has no sky; give the bands' sky by --sky-spectrum");
  }
  std::string source = "clear-sky model for " + when + " (" + zenith + ")";

  RadTran radtran(data);
  float eddif = 0.0F;  // the run's own wavelength: not needed here
  float eddir = 0.0F;
  radtran.gcirrad(s, sun.zenith, eddif, eddir, nullptr);
  RadTran::Spectrum dir = radtran.edir();
  RadTran::Spectrum dif = radtran.edif();
  // Each band is model(nm) / model(wavenm) times the level at wavenm, the
  // ratio first so that the band at wavenm has the level exactly; the
  // semi-empirical skies keep the model's own levels.
  double dir0 = 1.0;
  double dif0 = 1.0;
  double dir_level = 1.0;
  double dif_level = 1.0;
  if (idealized) {
    dir0 = at_nm(dir, wavenm);
    dif0 = at_nm(dif, wavenm);
    if (!(dir0 > 0.0 && dif0 > 0.0)) {
      throw InputError("the " + source + " has no " + (dir0 > 0.0 ? "diffuse" : "direct") +
                       " irradiance at wavenm = " + free_real(wavenm) +
                       " nm to scale to Edtotl and Rsky; give the bands' sky by --sky-spectrum");
    }
    dir_level = static_cast<double>(s.crsurf.Edtotl) * (1.0 - s.crsurf.Rsky);
    dif_level = static_cast<double>(s.crsurf.Edtotl) * s.crsurf.Rsky;
    source += ", scaled to Edtotl = " + free_real(s.crsurf.Edtotl) +
              " and Rsky = " + free_real(s.crsurf.Rsky) + " at " + free_real(wavenm) + " nm";
  } else {
    // Whole nanometre by whole nanometre as gcirrad adjusts the run's own
    // wavelength; the adjustment is linear, so it commutes with interpolation.
    const float cloud = s.crsurf.cloudcover * 0.01F;
    bool adjusted = false;
    for (std::size_t k = 0; k < dir.size(); ++k) {
      float total = radtran.ed()[k];
      adjusted = cloud_adjusted(cloud, total, dif[k], dir[k]);
    }
    if (adjusted) source += ", adjusted for " + free_real(s.crsurf.cloudcover) + " % cloud";
  }

  SkySpectrum out{.source = source, .bands = {}};
  for (const double nm : wavelengths_nm) {
    out.bands.push_back({.nm = nm,
                         .direct = at_nm(dir, nm) / dir0 * dir_level,
                         .diffuse = at_nm(dif, nm) / dif0 * dif_level});
  }
  return out;
}

void write_sky_spectrum(std::ostream& out, const SkySpectrum& sky) {
  out << " Sky just above the sea surface by band, from the " << sky.source << "\n"
      << "       nm     direct    diffuse     Edtotl    Rsky   [W/(m^2 nm)]\n";
  for (const BandSky& b : sky.bands) {
    out << fmt_f(b.nm, 9, 2) << fmt_pe(b.direct, 11, 3) << fmt_pe(b.diffuse, 11, 3)
        << fmt_pe(b.edtotl(), 11, 3) << fmt_f(b.rsky(), 8, 4) << '\n';
  }
}

}  // namespace korva
