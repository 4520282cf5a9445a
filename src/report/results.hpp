// The machine-readable results file: the inputs as used, the run statistics
// and every Sun geometry's estimate with its standard error, as JSON or CSV.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "run/state.hpp"
#include "run/trace_end.hpp"
#include "sky/sun_loop.hpp"

namespace korva {

struct ResultsInfo {
  std::string version;
  std::string mode = "reference";  // the random streams used
  int threads = 1;                 // per process
  int processes = 1;
  // completed, time limit, stopped; with an error target: target reached, ray
  // limit, time limit, stopped
  std::string ended = "completed";
  double trace_seconds = 0.0;     // wall-clock time of tracing
  std::int64_t resumed_rays = 0;  // rays traced before a resume, not in trace_seconds
  double target_error = 0.0;      // the error target; 0 for none
  std::optional<std::pair<float, float>> target_sun;  // the one geometry judged [deg]
  double reached_error = 0.0;  // the largest relative standard error judged at the end
  int zero_estimates = 0;      // estimates left out of the judgement (they are 0)
  // What else the run has to say (a checkpoint not saved).
  std::vector<std::string> notes;
  // Where the results came from.
  std::string commit;         // the sources' git commit
  std::string started;        // when the run started, UTC, ISO 8601
  std::string invocation;     // the command line or the Python call
  std::string measure;        // the quantity's name (--measure), "" for none
  std::string measure_words;  // the quantity in words
  std::string data_file;      // the clear-sky data file read ("" for none)
  std::string data_sha256;    // its SHA-256
  // The options the provenance names, (key, value) in order (the estimator,
  // the Sun model).
  std::vector<std::pair<std::string, std::string>> options;
  // A spectral run's bands and where their optics and sky came from; empty
  // for a run of one wavelength.
  struct Band {
    double nm = 0, a = 0, b_w = 0, b_p = 0, rtop = 0, rwall = 0;  // [nm], [1/m], [1]
    double direct = 0, diffuse = 0;  // the sky above the surface [W/(m^2 nm)]
  };
  struct Spectral {
    std::vector<Band> bands;
    std::string water;  // where the water's optics came from
    std::string sky;    // where the sky's spectrum came from
    // Over 400-700 nm with timed Sun records: the daily light integral [mol
    // photons m^-2 d^-1] in the water with its standard error, and above the
    // surface (plane).
    std::optional<double> dli, dli_standard_error, dli_air;
  } spectral;
};

// What a reference run that drew past its stream's cycle says, on the console
// and as a note of the results.
inline constexpr const char* kStreamRepeats = "the reference stream repeats; use --streams per-ray";

// How tracing ended, as results files say it: completed, time limit, stopped;
// with an error target (`targeted`): target reached, ray limit, time limit,
// stopped.
const char* ended_text(TraceEnd end, bool targeted);

// Writes `path` (".json" or ".csv") from the state after the run, whose
// inputs are as set up. Texts that are not valid UTF-8 have their stray bytes
// replaced by U+FFFD, with a note saying so.
void write_results(const std::filesystem::path& path, const RunState& s,
                   const std::vector<SunRecord>& table, const std::string& unitstext,
                   const ResultsInfo& info);
// The same on a stream the caller commits (CSV when `csv`, else JSON).
void write_results(std::ostream& out, bool csv, const RunState& s,
                   const std::vector<SunRecord>& table, const std::string& unitstext,
                   const ResultsInfo& info);

// The results as the JSON file holds them.
std::string results_json(const RunState& s, const std::vector<SunRecord>& table,
                         const std::string& unitstext, const ResultsInfo& info);

// True for the extensions write_results knows.
bool results_format_known(const std::filesystem::path& path);

}  // namespace korva
