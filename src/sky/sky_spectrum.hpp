// The sky of a spectral run: the direct and diffuse plane irradiances just
// above the sea surface in every band [W/(m^2 nm)], from a user's table or
// from the clear-sky model for the run's date, time and place.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "run/state.hpp"
#include "sky/clear_sky_data.hpp"

namespace korva {

struct BandSky {
  double nm = 0;       // the band's wavelength [nm]
  double direct = 0;   // the Sun's plane irradiance [W/(m^2 nm)]
  double diffuse = 0;  // the sky's plane irradiance [W/(m^2 nm)]
  // The idealized sky's inputs for the band: the total plane irradiance and
  // the diffuse share of it (0 under a dark sky).
  double edtotl() const { return direct + diffuse; }
  double rsky() const;
};

struct SkySpectrum {
  std::string source;  // one line for the printout and results
  std::vector<BandSky> bands;
};

// The bands' sky from a table with the header wavelength,direct,diffuse,
// linear between rows and taken as it is. A missing file is a FileError; a
// malformed line, a negative value or a band outside the table an
// InputError naming the file (and the line or the wavelength).
SkySpectrum read_sky_spectrum(const std::filesystem::path& path,
                              const std::vector<double>& wavelengths_nm);

// The bands' sky from RadTran for the Sun that sunang finds for the run's
// day, time, latitude and longitude, linear between its whole nanometres.
// Under the idealized sky the model gives the shape only: each part is scaled
// so that the band at wavenm has the run's Edtotl and Rsky. Under the
// semi-empirical skies the model's irradiances are used, adjusted for cloud
// as the run's own wavelength is. A band outside 350-800 nm, a Sun below the
// horizon or a model with nothing to scale at wavenm is an InputError.
SkySpectrum clear_sky_spectrum(const RunState& s, const ClearSkyTable& data,
                               const std::vector<double>& wavelengths_nm);

// The source line and the table nm, direct, diffuse, Edtotl, Rsky, a line a band.
void write_sky_spectrum(std::ostream& out, const SkySpectrum& sky);

}  // namespace korva
