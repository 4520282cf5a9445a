// The optics of every band of a spectral run: the wavelengths the user asks
// for, the water at each (a user's table, the bio-optical model, or the run's
// own a and b), the reef's reflectances at each (a spectrum or the run's
// scalars) and the printout block that shows them. One trace serves all the
// bands; these are the numbers it weights them by.
#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "numerics/spectral_table.hpp"
#include "optics/water_optics.hpp"

namespace korva {

// The wavelengths a run may ask for [nm]: wider than any data file, so that a
// typo is caught here and the data's own ranges by the optics that use them.
inline constexpr double kBandMinNm = 300.0;
inline constexpr double kBandMaxNm = 1000.0;
// The most bands a run may have: a step typed too small must not fill memory.
inline constexpr std::size_t kMostSpectralBands = 1024;

// "start:end:step" (both ends included; the end when a whole number of steps
// reaches it within rounding), values apart by commas ("412,443,490") or one
// value ("550"), blanks around each number allowed, in the C locale. Anything
// else (an empty text, a text that is not a number, a step not above 0, an end
// below the start, wavelengths not strictly increasing, one outside
// kBandMinNm to kBandMaxNm, more than kMostSpectralBands) is one InputError line naming
// the text and what is wrong with it.
std::vector<double> parse_wavelengths(const std::string& text);

// A reef's reflectance by wavelength: a CSV table with the header
// wavelength,R, R in [0, 1], linear between rows; a wavelength outside the
// table is refused, never extrapolated.
class SpectralReflectance {
 public:
  // A missing file is a FileError; a malformed one (or R above 1) an
  // InputError naming the file (and the line or the wavelength).
  static SpectralReflectance read(const std::filesystem::path& path);
  SpectralReflectance(std::istream& in, const std::string& source);

  // R at `nm`; outside the table, an InputError naming the file and `nm`.
  double at(double nm) const { return table_.at(nm, 1); }
  const std::string& source() const { return table_.source(); }

 private:
  SpectralTable table_;
};

// The optics of one band.
struct BandOptics {
  double nm = 0;                    // [nm]
  double a = 0;                     // absorption [1/m]
  double b_w = 0;                   // scattering by the water itself [1/m]; 0 from a user table
  double b_p = 0;                   // scattering by particles [1/m] (the run's phase function)
  std::optional<double> parameter;  // the table's phase-function parameter at this band
  double Rtop = 0, Rwall = 0;       // reef reflectances [1]
  double b() const { return b_w + b_p; }
  double c() const { return a + b(); }
  // b / c; 0 for a water that attenuates nothing.
  double omega0() const { return c() > 0.0 ? b() / c() : 0.0; }
};

// Where the bands' optics come from. At most one of `table` and `model`;
// neither gives every band the run's own a and b, all of b by particles (a
// run that only wants the sky's spectrum). A reflectance spectrum left out
// gives every band the run's scalar. The pointers are held, not owned.
struct BandOpticsSources {
  const IopTable* table = nullptr;
  const BioOptical* model = nullptr;
  const SpectralReflectance* top = nullptr;
  const SpectralReflectance* wall = nullptr;
};

// The run's single-wavelength values, the fallback of every source left out.
struct RunOptics {
  double a = 0, b = 0;         // [1/m]
  double Rtop = 0, Rwall = 0;  // [1]
};

// The optics at each of `nm`. A wavelength a source cannot give is an
// InputError naming the file (or the parameter) and the wavelength; a table
// and a model together are an InputError.
std::vector<BandOptics> band_optics(const std::vector<double>& nm, const BandOpticsSources& from,
                                    const RunOptics& run);

// The printout block: a one-line heading saying where the optics came from,
// the column names, then one fixed-format line per band (nm, a, b_w, b_p, c,
// omega0, Rtop, Rwall, and the table's parameter when it has one).
void write_band_optics(std::ostream& out, const std::vector<BandOptics>& bands,
                       const BandOpticsSources& from);

// The Fournier-Forand index n whose phase function, with the slope mu of the
// particles' size distribution, backscatters the fraction `backscatter`:
// B = 1 - (1 - d^(v+1) - (1 - d^v) / 2) / ((1 - d) d^v), v = (3 - mu) / 2,
// d = 2 / (3 (n - 1)^2) (Fournier & Forand 1994; Mobley, Sundman & Boss
// 2002), which rises with n; found by bisection on n in [1.001, 1.4]. A
// fraction no such n gives is an InputError naming the range.
double fournier_forand_n(double backscatter, double mu);

}  // namespace korva
