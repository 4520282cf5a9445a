#include "sky/clear_sky_data.hpp"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "numerics/freeform.hpp"
#include "platform/errors.hpp"

namespace korva {
namespace {

// The sun's extraterrestrial spectral irradiance peaks near 2.2 W/(m^2 nm).
// The file holds Fo/10.
constexpr float kMaxFo = 1.0F;  // [10 W/(m^2 nm)]
// Absorption coefficients of the data peak near 4 (mixed gases at 760 nm).
constexpr float kMaxAbsorption = 100.0F;

// One fixed-width real field times `scale`: blank means 0; without a decimal
// point the digits carry four implied decimals. The value must be finite as
// the float it is stored in, not only as the double it is read as.
float real_field(const std::string& line, std::size_t col, FreeFormReader& in, const char* what,
                 float top, float scale = 1.0F) {
  std::string text = line.size() > col ? line.substr(col, 7) : std::string();
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return 0.0F;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  const bool point = text.find('.') != std::string::npos;
  std::string digits = text[0] == '+' ? text.substr(1) : text;
  for (char& c : digits) {
    if (c == 'D' || c == 'd') c = 'e';
  }
  double v = 0.0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  const std::string where =
      std::string("columns ") + std::to_string(col + 1) + "-" + std::to_string(col + 7);
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size() || !std::isfinite(v)) {
    in.fail(where + ": expected a number for " + what + ", found \"" + text + "\"");
  }
  const float stored = scale * static_cast<float>(point ? v : v / 1.0e4);
  if (!std::isfinite(stored)) {
    in.fail(where + ": the number " + text + " for " + what + " is out of the range of a real");
  }
  // Physical bounds in the file's units, far beyond any real spectrum: a
  // negative absorption or an irradiance of 1e37 makes the sky NaN or infinite.
  if (!(stored >= 0.0F && stored <= top * scale)) {
    std::ostringstream bound;
    bound << top;
    in.fail(where + ": " + what + " = " + text + " is out of its range 0 to " + bound.str());
  }
  return stored;
}

std::int32_t int_field(const std::string& line, std::size_t col, FreeFormReader& in) {
  const std::string text = line.size() > col ? line.substr(col, 4) : std::string();
  const std::size_t first = text.find_first_not_of(' ');
  std::int32_t v = 0;
  const char* begin = text.data() + (first == std::string::npos ? text.size() : first);
  const auto res = std::from_chars(begin, text.data() + text.size(), v);
  if (first == std::string::npos || res.ec != std::errc() || res.ptr != text.data() + text.size()) {
    in.fail("columns " + std::to_string(col + 1) + "-" + std::to_string(col + 4) +
            ": expected a wavelength in whole nm, found \"" + text + "\"");
  }
  return v;
}

}  // namespace

ClearSkyTable lidata(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::error_code ec;
  if (!file || std::filesystem::is_directory(path, ec)) {
    throw FileError("cannot open the clear-sky data file " + path.string() +
                        "; put gcirrad.txt in ../source/ or give its path",
                    !std::filesystem::exists(path));
  }
  return lidata(file, path.string());
}

ClearSkyTable lidata(std::istream& file, const std::string& source) {
  FreeFormReader in(file, source);
  for (int k = 0; k < 5; ++k) in.read_line("a header line");
  ClearSkyTable t;
  for (int row = 0; row < ClearSkyTable::kEntries / 2; ++row) {
    const std::string line = in.read_line("a data line");
    for (int half = 0; half < 2; ++half) {
      const std::size_t base = half == 0 ? 0 : 37;  // the second entry starts in column 38
      const auto i = static_cast<std::size_t>(2 * row + half);
      t.lambda[i] = int_field(line, base, in);
      t.fo[i] = real_field(line, base + 4, in, "Fo/10", kMaxFo, 10.0F);
      t.oza[i] = real_field(line, base + 11, in, "oza", kMaxAbsorption);
      t.ag[i] = real_field(line, base + 18, in, "ag", kMaxAbsorption);
      t.aw[i] = real_field(line, base + 25, in, "aw", kMaxAbsorption);
      // Entry i is looked up as the wavelength 350 + i nm.
      const auto expected = static_cast<std::int32_t>(350 + i);
      if (t.lambda[i] != expected) {
        in.fail("expected the entry for " + std::to_string(expected) + " nm, found " +
                std::to_string(t.lambda[i]) + " nm; the file must list 350 to 801 nm in order");
      }
    }
  }
  return t;
}

std::vector<std::filesystem::path> default_data_candidates() {
  std::vector<std::filesystem::path> out{"../source/gcirrad.txt"};
  for (auto& p : installed_data_candidates("gcirrad.txt")) out.push_back(std::move(p));
  return out;
}

}  // namespace korva
