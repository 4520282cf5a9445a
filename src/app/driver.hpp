// The run driver: one run from start to stop, in its fixed order.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/checkpoint.hpp"
#include "app/options.hpp"
#include "report/results.hpp"
#include "run/state.hpp"
#include "sky/sun_loop.hpp"
#include "trace/trace_loop.hpp"

namespace korva {

// Where a run's three outputs go: <output root>/<folder>/<root name><suffix>.
struct OutputPaths {
  std::filesystem::path printout;   // Printout/<root>_Printout.txt
  std::filesystem::path tracks;     // Ray_tracks/<root>_ray_tracks.txt
  std::filesystem::path table;      // Efiles/<root>_table.txt
  std::filesystem::path anomalies;  // Printout/<root>_anomalies.txt, made only when needed
};
OutputPaths output_paths(const std::filesystem::path& output_root, const Text<32>& rootname);

// What --sun point asks for and is refused without.
inline constexpr const char* kPointSunNeedsLocal =
    "--sun point needs the local estimator in the per-ray mode (--estimator local with "
    "--streams per-ray or --threads N): a crossing can never meet a point Sun";

// Refuses a Sun model the other options cannot give.
void check_sun_model(const RunOptions& options);
// Refuses an error target judged on a Sun geometry the table does not hold
// (--target-sun not among the 201, or not among the --suns directions), whose
// estimate would never be judged: before tracing, not after nRays rays.
void check_target_sun(const RunOptions& options);
// The trace's options of the run `s` as set up: the options' own, with, for
// the point Sun, the direction traced for each Sun record (the one its sky
// uses).
TraceOptions traced_options(const RunOptions& options, const RunState& s);

// What a run leaves beside the run state (whose inputs stay as set up): the
// estimate table, how tracing went and, for a run that writes no files, the
// texts of the printout, ray-track and anomalies files.
struct RunRecord {
  std::vector<SunRecord> table;
  std::string unitstext;  // the estimate's units, as the table file gives them
  TraceEnd ended = TraceEnd::kCompleted;
  double trace_seconds = 0.0;     // wall-clock time of tracing [s]
  std::int64_t resumed_rays = 0;  // rays traced before the run was resumed
  bool per_ray = false;           // the per-ray mode (per-ray streams)
  // The options the results' provenance names (option_provenance).
  std::vector<std::pair<std::string, std::string>> options;
  int threads = 1;  // per process
  int processes = 1;
  double target_error = 0.0;                          // the error target; 0 for none
  std::optional<std::pair<float, float>> target_sun;  // the one geometry judged [deg]
  double reached_error = 0.0;  // the largest relative standard error judged at the end
  int zero_estimates = 0;      // estimates left out of the judgement (they are 0)
  std::string started;         // when the run started, UTC, ISO 8601
  std::string invocation;      // the command line or the Python call
  std::string measure;         // the quantity's name (--measure), "" for none
  std::string measure_words;   // and its words
  std::string data_file;       // the clear-sky data file read ("" for none)
  std::string data_sha256;     // its checksum
  std::string printout;
  std::string tracks;
  std::string anomalies;
  std::vector<std::string> notes;  // for the results' notes (a checkpoint not saved)
  ResultsInfo::Spectral spectral;  // a spectral run's bands (empty otherwise)
};

// The run after set-up (`s` as the set-up left it): the printout, the ray
// tracks, the derived grid and optics, the trace, the 201 Sun geometries,
// the estimate table and the summary. The files go under
// options.output_root, or with options.write_files off nowhere: their texts
// are kept in the record.
RunRecord run_set_up(const RunOptions& options, RunState& s, std::ostream& console);

// The checkpoint a run resumes from (options.resume_file), read and checked
// against the run's inputs as set up; nothing when it starts afresh.
// InputError when it cannot be used, or when checkpointing is asked for
// outside the per-ray mode.
std::optional<Checkpoint> resume_checkpoint(const RunOptions& options, const RunState& inputs);

// Runs the program once: built-in values, the set-up dialogue on the console
// (or, in batch, every default accepted), the printout, the ray tracks, the
// derived grid and optics, the trace, the 201 Sun geometries, the estimate
// table and the summary. Returns the estimate table.
std::vector<SunRecord> run_korva(const RunOptions& options, RunState& s, std::istream& console_in,
                                 std::ostream& console);

}  // namespace korva
