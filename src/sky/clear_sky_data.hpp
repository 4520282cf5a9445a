// The clear-sky spectral data: extraterrestrial irradiance and the ozone,
// mixed-gas and water-vapour absorption coefficients at every whole
// nanometre from 350 to 801 nm, read once per run from the data file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>

#include "platform/data_files.hpp"

namespace korva {

struct ClearSkyTable {
  static constexpr int kEntries = 452;          // entry i (1-based) is 349 + i nm
  std::array<std::int32_t, kEntries> lambda{};  // [nm]
  std::array<float, kEntries> fo{};             // extraterrestrial irradiance [W/(m^2 nm)]
  std::array<float, kEntries> oza{};            // ozone absorption [1/atm-cm]
  std::array<float, kEntries> ag{};             // mixed-gas absorption [1]
  std::array<float, kEntries> aw{};             // water-vapour absorption [1/cm]
};

// Reads the data file: 5 header lines, then 226 lines of two entries in
// fixed columns (I4, 4F7, 5X, I4, 4F7; a real without a decimal point has
// four implied decimals). Fo is stored times 10. A missing file or a line out
// of layout ends the run naming the file and line.
ClearSkyTable lidata(const std::filesystem::path& path);
// The same from a stream; `source` names it in error messages.
ClearSkyTable lidata(std::istream& in, const std::string& source);

// The places looked in: the working layout's ../source/gcirrad.txt, then the
// copy beside the program (build tree or installation).
std::vector<std::filesystem::path> default_data_candidates();

}  // namespace korva
