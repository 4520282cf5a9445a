/*
 * Loads a comma-separated table keyed by wavelength and interpolates it linearly. The constructor
 * checks the header, then puts a row's first field into nm_ and the others, row after row, into
 * values_. Lookups go through bracket, which finds the row and the fraction for at, and row_at
 * repeats that over the value columns. The strict order enforced while loading is what permits the
 * binary search and keeps the division by the row spacing from being by zero.
 */
#include "numerics/spectral_table.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <system_error>

#include "numerics/fixed_format.hpp"
#include "numerics/freeform.hpp"
#include "platform/errors.hpp"

namespace korva {
namespace {

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Empty fields are kept, so that a missing value shows up in the count or as a bad number:
  // "400,,3" gives "400", "" and "3".
  for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
    out.push_back(trimmed(std::string_view(line).substr(start, comma - start)));
  }
  out.push_back(trimmed(std::string_view(line).substr(start)));
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool skipped(const std::string& line) {
  const std::string t = trimmed(line);
  return t.empty() || t.front() == '#';
}

}  // namespace

std::ifstream open_table_file(const std::filesystem::path& path, const std::string& what) {
  std::ifstream file(path);
  std::error_code ec;
  // Opening a directory as a stream can succeed on some systems, so it is tested for separately.
  // The error_code overloads keep the filesystem calls from throwing in place of the FileError.
  if (!file || std::filesystem::is_directory(path, ec)) {
    throw FileError("cannot open the " + what + " " + path.string(),
                    !std::filesystem::exists(path, ec));
  }
  return file;
}

SpectralTable::SpectralTable(std::istream& in, std::string source, const SpectralLayout& layout)
    : source_(std::move(source)) {
  FreeFormReader reader(in, source_);
  const std::vector<std::string>& columns = layout.columns;
  std::string expected;
  for (const std::string& c : columns) expected += (expected.empty() ? "" : ",") + c;
  std::string line;
  // Stops at the end of the input even on a skipped line, so a file of nothing but comments fails
  // as a wrong header, quoting its last line.
  do {
    line = reader.read_line("the header " + expected);
  } while (skipped(line) && !reader.at_end());
  // The file's own names are kept; their number, optional columns included, fixes how many fields
  // a data row must have.
  names_ = fields(line);
  bool header =
      names_.size() >= columns.size() && names_.size() <= columns.size() + layout.optional;
  // The size test above must hold before names_ is indexed, hence header in the loop condition.
  // Names of optional columns are not compared.
  for (std::size_t k = 0; header && k < columns.size(); ++k) {
    header = lower(names_[k]) == lower(columns[k]);
  }
  if (!header) reader.fail("expected the header " + expected + ", found \"" + line + "\"");
  while (!reader.at_end()) {
    line = reader.read_line("a data row");
    if (skipped(line)) continue;
    const std::vector<std::string> row = fields(line);
    if (row.size() != names_.size()) {
      reader.fail("expected " + std::to_string(names_.size()) + " comma-separated values, found " +
                  std::to_string(row.size()));
    }
    for (std::size_t k = 0; k < row.size(); ++k) {
      // A "-" that the layout permits stays NaN and skips the sign check. The wavelength column
      // cannot be left out this way.
      double v = std::numeric_limits<double>::quiet_NaN();
      if (!(layout.dashes && k > 0 && row[k] == "-")) {
        const std::optional<double> read = decimal_real<double>(row[k]);
        if (!read) reader.fail("expected a number for " + names_[k] + ", found \"" + row[k] + "\"");
        v = *read;
        // Column 0 is the wavelength, so non_negative = 2 covers columns 1 and 2.
        if (k > 0 && k <= layout.non_negative && v < 0.0) {
          reader.fail(names_[k] + " = " + row[k] + " must not be negative");
        }
      }
      if (k == 0) {
        if (!nm_.empty() && !(v > nm_.back())) {
          reader.fail("the wavelength " + row[k] + " nm does not follow " + free_real(nm_.back()) +
                      " nm; wavelengths must increase strictly");
        }
        nm_.push_back(v);
      } else {
        // A row adds names_.size() - 1 entries here, as its wavelength is stored apart.
        values_.push_back(v);
      }
    }
  }
  if (nm_.empty()) throw InputError(source_ + ": the table has no data rows");
}

void SpectralTable::bracket(double nm, std::size_t& i, double& t) const {
  // The negated form refuses a NaN as well; both end wavelengths are accepted.
  if (!(nm >= nm_.front() && nm <= nm_.back())) {
    throw InputError(source_ + ": the wavelength " + free_real(nm) +
                     " nm lies outside the table's " + free_real(nm_.front()) + " to " +
                     free_real(nm_.back()) + " nm");
  }
  // The row at or below nm, and the last row's own value at the table's end.
  const auto up = std::upper_bound(nm_.begin(), nm_.end(), nm);
  // With rows at 400, 500 and 600, nm = 550 finds 600 at index 2, giving i = 1 and t = 0.5; nm =
  // 500 gives i = 1 and t = 0. The check above guarantees a row at or below nm, so the subtraction
  // cannot wrap.
  i = static_cast<std::size_t>(up - nm_.begin()) - 1;
  if (i + 1 == nm_.size()) {
    t = 0.0;
    return;
  }
  t = (nm - nm_[i]) / (nm_[i + 1] - nm_[i]);
}

double SpectralTable::at(double nm, std::size_t col) const {
  std::size_t i = 0;
  double t = 0.0;
  bracket(nm, i, t);
  // Returning early at t = 0 also keeps value from being asked for a row past the last one.
  // Between two rows, a NaN in either makes the result NaN.
  const double lo = value(i, col);
  // At a row, its own value exactly (interpolation would round it).
  if (t == 0.0) return lo;
  return lo + (value(i + 1, col) - lo) * t;
}

std::vector<double> SpectralTable::row_at(double nm) const {
  std::vector<double> out;
  // Starts at 1 because column 0 is the wavelength itself; out[0] is therefore column 1.
  for (std::size_t col = 1; col < names_.size(); ++col) out.push_back(at(nm, col));
  return out;
}

}  // namespace korva
