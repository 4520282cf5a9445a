// How a run is asked for: the command line's and the Python module's choices.
#pragma once

#include <atomic>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "optics/water_optics.hpp"
#include "platform/exchange.hpp"
#include "run/state.hpp"
#include "setup/measures.hpp"
#include "setup/settings.hpp"
#include "sky/sun_loop.hpp"
#include "trace/trace_options.hpp"

namespace korva {

// The trace's part (estimator, Sun model, Sun directions) is its base.
struct RunOptions : TraceOptions {
  std::filesystem::path defaults_file = "defaults_wall.txt";
  std::filesystem::path output_root = "../output";
  std::filesystem::path data_file;     // clear-sky data; empty: ../source/gcirrad.txt, then ours
  bool batch = false;                  // accept every default without asking
  std::vector<Setting> settings;       // batch only: parameters set by name
  std::optional<Measure> measure;      // batch only: the quantity by its name (--measure)
  std::filesystem::path results_file;  // .json or .csv; empty: none
  bool quiet = false;                  // batch only: nothing on the console
  std::ostream* progress = nullptr;    // a terminal for the live progress line
  int threads = 1;                     // 0: all cores
  bool per_ray_streams = false;        // per-ray streams, also on one thread
  ChunkExchange* exchange = nullptr;   // the processes of a distributed run (MPI)
  // Trace until the relative standard error of the estimates is at most this
  // (0: trace nRays rays); nRays is then the upper limit.
  double target_error = 0.0;
  std::optional<SunGeometry> target_sun;  // judge this geometry alone
  bool write_files = true;  // false: the printout, tracks and anomalies stay in memory
  const std::atomic<bool>* stop = nullptr;  // the caller's stop request for this run alone
  std::string invocation;  // the command line or the Python call, for the provenance
  // Per-ray mode: the whole state of the trace goes to this file when tracing
  // stops early and every checkpoint_minutes (at a unit boundary); empty: none.
  std::filesystem::path checkpoint_file;
  double checkpoint_minutes = 10.0;
  std::filesystem::path resume_file;  // go on from this checkpoint; empty: start afresh
  // A spectral run (per-ray mode): the bands [nm] (--wavelengths; empty: the
  // run's one wavelength), the water's optics by band from a table (--iops)
  // or the bio-optical model (--bio-optical), the sky's spectrum from a table
  // (--sky-spectrum; empty: the clear-sky model) and the reef's reflectance
  // spectra (empty: the run's Rtop and Rwall in every band).
  std::vector<double> wavelengths;
  std::filesystem::path iops_file;
  std::optional<BioOpticalParameters> bio_optical;
  std::filesystem::path sky_spectrum_file;
  std::filesystem::path reflectance_top_file, reflectance_wall_file;
  // The time of each Sun direction [s, any origin] when they come with
  // times (a day's Sun track); empty otherwise. A spectral run over 400-700
  // nm integrates PAR over them into the daily light integral.
  std::vector<double> sun_times;
};

// True when the options select the per-ray mode (per-ray streams).
inline bool per_ray_mode(const RunOptions& o) {
  return o.threads != 1 || o.per_ray_streams || o.exchange != nullptr;
}

// The estimator when none is asked for: local estimates in the per-ray mode,
// the crossings alone in the reference mode (its only one).
inline Estimator default_estimator(const RunOptions& o) {
  return per_ray_mode(o) ? Estimator::kLocal : Estimator::kAnalog;
}

}  // namespace korva
