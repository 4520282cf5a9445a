// The machine-readable results file: the inputs as used, the run statistics
// and every Sun geometry's estimate with its standard error, as JSON or CSV.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "run/driver.hpp"
#include "run/state.hpp"

namespace korva {

struct ResultsInfo {
  std::string version;
  std::string mode = "reference";  // the random streams used
  int threads = 1;                 // per process
  int processes = 1;
  std::string ended = "completed";  // completed, time limit, stopped
  double trace_seconds = 0.0;       // wall-clock time of tracing
};

// Writes `path` (".json" or ".csv"): `inputs` is the run state as set up (in
// degrees), `s` the state after the run.
void write_results(const std::filesystem::path& path, const RunState& inputs, const RunState& s,
                   const std::vector<SunRecord>& table, const std::string& unitstext,
                   const ResultsInfo& info);

// True for the extensions write_results knows.
bool results_format_known(const std::filesystem::path& path);

}  // namespace korva
