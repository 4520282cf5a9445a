/*
 * Gives the water's absorption and scattering at a wavelength, either looked up in a user's table
 * or computed by a bio-optical model. Both table classes just describe their columns to
 * SpectralTable and read values back by column index. BioOptical checks its inputs and settles
 * bp550_ once, on construction, so at() only combines them with the data for each wavelength.
 */
#include "optics/water_optics.hpp"

#include <cmath>
#include <fstream>

#include "numerics/fixed_format.hpp"
#include "platform/data_files.hpp"
#include "platform/errors.hpp"

namespace korva {

IopTable IopTable::read(const std::filesystem::path& path) {
  std::ifstream file = open_table_file(path, "table of absorption and scattering");
  return IopTable(file, path.string());
}

IopTable::IopTable(std::istream& in, const std::string& source)
    : table_(in, source, {.columns = {"wavelength", "a", "b"}, .optional = 1, .non_negative = 2}) {}

IopTable::Iop IopTable::at(double nm) const {
  Iop out;
  out.a = table_.at(nm, 1);
  out.b = table_.at(nm, 2);
  // The count includes the wavelength column, so 4 means the optional one is present; otherwise
  // parameter stays empty rather than 0.
  if (table_.columns() > 3) out.parameter = table_.at(nm, 3);
  return out;
}

WaterOpticsData WaterOpticsData::read(const std::filesystem::path& path) {
  std::ifstream file = open_table_file(path, "water optics data file");
  return WaterOpticsData(file, path.string());
}

WaterOpticsData::WaterOpticsData(std::istream& in, const std::string& source)
    : table_(in, source,
             {.columns = {"wavelength_nm", "a_w", "b_sw", "A_phi", "E_phi"},
              .non_negative = 4,
              .dashes = true}) {}

std::vector<std::filesystem::path> default_water_optics_candidates() {
  std::vector<std::filesystem::path> out{"../source/water_optics.txt"};
  for (auto& p : installed_data_candidates("water_optics.txt")) out.push_back(std::move(p));
  return out;
}

BioOptical::BioOptical(const WaterOpticsData& data, const BioOpticalParameters& p)
    : data_(&data), p_(p) {
  const auto check = [](double v, const char* name) {
    // isfinite turns away NaN as well as infinity; zero passes.
    if (!(std::isfinite(v) && v >= 0.0)) {
      throw InputError(std::string("the bio-optical parameter ") + name + " = " + free_real(v) +
                       " must be a number 0 or above");
    }
  };
  check(p.chl, "Chl");
  check(p.ag440, "ag440");
  check(p.cdom_slope, "S");
  if (p.bp550) check(*p.bp550, "bp550");
  check(p.bp_exponent, "the particle scattering's spectral slope");
  // Loisel & Morel (1998): b_p(550) = 0.416 Chl^0.766 [1/m], Chl in mg m^-3.
  bp550_ = p.bp550 ? *p.bp550 : 0.416 * std::pow(p.chl, 0.766);
}

WaterIops BioOptical::at(double nm) const {
  WaterIops out;
  double a_phi = 0.0;
  // Without chlorophyll the lookup is skipped, so wavelengths with no phytoplankton data remain
  // usable.
  if (p_.chl > 0.0) {
    a_phi = data_->a_phi_coefficient(nm) * std::pow(p_.chl, data_->a_phi_exponent(nm));
    // A NaN coefficient carries through the product, even at Chl = 1, where pow returns 1 whatever
    // the exponent.
    if (std::isnan(a_phi)) {
      throw InputError(data_->table().source() + ": no phytoplankton absorption at " +
                       free_real(nm) + " nm (Bricaud et al. 1998 give 400 to 700 nm)");
    }
  }
  // Equals ag440 at 440 nm; with S = 0.014 it falls to about 0.25 of that at 540 nm.
  const double a_g = p_.ag440 * std::exp(-p_.cdom_slope * (nm - 440.0));
  out.a = data_->a_w(nm) + a_phi + a_g;
  out.b_w = data_->b_sw(nm);
  // With exponent 1, 440 nm gives 1.25 times bp550_.
  out.b_p = bp550_ * std::pow(550.0 / nm, p_.bp_exponent);
  return out;
}

}  // namespace korva
