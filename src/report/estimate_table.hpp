// The estimate table: one record per Sun geometry, written to the table file,
// the printout and the console, each with its own heading.
#pragma once

#include <cstddef>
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

// The relative standard errors (standard error over |estimate|) of a table's
// records: their median and largest, over the records that have one. An
// estimate of 0 has none, nor has an estimate whose error is NaN (traced in
// a single unit of rays); `left_out` counts those. Median and largest are NaN
// when no record is counted.
struct RelativeErrors {
  std::size_t counted = 0;
  std::size_t left_out = 0;
  double median = 0.0;
  double largest = 0.0;
};
RelativeErrors relative_errors(const std::vector<SunRecord>& table);

// The console's line after the table, which shows no errors: the median and
// largest relative standard error, where each record's is (`results_file`,
// or how to have them written when it is empty) and, after a run on the
// reference stream, the faster per-ray mode.
std::string error_line(const std::vector<SunRecord>& table, const std::string& results_file,
                       bool reference_stream);

}  // namespace korva
