/*
 * Turns the Sun records into fixed-width text, with one writer for the table file and one for the
 * printout or console. Each writer puts out its own heading, then the shared column titles and
 * units line, and then passes the records in vector order through the same row formatter, so a
 * record reads the same in both. Nothing is kept between calls, and the caller owns the stream.
 */
#include "report/estimate_table.hpp"

#include "numerics/fixed_format.hpp"

namespace korva {
namespace {

// Each title ends where its column ends. The row's leading blank and the widths 9, 9, 12, 10 and
// 10 add up to 51 characters, the length of this line, so a width changed in estimate_record must
// be changed here too.
const char* const kColumns = "  thetasun   phisun    Estimate  Nsunquad   Ed(air)\n";

std::string units_line(const std::string& unitstext) {
  // The text goes in as given, padding included: the second unit ends under Ed(air), at column 51,
  // when unitstext is 13 characters long (20 + 13 + 8 + 10).
  return std::string(20, ' ') + unitstext + std::string(8, ' ') + "W/(m^2 nm)\n";
}

std::string title_line(const RunState& s) {
  return "  Table of the estimated " + std::string(s.crdetect.quantity.trimmed()) +
         " for each Sun geometry\n";
}

}  // namespace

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
  // An empty table still gets the full heading, with a record count of 0.
  for (const SunRecord& r : table) out << estimate_record(r);
}

void write_table_listing(std::ostream& out, const RunState& s, const std::vector<SunRecord>& table,
                         const std::string& unitstext, bool console) {
  // Only the two notes follow this choice; title_line writes "Sun" for both.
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

}  // namespace korva
