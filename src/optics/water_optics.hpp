// The inherent optical properties of the water by wavelength: a user's table
// of a and b, or the bio-optical model of sea water built from chlorophyll,
// coloured dissolved organic matter and particles over the pure-water data of
// water_optics.txt. Coefficients are in 1/m, wavelengths in nm.
#pragma once

#include <filesystem>
#include <fstream>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "numerics/spectral_table.hpp"

namespace korva {

// A user's table with the header wavelength,a,b and an optional fourth column
// (the phase function's parameter, per wavelength), linear between rows.
class IopTable {
 public:
  struct Iop {
    double a = 0;                     // absorption [1/m]
    double b = 0;                     // scattering [1/m]
    std::optional<double> parameter;  // the fourth column's value, when there is one
  };

  // Errors (a missing file, a malformed line, a negative coefficient) are
  // FileErrors and InputErrors naming the file and line.
  static IopTable read(const std::filesystem::path& path);
  IopTable(std::istream& in, const std::string& source);

  // The properties at `nm`; a wavelength outside the table is an InputError
  // naming the file and the wavelength.
  Iop at(double nm) const;
  const SpectralTable& table() const { return table_; }

 private:
  SpectralTable table_;
};

// Pure water and phytoplankton by wavelength, as data/water_optics.txt gives
// them (made by data/make_water_optics.py from the published tables).
class WaterOpticsData {
 public:
  static WaterOpticsData read(const std::filesystem::path& path);
  WaterOpticsData(std::istream& in, const std::string& source);

  double a_w(double nm) const { return table_.at(nm, 1); }   // pure water [1/m]
  double b_sw(double nm) const { return table_.at(nm, 2); }  // pure sea water [1/m]
  // a_phi = A_phi Chl^E_phi; NaN where the table has none (outside 400-700 nm).
  double a_phi_coefficient(double nm) const { return table_.at(nm, 3); }  // A_phi [1/m]
  double a_phi_exponent(double nm) const { return table_.at(nm, 4); }     // E_phi [1]
  const SpectralTable& table() const { return table_; }

 private:
  SpectralTable table_;
};

// Where water_optics.txt is: ../source/water_optics.txt beside the clear-sky
// data file, then the copy beside the program (build tree or installation).
std::vector<std::filesystem::path> default_water_optics_candidates();

// The bio-optical model's inputs, as the user names them.
struct BioOpticalParameters {
  double chl = 0;               // chlorophyll concentration Chl [mg m^-3]
  double ag440 = 0;             // CDOM absorption at 440 nm [1/m]
  double cdom_slope = 0.014;    // CDOM spectral slope S [1/nm]
  std::optional<double> bp550;  // particle scattering at 550 nm [1/m]; from Chl when absent
  double bp_exponent = 1.0;     // b_p proportional to (550 / lambda)^bp_exponent
  // The particles' backscatter fraction b_bp / b_p: with Fournier-Forand
  // particles it sets their index n for the run's slope mu.
  std::optional<double> bbp_ratio;
};

// The water at one wavelength [1/m].
struct WaterIops {
  double a = 0;    // total absorption: pure water, phytoplankton, CDOM
  double b_w = 0;  // pure-seawater scattering (its own phase function, WaterScattering)
  double b_p = 0;  // particle scattering
  double b() const { return b_w + b_p; }
};

// a(lambda) = a_w + A_phi Chl^E_phi + ag440 exp(-S (lambda - 440)) (Pope &
// Fry 1997 with Smith & Baker 1981 beyond them; Bricaud et al. 1998; Bricaud,
// Morel & Prieur 1981); b_w = b_sw (Morel 1974); b_p = bp550 (550 /
// lambda)^n with, when bp550 is not given, Loisel & Morel's (1998) 0.416
// Chl^0.766 and n = 1.
class BioOptical {
 public:
  // Negative or non-finite parameters are an InputError naming the parameter.
  // `data` is held, not copied: it must outlive the model.
  BioOptical(const WaterOpticsData& data, const BioOpticalParameters& p);

  // The water at `nm`. A wavelength outside the data (350-800 nm), or outside
  // the phytoplankton table (400-700 nm) when Chl > 0, is an InputError.
  WaterIops at(double nm) const;
  double bp550() const { return bp550_; }
  // The model's inputs as given and the data it is built on (for the printout).
  const BioOpticalParameters& parameters() const { return p_; }
  const WaterOpticsData& data() const { return *data_; }

 private:
  const WaterOpticsData* data_;
  BioOpticalParameters p_;
  double bp550_;  // [1/m]
};

}  // namespace korva
