// A table of values by wavelength read from comma-separated text: `#` comment
// lines, one header row naming the columns, then rows of numbers whose first
// column (the wavelength [nm]) increases strictly. Values between rows are
// linear in wavelength; a wavelength outside the table is refused, never
// extrapolated. A field may be "-" (nothing tabulated there) where the caller
// allows it; it reads as NaN.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <istream>
#include <string>
#include <vector>

namespace korva {

// What a table's header and rows must hold.
struct SpectralLayout {
  std::vector<std::string> columns;  // the header's first names, the wavelength's first
  std::size_t optional = 0;          // how many more columns may follow, named anything
  std::size_t non_negative = 0;      // how many values after the wavelength must be >= 0
  bool dashes = false;               // whether "-" may stand for a value
};

// The file of a table, open for reading; a missing file or a folder is a
// FileError "cannot open the <what> <path>".
std::ifstream open_table_file(const std::filesystem::path& path, const std::string& what);

class SpectralTable {
 public:
  // Reads the table from `in`; `source` names it in error messages. Names are
  // compared without case and surrounding blanks. Errors are InputErrors
  // naming the source and line.
  SpectralTable(std::istream& in, std::string source, const SpectralLayout& layout);

  const std::string& source() const { return source_; }
  // Column count, the wavelength column included.
  std::size_t columns() const { return names_.size(); }
  const std::vector<std::string>& names() const { return names_; }
  std::size_t rows() const { return nm_.size(); }
  double first_nm() const { return nm_.front(); }
  double last_nm() const { return nm_.back(); }
  const std::vector<double>& wavelengths() const { return nm_; }
  // The value of column `col` (1 is the first after the wavelength) in row `row`.
  double value(std::size_t row, std::size_t col) const { return values_[row * stride() + col - 1]; }

  // Column `col` at `nm` [nm], linear between the bracketing rows. A wavelength
  // outside the table: an InputError naming the source and the wavelength.
  double at(double nm, std::size_t col) const;
  // Every column at `nm`, in order (wavelength excluded).
  std::vector<double> row_at(double nm) const;

 private:
  std::size_t stride() const { return names_.size() - 1; }
  // The row i and weight t with nm = (1 - t) nm_[i] + t nm_[i + 1].
  void bracket(double nm, std::size_t& i, double& t) const;

  std::string source_;
  std::vector<std::string> names_;
  std::vector<double> nm_;      // [nm], strictly increasing
  std::vector<double> values_;  // row after row, the wavelength left out
};

}  // namespace korva
