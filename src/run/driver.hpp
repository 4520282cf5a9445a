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

#include "run/state.hpp"
#include "setup/settings.hpp"
#include "trace/exchange.hpp"
#include "trace/tracer.hpp"

namespace korva {

// A Sun position of the estimate table [deg].
struct SunGeometry {
  float thetasun = 0.0F;
  float phisun = 0.0F;
  bool operator==(const SunGeometry&) const = default;
};

// One record of the estimate table.
struct SunRecord {
  float thetasun = 0.0F;        // [deg]
  float phisun = 0.0F;          // [deg]
  float estimate = 0.0F;        // radiance or irradiance in the table's units
  std::int32_t nsunquad = 0;    // rays tallied in the quad holding the Sun
  float edair = 0.0F;           // total irradiance above the surface [W/(m^2 nm)]
  double standard_error = 0.0;  // of the estimate, from the batches of rays
};

// The Sun geometries of a run, in table order: the zenith Sun, then zenith
// angles 10..80 degrees each at azimuths 0, 15, ..., 360 (0 and 360 both), 201
// in all.
std::vector<SunGeometry> sun_geometries();

// Where a run's three outputs go: <output root>/<folder>/<root name><suffix>.
struct OutputPaths {
  std::filesystem::path printout;   // Printout/<root>_Printout.txt
  std::filesystem::path tracks;     // Ray_tracks/<root>_ray_tracks.txt
  std::filesystem::path table;      // Efiles/<root>_table.txt
  std::filesystem::path anomalies;  // Printout/<root>_anomalies.txt, made only when needed
};
OutputPaths output_paths(const std::filesystem::path& output_root, const Text<32>& rootname);

// The estimate for the Sun geometry held in the run state. It leaves the quad
// holding the Sun (irsun, issun) and the total irradiance Edtotl in the state.
using SunEstimator = std::function<float(RunState&)>;

// Evaluates every Sun geometry in table order and records each estimate with
// the ray count of the Sun's quad and the irradiance above the surface.
std::vector<SunRecord> sun_loop(RunState& s, const SunEstimator& transwt);

// Converts the field-of-view half-angle to radians with its solid angle, and
// derives c = a + b and omega0 = b / c. Runs once, after set-up.
void derive_optics(RunState& s);

struct RunOptions {
  std::filesystem::path defaults_file = "defaults_wall.txt";
  std::filesystem::path output_root = "../output";
  std::filesystem::path data_file;     // clear-sky data; empty: ../source/gcirrad.txt, then ours
  bool batch = false;                  // accept every default without asking
  std::vector<Setting> settings;       // batch only: parameters set by name
  std::filesystem::path results_file;  // .json or .csv; empty: none
  bool quiet = false;                  // batch only: nothing on the console
  std::ostream* progress = nullptr;    // a terminal for the live progress line
  int threads = 1;                     // 0: all cores
  bool per_ray_streams = false;        // the parallel mode's streams, also on one thread
  ChunkExchange* exchange = nullptr;   // the processes of a distributed run (MPI)
  // Trace until the relative standard error of the estimates is at most this
  // (0: trace nRays rays); nRays is then the upper limit.
  double target_error = 0.0;
  std::optional<SunGeometry> target_sun;  // judge this geometry alone
  bool write_files = true;  // false: the printout, tracks and anomalies stay in memory
  const std::atomic<bool>* stop = nullptr;  // the caller's stop request for this run alone
};

// Whether `sun` is one of the Sun geometries of the estimate table.
bool is_table_geometry(const SunGeometry& sun);

// "THETA,PHI" in degrees, one of the table's geometries; InputError naming the
// text otherwise.
SunGeometry parse_sun_geometry(const std::string& text);

// True when the options select the parallel mode (per-ray streams).
inline bool parallel_mode(const RunOptions& o) {
  return o.threads != 1 || o.per_ray_streams || o.exchange != nullptr;
}

// What a run leaves beside the run state: the inputs as set up, the estimate
// table, how tracing went and, for a run that writes no files, the texts of
// the printout, ray-track and anomalies files.
struct RunRecord {
  RunState inputs;  // as set up, in degrees
  std::vector<SunRecord> table;
  std::string unitstext;  // the estimate's units, as the table file gives them
  TraceEnd ended = TraceEnd::kCompleted;
  double trace_seconds = 0.0;  // wall-clock time of tracing [s]
  bool per_ray = false;        // the parallel mode's streams
  int threads = 1;             // per process
  int processes = 1;
  double target_error = 0.0;                          // the error target; 0 for none
  std::optional<std::pair<float, float>> target_sun;  // the one geometry judged [deg]
  double reached_error = 0.0;  // the largest relative standard error judged at the end
  int zero_estimates = 0;      // estimates left out of the judgement (they are 0)
  std::string printout;
  std::string tracks;
  std::string anomalies;
};

// The run after set-up (`s` as the set-up left it): the printout, the ray
// tracks, the derived grid and optics, the trace, the 201 Sun geometries,
// the estimate table and the summary. The files go under
// options.output_root, or with options.write_files off nowhere: their texts
// are kept in the record.
RunRecord run_set_up(const RunOptions& options, RunState& s, std::ostream& console);

// Runs the program once: built-in values, the set-up dialogue on the console
// (or, in batch, every default accepted), the printout, the ray tracks, the
// derived grid and optics, the trace, the 201 Sun geometries, the estimate
// table and the summary. Returns the estimate table.
std::vector<SunRecord> run_korva(const RunOptions& options, RunState& s, std::istream& console_in,
                                 std::ostream& console);

}  // namespace korva
