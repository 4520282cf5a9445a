// The estimate table: one record per Sun geometry, written to the table file,
// the printout and the console, each with its own heading.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "run/state.hpp"
#include "sky/sun_loop.hpp"

namespace korva {

// " %9.1f%9.1f" thetasun, phisun, the estimate as d.dddE+dd in 12 columns,
// Nsunquad "%10d", Ed(air) "%10.3f".
std::string estimate_record(const SunRecord& r);

// The table file: nine heading lines, then the records.
void write_table_file(std::ostream& out, const RunState& s, const std::vector<SunRecord>& table,
                      const std::string& unitstext);

// The heading for the printout (capitalised "Sun") or the console ("sun"),
// then the records.
void write_table_listing(std::ostream& out, const RunState& s, const std::vector<SunRecord>& table,
                         const std::string& unitstext, bool console);

}  // namespace korva
