/*
 * Turns Sun records into fixed-column text and boils their errors down to one sentence. The table
 * file and the listing have different headings but share the title, column and units lines and the
 * record formatter, so a record reads the same in both. The error sentence rests on a separate
 * pass that computes the median and largest relative error. Nothing here keeps state; output goes
 * to the caller's stream or string.
 */
#include "report/estimate_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "numerics/fixed_format.hpp"

namespace korva {
namespace {

// A fraction as a percentage of two significant digits ("8.5 %", "29 %",
// "0.12 %").
std::string percent(double fraction) {
  const double p = 100.0 * fraction;
  int decimals = 0;
  // One decimal fewer for each power of ten: 8.5 has floor(log10) = 0 and gets 1 decimal, 0.12 has
  // -1 and gets 2. Zero is kept away from log10, and the cap of 9 bounds the digits of tiny
  // values.
  if (p > 0.0 && p < 10.0) decimals = std::min(9, 1 - static_cast<int>(std::floor(std::log10(p))));
  char text[64];
  std::snprintf(text, sizeof text, "%.*f %%", decimals, p);
  return text;
}

const char* const kColumns = "  thetasun   phisun    Estimate  Nsunquad   Ed(air)\n";

// The 20 blanks start the unit under the Estimate column. The second unit ends at column 51, the
// table's right edge, when unitstext has 13 characters.
std::string units_line(const std::string& unitstext) {
  return std::string(20, ' ') + unitstext + std::string(8, ' ') + "W/(m^2 nm)\n";
}

std::string title_line(const RunState& s) {
  return "  Table of the estimated " + std::string(s.crdetect.quantity.trimmed()) +
         " for each Sun geometry\n";
}

}  // namespace

// The widths 1+9+9+12+10+10 make 51 columns, with right edges at 10, 19, 31, 41 and 51 as in
// kColumns; change both together.
std::string estimate_record(const SunRecord& r) {
  std::string line(1, ' ');
  line += fmt_f(r.thetasun, 9, 1);
  line += fmt_f(r.phisun, 9, 1);
  line += fmt_pe(r.estimate, 12, 3);
  line += fmt_count(r.nsunquad, 10);
  line += fmt_f(r.edair, 10, 3);
  line += '\n';
  return line;
}

// The record count stands in the heading, so the table must be complete before this is called. The
// nine values must keep the order of the label line above them.
void write_table_file(std::ostream& out, const RunState& s, const std::vector<SunRecord>& table,
                      const std::string& unitstext) {
  const Crdetect& d = s.crdetect;
  // "number or rays" (sic), here and in the listing: a fixed output text.
  out << title_line(s) << "Run title:  " << s.ctitle.title.full() << '\n'
      << "(Nsunquad is the number or rays received by the quad containing the sun; should be > "
         "1000 for good estimates)\n"
      << "(Ed(air) is the total Sun and sky irradiance incident onto the sea surface)\n"
      << "xD, yD, zD, wavenm, a, b, ztop, Rtop, Rwall:\n"
      << fmt_f(d.xD, 8, 1) << fmt_f(d.yD, 8, 1) << fmt_f(d.zD, 8, 1) << fmt_f(s.crsurf.wavenm, 8, 1)
      << fmt_f(s.criop.a, 8, 4) << fmt_f(s.criop.b, 8, 4) << fmt_f(s.ccoral.ztop, 8, 1)
      << fmt_f(s.ccoral.Rtop, 8, 5) << fmt_f(s.ccoral.Rwall, 8, 5) << '\n'
      << fmt_d(static_cast<std::int64_t>(table.size()), 5) << " = the number of data records\n"
      << kColumns << units_line(unitstext);
  for (const SunRecord& r : table) out << estimate_record(r);
}

void write_table_listing(std::ostream& out, const RunState& s, const std::vector<SunRecord>& table,
                         const std::string& unitstext, bool console) {
  const char* sun = console ? "sun" : "Sun";
  out << '\n'
      << title_line(s)
      << "     (Nsunquad is the number or rays received by the quad containing the " << sun
      << "; should be > 1000 for good estimates)\n"
      << "     (Ed(air) is the total " << sun
      << " and sky irradiance incident onto the sea surface)\n"
      << '\n'
      << kColumns << units_line(unitstext);
  for (const SunRecord& r : table) out << estimate_record(r);
}

RelativeErrors relative_errors(const std::vector<SunRecord>& table) {
  std::vector<double> relative;
  for (const SunRecord& r : table) {
    // A zero estimate would divide by zero, and a NaN must not reach the sort, whose ordering it
    // would break.
    if (r.estimate == 0.0F || std::isnan(r.standard_error)) continue;
    relative.push_back(r.standard_error / std::fabs(static_cast<double>(r.estimate)));
  }
  RelativeErrors e;
  e.counted = relative.size();
  e.left_out = table.size() - relative.size();
  if (relative.empty()) {
    e.median = e.largest = std::numeric_limits<double>::quiet_NaN();
    return e;
  }
  std::sort(relative.begin(), relative.end());
  const std::size_t half = relative.size() / 2;
  // Of four sorted values 0.02, 0.04, 0.06 and 0.10, half is 2 and the median is (0.04 + 0.06) / 2
  // = 0.05; of three, half is 1, the middle one.
  e.median = relative.size() % 2 == 1 ? relative[half] : (relative[half - 1] + relative[half]) / 2;
  e.largest = relative.back();
  return e;
}

std::string error_line(const std::vector<SunRecord>& table, const std::string& results_file,
                       bool reference_stream) {
  const RelativeErrors e = relative_errors(table);
  std::string line = " Relative standard error of the estimates: ";
  // Tested first because median and largest are NaN when nothing was counted.
  if (e.counted == 0) {
    line += "none to give (every estimate is 0 or was traced in a single unit of rays)";
  } else {
    line += "median " + percent(e.median) + ", largest " + percent(e.largest);
    if (e.left_out > 0) {
      line += " (" + std::to_string(e.left_out) +
              " left out: an estimate of 0 or traced in a single unit of rays)";
    }
  }
  line += results_file.empty() ? "; --results FILE writes each record's"
                               : "; each record's is in " + results_file;
  if (reference_stream) {
    line += "; --threads 0 traces faster, on every core with per-ray streams and local estimates";
  }
  return line + '\n';
}

}  // namespace korva
