/*
 * Turns a typed wavelength text into per-band optics, prints them, and inverts the Fournier-Forand
 * backscatter formula. The wavelengths from parse_wavelengths go to band_optics, which looks each
 * one up in the sources given and falls back on the run's values. write_band_optics needs the same
 * sources again, to say where the numbers came from. Bad input ends in an exception, so no partial
 * list is returned. fournier_forand_n stands apart from that path.
 */
#include "optics/band_optics.hpp"

#include <cmath>
#include <string_view>

#include "numerics/fixed_format.hpp"
#include "numerics/freeform.hpp"
#include "platform/errors.hpp"

namespace korva {
namespace {

// How far short of a whole number of steps the end may fall and still be
// reached: rounding in (end - start) / step, never a band's width.
constexpr double kStepTolerance = 1e-9;

[[noreturn]] void refuse(const std::string& text, const std::string& what) {
  throw InputError("the wavelengths \"" + text + "\": " + what);
}

std::string_view trimmed(std::string_view t) {
  const auto first = t.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return t.substr(first, t.find_last_not_of(" \t") - first + 1);
}

// Empty fields are kept so that number can refuse them: "412,,443" gives three parts, the middle
// one empty. The parts are views into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t k; (k = text.find(at, start)) != std::string_view::npos; start = k + 1) {
    out.push_back(trimmed(text.substr(start, k - start)));
  }
  out.push_back(trimmed(text.substr(start)));
  return out;
}

double number(const std::string& text, std::string_view field) {
  if (field.empty()) refuse(text, "a value is missing");
  const std::optional<double> v = decimal_real<double>(field);
  if (!v) refuse(text, "\"" + std::string(field) + "\" is not a number");
  return *v;
}

void check_range(const std::string& text, double nm) {
  // Negated so that a NaN, for which both comparisons are false, is refused too.
  if (!(nm >= kBandMinNm && nm <= kBandMaxNm)) {
    refuse(text, free_real(nm) + " nm lies outside " + free_real(kBandMinNm) + " to " +
                     free_real(kBandMaxNm) + " nm");
  }
}

std::string too_many(double count) {
  return free_real(std::floor(count)) + " bands, more than the " +
         std::to_string(kMostSpectralBands) + " a run may have";
}

std::vector<double> range(const std::string& text, const std::vector<std::string_view>& parts) {
  if (parts.size() != 3) refuse(text, "a range is start:end:step");
  const double start = number(text, parts[0]);
  const double end = number(text, parts[1]);
  const double step = number(text, parts[2]);
  if (!(step > 0.0)) refuse(text, "the step " + free_real(step) + " nm must be above 0");
  if (end < start) {
    refuse(text,
           "the end " + free_real(end) + " nm lies below the start " + free_real(start) + " nm");
  }
  check_range(text, start);
  check_range(text, end);
  // Counted before anything is allocated, as a real: a tiny step would
  // overflow an integer.
  const double steps = (end - start) / step;
  // The tolerance lets a quotient rounded to 2.9999999999 count as 3 steps, where a bare floor
  // would lose the last band.
  const double whole = std::floor(steps + kStepTolerance);
  if (whole + 1.0 > static_cast<double>(kMostSpectralBands)) refuse(text, too_many(whole + 1.0));
  // One more than the steps, for the start: 400:500:30 makes 3.33 steps, so whole is 3 and the
  // four bands are 400, 430, 460 and 490, without the end.
  const auto count = static_cast<std::size_t>(whole) + 1;
  std::vector<double> out;
  out.reserve(count);
  // Each band from the start, not from the one before: no drift over the range.
  for (std::size_t k = 0; k < count; ++k) out.push_back(start + static_cast<double>(k) * step);
  // The end itself when the steps reach it, not its rounded neighbour.
  if (std::abs(steps - whole) <= kStepTolerance) out.back() = end;
  // A step below the spacing of reals near the start repeats wavelengths.
  for (std::size_t k = 1; k < out.size(); ++k) {
    if (!(out[k] > out[k - 1])) {
      refuse(text, "the step " + free_real(step) + " nm is too small to tell the bands apart");
    }
  }
  return out;
}

std::vector<double> list(const std::string& text, const std::vector<std::string_view>& parts) {
  if (parts.size() > kMostSpectralBands) refuse(text, too_many(static_cast<double>(parts.size())));
  std::vector<double> out;
  for (const std::string_view part : parts) {
    const double nm = number(text, part);
    check_range(text, nm);
    if (!out.empty() && !(nm > out.back())) {
      refuse(text, free_real(nm) + " nm does not follow " + free_real(out.back()) +
                       " nm; wavelengths must increase strictly");
    }
    out.push_back(nm);
  }
  return out;
}

}  // namespace

std::vector<double> parse_wavelengths(const std::string& text) {
  if (trimmed(text).empty()) {
    refuse(text, "no wavelength given; give start:end:step, values apart by commas or one value");
  }
  // One colon anywhere selects the range form, so "412:443" is refused for having two parts. A
  // single value comes back from split as a list of one.
  if (text.find(':') != std::string::npos) return range(text, split(text, ':'));
  return list(text, split(text, ','));
}

SpectralReflectance SpectralReflectance::read(const std::filesystem::path& path) {
  std::ifstream file = open_table_file(path, "reflectance spectrum");
  return SpectralReflectance(file, path.string());
}

SpectralReflectance::SpectralReflectance(std::istream& in, const std::string& source)
    : table_(in, source, {.columns = {"wavelength", "R"}, .non_negative = 1}) {
  for (std::size_t row = 0; row < table_.rows(); ++row) {
    const double r = table_.value(row, 1);
    // Only the upper bound is tested here: non_negative = 1 has the table require R >= 0, and
    // dashes stays false, so no "-" can arrive as NaN and slip past this comparison.
    if (r > 1.0) {
      throw InputError(source + ": R = " + free_real(r) + " at " +
                       free_real(table_.wavelengths()[row]) + " nm; a reflectance is at most 1");
    }
  }
}

std::vector<BandOptics> band_optics(const std::vector<double>& nm, const BandOpticsSources& from,
                                    const RunOptics& run) {
  if (from.table && from.model) {
    throw InputError("the water's optics come from a table of a and b (" +
                     from.table->table().source() +
                     ") or from the bio-optical model, not from both");
  }
  std::vector<BandOptics> out;
  out.reserve(nm.size());
  for (const double w : nm) {
    BandOptics band;
    band.nm = w;
    if (from.table) {
      const IopTable::Iop iop = from.table->at(w);
      band.a = iop.a;
      // The table has one scattering value, so all of it goes to particles and b_w keeps its
      // default 0; b() is still the table's b.
      band.b_p = iop.b;
      band.parameter = iop.parameter;
    } else if (from.model) {
      const WaterIops iop = from.model->at(w);
      band.a = iop.a;
      band.b_w = iop.b_w;
      band.b_p = iop.b_p;
    } else {
      band.a = run.a;
      band.b_p = run.b;
    }
    // Each reflectance falls back by itself: a spectrum for the top alone leaves the wall on the
    // run's Rwall at every band.
    band.Rtop = from.top ? from.top->at(w) : run.Rtop;
    band.Rwall = from.wall ? from.wall->at(w) : run.Rwall;
    out.push_back(band);
  }
  return out;
}

namespace {

// Branches in the order band_optics uses, table, then model, then run, so the heading names the
// source the numbers came from; a new source needs a branch in both.
std::string water_origin(const BandOpticsSources& from) {
  if (from.table) return "the table of a and b " + from.table->table().source();
  if (from.model) {
    const BioOpticalParameters& p = from.model->parameters();
    return "the bio-optical model over " + from.model->data().table().source() +
           ": Chl = " + free_real(p.chl) + " mg/m^3, ag440 = " + free_real(p.ag440) +
           " 1/m, S = " + free_real(p.cdom_slope) + " 1/nm, " +
           (p.bp550 ? "bp550 = " + free_real(*p.bp550) + " 1/m" : std::string("bp550 from Chl")) +
           ", exponent " + free_real(p.bp_exponent);
  }
  return "the run's a and b at every band, all of b by particles";
}

std::string reflectance_origin(const SpectralReflectance* spectrum, const char* name) {
  return std::string("; ") + name + (spectrum ? " from " + spectrum->source() : " the run's");
}

}  // namespace

void write_band_optics(std::ostream& out, const std::vector<BandOptics>& bands,
                       const BandOpticsSources& from) {
  out << "  Optics of the " << bands.size() << (bands.size() == 1 ? " band" : " bands") << " from "
      << water_origin(from) << reflectance_origin(from.top, "Rtop")
      << reflectance_origin(from.wall, "Rwall") << '\n';
  // A table's fourth column gives every band a parameter or none.
  const bool parameter = !bands.empty() && bands.front().parameter.has_value();
  out << "       nm    a [1/m]  b_w [1/m]  b_p [1/m]    c [1/m]  omega0    Rtop   Rwall"
      << (parameter ? "  parameter" : "") << '\n';
  for (const BandOptics& b : bands) {
    // The widths 9, 11 and 8, and 11 for the parameter, are those of the header's columns, so a
    // change here needs the same change there.
    out << fmt_f(b.nm, 9, 2) << fmt_pe(b.a, 11, 4) << fmt_pe(b.b_w, 11, 4) << fmt_pe(b.b_p, 11, 4)
        << fmt_pe(b.c(), 11, 4) << fmt_f(b.omega0(), 8, 4) << fmt_f(b.Rtop, 8, 4)
        << fmt_f(b.Rwall, 8, 4);
    if (b.parameter) out << fmt_f(*b.parameter, 11, 4);
    out << '\n';
  }
}

namespace {

// The fraction B for index n and slope mu. For n = 1.1 and mu = 3.5, d is 66.7, v is -0.25 and dv
// is 0.35, which gives B of about 0.014. The divisor 1 - d vanishes near n = 1.816, outside the
// range searched below; at n = 1.4 d is still 4.17.
double ff_backscatter(double n, double mu) {
  const double v = (3.0 - mu) / 2.0;
  const double d = 2.0 / (3.0 * (n - 1.0) * (n - 1.0));
  const double dv = std::pow(d, v);
  return 1.0 - (1.0 - d * dv - 0.5 * (1.0 - dv)) / ((1.0 - d) * dv);
}

}  // namespace

double fournier_forand_n(double backscatter, double mu) {
  double lo = 1.001;
  double hi = 1.4;
  const double least = ff_backscatter(lo, mu);
  const double most = ff_backscatter(hi, mu);
  // The bisection needs a target between the values at the two ends; the negated form also refuses
  // a NaN.
  if (!(backscatter >= least && backscatter <= most)) {
    throw InputError("the particles' backscatter fraction bbp_ratio = " + free_real(backscatter) +
                     ": Fournier-Forand particles of slope mu = " + free_real(mu) +
                     " backscatter from " + free_real(least) + " to " + free_real(most));
  }
  // Each pass keeps the half that holds the target, starting with mid = 1.2005. Sixty halvings
  // shrink the width 0.399 below the spacing of doubles near 1, so no convergence test is needed.
  for (int k = 0; k < 60; ++k) {
    const double mid = 0.5 * (lo + hi);
    (ff_backscatter(mid, mu) < backscatter ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace korva
