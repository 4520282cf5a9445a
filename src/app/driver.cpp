#include "app/driver.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/checkpoint.hpp"
#include "app/named_parameters.hpp"
#include "app/option_table.hpp"
#include "app/progress.hpp"
#include "app/run_files.hpp"
#include "app/spectral_run.hpp"
#include "numerics/fixed_format.hpp"
#include "numerics/freeform.hpp"
#include "numerics/sha256.hpp"
#include "platform/anomaly_file.hpp"
#include "platform/atomic_file.hpp"
#include "platform/errors.hpp"
#include "platform/interrupt.hpp"
#include "report/estimate_table.hpp"
#include "report/printout.hpp"
#include "report/results.hpp"
#include "run/skygrid.hpp"
#include "setup/accepted_defaults.hpp"
#include "setup/console.hpp"
#include "setup/defaults_file.hpp"
#include "setup/runinput.hpp"
#include "sky/clear_sky_data.hpp"
#include "sky/error_target.hpp"
#include "sky/sky_radiance.hpp"
#include "trace/per_ray.hpp"
#include "trace/raytrace.hpp"
#include "trace/track_file.hpp"

namespace korva {

namespace {

// The time now, UTC, as 2026-12-15T20:16:19Z.
std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The checksum of a file just read; "" should it have gone meanwhile.
std::string file_sha256(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return in.bad() ? std::string() : sha256_hex(bytes);
}

}  // namespace

std::optional<Checkpoint> resume_checkpoint(const RunOptions& options, const RunState& inputs) {
  if (!per_ray_mode(options) &&
      (!options.checkpoint_file.empty() || !options.resume_file.empty())) {
    throw InputError((options.resume_file.empty()
                          ? "--checkpoint " + options.checkpoint_file.string()
                          : "--resume " + options.resume_file.string()) +
                     " needs the per-ray mode (--streams per-ray or --threads N): the reference "
                     "stream's run cannot be continued");
  }
  if (options.resume_file.empty()) return std::nullopt;
  Checkpoint c = read_checkpoint(options.resume_file, checkpoint_limits(inputs, options));
  check_same_inputs(options.resume_file, c.inputs, trace_inputs(inputs, options));
  return c;
}

// A root name of demo gives Printout/demo_Printout.txt, Ray_tracks/demo_ray_tracks.txt,
// Efiles/demo_table.txt and Printout/demo_anomalies.txt under the output root.
OutputPaths output_paths(const std::filesystem::path& output_root, const Text<32>& rootname) {
  const std::string root(rootname.trimmed());
  return {output_root / "Printout" / (root + "_Printout.txt"),
          output_root / "Ray_tracks" / (root + "_ray_tracks.txt"),
          output_root / "Efiles" / (root + "_table.txt"),
          output_root / "Printout" / (root + "_anomalies.txt")};
}

namespace {

// The processes of a distributed run each read their own inputs; tracing one
// set-up on some and another on others would merge two scenes into one table.
void check_same_set_up(const RunOptions& options, const RunState& s) {
  const std::vector<std::uint64_t> all = options.exchange->all_digests(set_up_digest(s, options));
  for (std::size_t r = 1; r < all.size(); ++r) {
    if (all[r] == all[0]) continue;
    if (options.exchange->rank() != 0) {
      // Process 0 says so and ends every process; this one waits for that.
      std::this_thread::sleep_for(std::chrono::seconds(60));
      throw Stop("");
    }
    throw InputError("process " + std::to_string(r) +
                     " of the distributed run has other inputs than process 0 (its defaults "
                     "file, --set or options differ); give every process the same inputs");
  }
}

}  // namespace

void check_sun_model(const RunOptions& options) {
  if (options.sun_model != SunModel::kPoint) return;
  if (!per_ray_mode(options) || options.estimator != Estimator::kLocal) {
    throw InputError(kPointSunNeedsLocal);
  }
  // The error sums pair every point Sun direction with every other: their
  // memory grows with the square of the directions (4096: some 75 MB).
  constexpr std::size_t kMostPointSuns = 4096;
  if (options.suns.size() > kMostPointSuns) {
    throw InputError("--sun point with " + std::to_string(options.suns.size()) +
                     " Sun directions: at most " + std::to_string(kMostPointSuns) +
                     "; split the --suns file over several runs, or use --sun quad");
  }
  if (options.target_error > 0.0) {
    throw InputError(
        "--sun point with --target-error: the error target judges the quad Sun's estimates; "
        "use --sun quad with an error target");
  }
}

void check_target_sun(const RunOptions& options) {
  if (!options.target_sun) return;
  // Matched as the error target matches it: the same reals, exactly.
  const std::vector<SunGeometry> table = sun_geometries(options.suns);
  if (std::find(table.begin(), table.end(), *options.target_sun) != table.end()) return;
  const std::string given = "--target-sun " + free_real(options.target_sun->thetasun) + "," +
                            free_real(options.target_sun->phisun);
  if (options.suns.empty()) {
    throw InputError(given +
                     ": not a Sun geometry of the estimate table (zenith 0 with azimuth 0, or "
                     "zenith 10 to 80 by 10 with azimuth 0 to 360 by 15)");
  }
  throw InputError(given +
                   ": not one of the Sun directions given (--suns); give one of them, its zenith "
                   "and azimuth as written there");
}

TraceOptions traced_options(const RunOptions& options, const RunState& s) {
  TraceOptions trace = options;
  // Every process of a distributed run traces the same bands.
  if (!options.wavelengths.empty()) trace.bands = trace_bands(spectral_optics(options, s).bands);
  trace.point_suns.clear();
  if (trace.sun_model != SunModel::kPoint) return trace;
  for (const SunGeometry& g : sun_geometries(trace.suns))
    trace.point_suns.push_back(sun_used(s, g));
  return trace;
}

std::vector<SunRecord> run_korva(const RunOptions& options, RunState& s, std::istream& console_in,
                                 std::ostream& console_out) {
  std::ostream null_stream(nullptr);
  std::ostream& console = options.quiet ? null_stream : console_out;
  store_builtins(s);
  if (options.batch) {
    read_defaults_file(options.defaults_file, s);
    apply_named(s, options.settings, options.measure);
  } else {
    Console con(console_in, console);
    runinput(s, con, options.defaults_file.string());
  }
  if (options.exchange != nullptr) check_same_set_up(options, s);
  // The other processes of a distributed run trace their chunks and leave
  // every output to process 0.
  if (options.exchange != nullptr && options.exchange->rank() != 0) {
    apply_particle_backscatter(options, s);
    // A resumed run's other processes need only where to start.
    std::optional<Checkpoint> resumed;
    if (!options.resume_file.empty()) resumed = resume_checkpoint(options, s);
    TraceCheckpoint from;
    if (resumed) from.resume = &resumed->trace;
    derive(s);
    Samplers samplers;
    set_graceful_stop(true);
    raytrace_per_ray(s, TraceSinks{}, samplers, options.threads, options.exchange, &from,
                     traced_options(options, s));
    set_graceful_stop(false);
    return {};
  }

  return run_set_up(options, s, console).table;
}

namespace {

// Choices the options cannot give together, refused before anything is read
// or written.
void check_run_options(const RunOptions& options, const RunState& s) {
  // The reference stream's documented ray count is a 32-bit integer.
  if (!per_ray_mode(options) && s.citype.nRays > std::numeric_limits<std::int32_t>::max()) {
    throw InputError("nRays = " + free_int(s.citype.nRays) +
                     ": the reference stream traces at most 2147483647 rays; use --streams "
                     "per-ray for more");
  }
  if (!per_ray_mode(options) && options.estimator == Estimator::kLocal) {
    throw InputError(
        "--estimator local needs the per-ray mode (--streams per-ray or --threads N): the "
        "reference stream tallies crossings alone");
  }
  check_sun_model(options);
  check_target_sun(options);
}

// The semi-empirical sky's data, read before tracing, so that a missing file
// ends the run before hours of work rather than after; the record names it.
std::optional<ClearSkyTable> read_clear_sky(const RunOptions& options, const RunState& s,
                                            RunRecord& record) {
  // The idealized sky needs the data only for a spectral run's clear-sky
  // spectrum.
  if (s.cisurf.iskymodel == Iskymodel::kIdealized &&
      (options.wavelengths.empty() || !options.sky_spectrum_file.empty())) {
    return std::nullopt;
  }
  const std::filesystem::path data =
      options.data_file.empty() ? find_data_file(default_data_candidates()) : options.data_file;
  std::optional<ClearSkyTable> table = lidata(data);
  record.data_file = std::filesystem::absolute(data).lexically_normal().string();
  record.data_sha256 = file_sha256(data);
  return table;
}

// Every output of a run, opened before tracing so that none fails after it
// (a run that writes no files keeps them in memory).
struct RunOutputs {
  RunOutputs(const RunOptions& options, const RunState& s)
      : files(options.write_files), paths(folders(options, s)), printout(paths.printout, files) {
    if (s.cfiles.itrack == 1) {
      if (files) tracks.emplace(paths.tracks);
      tracks_out = tracks ? static_cast<std::ostream*>(&tracks->stream()) : &tracks_text;
      write_track_header(*tracks_out, s);
    }
    if (files) {
      table_file.emplace(paths.table);
      if (!options.results_file.empty()) results_file.emplace(options.results_file);
      anomalies.emplace(paths.anomalies);
    } else {
      anomalies.emplace();  // kept in memory for the record
    }
  }

  // A documented stop: the printout and tracks written so far hold the
  // blocks that explain it, so they replace the previous run's (a kill or a
  // crash still leaves those whole).
  [[noreturn]] void stopped(const Stop& e) {
    if (!files) throw e;  // nothing written, nothing to point to
    printout.keep_after_stop();
    if (tracks) tracks->commit();
    anomalies->commit();
    std::string text = e.what();
    if (!text.empty()) text += '\n';
    throw Stop(text + " The printout up to the stop is " + printout.path().string());
  }

  // The outputs appear together, never as a set mixed from two runs.
  void publish() {
    std::vector<AtomicFile*> set;
    if (table_file) set.push_back(&*table_file);
    if (tracks) set.push_back(&*tracks);
    if (AtomicFile* file = printout.file()) set.push_back(file);
    if (AtomicFile* file = anomalies->complete()) set.push_back(file);
    publish_set(set);
  }

  static OutputPaths folders(const RunOptions& options, const RunState& s) {
    if (options.write_files) make_output_folders(options.output_root, s.cfiles.itrack == 1);
    return output_paths(options.output_root, s.ctitle.rootname);
  }

  bool files;
  OutputPaths paths;
  Printout printout;
  std::optional<AtomicFile> tracks;
  std::ostringstream tracks_text;
  std::ostream* tracks_out = nullptr;
  std::optional<AtomicFile> table_file;
  std::optional<AtomicFile> results_file;
  std::optional<AnomalyFile> anomalies;
};

// The error target, when one is asked for: it judges each unit as it ends.
std::optional<ErrorTarget> error_target(const RunOptions& options, const RunState& s,
                                        const std::optional<ClearSkyTable>& clear_sky) {
  if (options.target_error <= 0.0) return std::nullopt;
  ErrorTargetSpec spec;
  spec.relative = options.target_error;
  if (options.target_sun) spec.sun = {{options.target_sun->thetasun, options.target_sun->phisun}};
  std::vector<std::pair<float, float>> suns;
  for (const SunGeometry& g : sun_geometries(options.suns)) suns.emplace_back(g.thetasun, g.phisun);
  return std::make_optional<ErrorTarget>(s, clear_sky ? &*clear_sky : nullptr, suns, spec);
}

// A resumed run's error target goes on from the checkpoint's sums. The
// inputs and target options are the checkpoint's, so its sums are of the
// same geometries, one each once a unit has been judged.
void resume_target(const RunOptions& options, const Checkpoint& resumed, ErrorTarget& target,
                   ErrorJudgement& judged) {
  const std::size_t judges = resumed.trace.units > 0 ? target.geometries() : 0;
  if (resumed.target_spreads.size() != judges) {
    throw InputError(
        "--resume " + options.resume_file.string() + ": the checkpoint's error target judges " +
        std::to_string(resumed.target_spreads.size()) + " geometries where this run judges " +
        std::to_string(judges) + "; start the run afresh without --resume");
  }
  target.spreads() = resumed.target_spreads;
  judged = resumed.judged;
}

// The checkpoints tried while tracing. One that cannot be written (a full
// disk) costs no rays: it is named, tracing goes on and the next one tries
// again; the results' notes say how many failed.
class CheckpointSaves {
 public:
  CheckpointSaves(const std::filesystem::path& file, std::ostream& console)
      : file_(file), console_(console) {}

  void save(const Checkpoint& c) {
    ++tried_;
    try {
      write_checkpoint(file_, c);
      last_failed_ = false;
    } catch (const FileError& e) {
      if (!last_failed_) {
        console_ << " Warning: checkpoint not saved: " << e.what()
                 << "; tracing goes on and the next checkpoint tries again" << std::endl;
      }
      if (failed_++ == 0) first_cause_ = e.what();
      last_failed_ = true;
    }
  }

  // After a trace stopped early: where the run so far is, or that it is not.
  void say_where() const {
    if (last_failed_) {
      console_ << " The run so far could not be saved in " << file_.string() << " (see above)\n";
    } else {
      console_ << " The run so far is saved in " << file_.string() << "; continue it with --resume "
               << file_.string() << '\n';
    }
  }

  void note(std::vector<std::string>& notes) const {
    if (failed_ == 0) return;
    notes.push_back("checkpoint not saved at " + std::to_string(failed_) + " of " +
                    std::to_string(tried_) + " tries (" + first_cause_ +
                    (last_failed_ ? "); the run so far is not saved" : "); the last try saved it"));
  }

 private:
  std::filesystem::path file_;
  std::ostream& console_;
  int tried_ = 0;
  int failed_ = 0;
  bool last_failed_ = false;
  std::string first_cause_;
};

// A NaN or infinite estimate is no result: the run fails rather than
// reporting it as a success.
void check_finite(const std::vector<SunRecord>& table) {
  for (const SunRecord& r : table) {
    if (std::isfinite(r.estimate)) continue;
    std::ostringstream what;
    what << "the estimate for the Sun at thetasun = " << r.thetasun << ", phisun = " << r.phisun
         << " deg is not a finite number (" << (std::isnan(r.estimate) ? "NaN" : "infinite")
         << "); check the water, sky and clear-sky data values";
    throw InputError(what.str());
  }
}

// The 201 (or --suns) estimates and their standard errors from the tallies.
std::vector<SunRecord> estimate_table(const RunState& s, const TraceOptions& trace,
                                      const std::optional<ClearSkyTable>& clear_sky,
                                      const SkyOutputs& out, std::string& unitstext) {
  SkyRadiance sky(clear_sky ? &*clear_sky : nullptr, trace.sun_model);
  std::vector<double> errors_of;
  std::vector<SunRecord> table = sun_loop(s, trace.suns, [&](const RunState& st, Cqasky& sun) {
    const float estimate = sky.transwt(st, sun, out, unitstext);
    errors_of.push_back(sky.standard_error(st, sun));
    return estimate;
  });
  for (std::size_t k = 0; k < table.size(); ++k) table[k].standard_error = errors_of[k];
  return table;
}

// What the results file and the Python result say of how the run went.
void record_trace(RunRecord& record, const RunOptions& options, TraceEnd end, double trace_seconds,
                  const std::optional<Checkpoint>& resumed, const ErrorJudgement& judged) {
  record.ended = end;
  record.trace_seconds = trace_seconds;
  if (resumed) record.resumed_rays = resumed->trace.rays;
  if (options.target_error > 0.0) {
    record.target_error = options.target_error;
    if (options.target_sun)
      record.target_sun = {{options.target_sun->thetasun, options.target_sun->phisun}};
    record.reached_error =
        judged.judged > 0 ? judged.worst : std::numeric_limits<double>::quiet_NaN();
    record.zero_estimates = judged.zero;
  }
  if (per_ray_mode(options)) {
    record.per_ray = true;
    record.threads = resolve_threads(options.threads);
    record.processes = options.exchange != nullptr ? options.exchange->size() : 1;
  }
}

}  // namespace

RunRecord run_set_up(const RunOptions& options, RunState& s, std::ostream& console) {
  check_run_options(options, s);
  apply_particle_backscatter(options, s);
  RunRecord record;
  record.options = option_provenance(options);
  record.started = utc_now();
  record.invocation = options.invocation;
  if (options.measure) {
    record.measure = options.measure->name;
    record.measure_words = options.measure->words;
  }
  // A checkpoint that cannot be used ends the run before any output is
  // touched; an unwritable checkpoint folder ends it before tracing.
  std::optional<Checkpoint> resumed = resume_checkpoint(options, s);
  if (!options.checkpoint_file.empty()) {
    AtomicFile probe(options.checkpoint_file);
  }
  const std::optional<ClearSkyTable> clear_sky = read_clear_sky(options, s, record);
  RunOutputs out(options, s);

  TraceEnd end = TraceEnd::kCompleted;
  CheckpointSaves saves(options.checkpoint_file, console);
  ErrorJudgement judged;  // the error target's latest judgement
  double trace_seconds = 0.0;
  std::string unitstext;
  std::vector<SunRecord> table;
  TraceOptions trace;
  std::optional<SpectralRun> spectral;
  std::optional<SpectralEstimates> estimates;
  try {
    derive(s);
    trace = traced_options(options, s);
    spectral = spectral_run(options, s, clear_sky ? &*clear_sky : nullptr);
    out.printout.inputs(s, console);
    if (spectral) out.printout.stream() << '\n' << spectral->printout;

    ErrorHandler errors(console);
    TraceSinks sinks;
    sinks.console = &console;
    sinks.printout = &out.printout.stream();
    sinks.tracks = out.tracks_out;
    sinks.anomalies = &*out.anomalies;
    sinks.errors = &errors;
    sinks.ntrack = s.cfiles.ntrack;
    sinks.stop = options.stop;
    std::optional<ErrorTarget> target = error_target(options, s, clear_sky);
    if (spectral) {
      estimates.emplace(spectral_estimates(*spectral, s, clear_sky ? &*clear_sky : nullptr, trace,
                                           SpectralBands::padded_count(spectral->bands.size()),
                                           options.sun_times));
      sinks.spectral_unit_end = [&estimates](const std::vector<double>& quads,
                                             const std::vector<double>& suns, std::int64_t rays) {
        estimates->add_unit(quads, suns, rays);
      };
    }
    if (target) {
      sinks.unit_end = [&target, &judged](std::int64_t, const QuadArray<double>& unit,
                                          std::int64_t rays) {
        judged = target->judge(unit, rays);
        return judged.reached;
      };
    }
    if (options.progress != nullptr && !options.quiet) {
      sinks.progress =
          progress_line(*options.progress, target ? &judged : nullptr, options.target_error);
    }
    TraceCheckpoint checkpoint;
    if (resumed) {
      checkpoint.resume = &resumed->trace;
      if (target) resume_target(options, *resumed, *target, judged);
      if (estimates && !estimates->restore(resumed->spectral_spreads)) {
        throw InputError("--resume " + options.resume_file.string() +
                         ": the checkpoint holds no spreads of these bands; resume it with the "
                         "--wavelengths it was traced with");
      }
    }
    if (!options.checkpoint_file.empty()) {
      checkpoint.every_seconds = options.checkpoint_minutes * 60.0;
      checkpoint.save = [&, fields = trace_inputs(s, options)](const TraceSnapshot& t) {
        Checkpoint c;
        c.inputs = fields;
        c.trace = t;
        if (target) c.target_spreads = target->spreads();
        if (estimates) c.spectral_spreads = estimates->spreads();
        c.judged = judged;
        saves.save(c);
      };
    }
    Samplers samplers;
    set_graceful_stop(true);
    const auto trace_start = std::chrono::steady_clock::now();
    end = per_ray_mode(options) ? raytrace_per_ray(s, sinks, samplers, options.threads,
                                                   options.exchange, &checkpoint, trace)
                                : raytrace(s, sinks, samplers);
    trace_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - trace_start).count();
    set_graceful_stop(false);
    if (s.results.repeated_draws > 0) console << " Warning: " << kStreamRepeats << '\n';
    if (end == TraceEnd::kTimeLimit) out.printout.notice(s, console);
    if (end == TraceEnd::kStopped) out.printout.stop_notice(s, console);
    if (!options.checkpoint_file.empty() &&
        (end == TraceEnd::kTimeLimit || end == TraceEnd::kStopped)) {
      saves.say_where();
    }
    saves.note(record.notes);
    if (target) {
      // The last judgement took in every unit traced.
      const std::string text =
          target_notice(judged, options.target_error, s.results.cnphot.nstarted, end);
      out.printout.stream() << text;
      console << text;
    }
    table = estimate_table(s, trace, clear_sky, SkyOutputs{&out.printout.stream(), &console},
                           unitstext);
    if (estimates) add_spectra(table, *estimates, s.crsurf.wavenm);
    add_times(table, options.sun_times);
  } catch (const Stop& e) {
    set_graceful_stop(false);
    out.stopped(e);
  }

  check_finite(table);
  write_table_listing(out.printout.stream(), s, table, unitstext, false);
  if (out.table_file) write_table_file(out.table_file->stream(), s, table, unitstext);
  write_table_listing(console, s, table, unitstext, true);
  if (spectral && estimates) {
    const std::string line = spectral_results_line(*estimates, s.crsurf.wavenm);
    out.printout.stream() << line;
    console << line;
    record.spectral = results_spectral(*spectral, *estimates);
  }
  // The command line's runs: the line names its options. A run kept in
  // memory (Python's) holds the errors in its result.
  if (options.write_files) {
    console << error_line(table, options.results_file.string(), !per_ray_mode(options));
  }
  out.printout.summary(s, console, trace);
  out.publish();
  record_trace(record, options, end, trace_seconds, resumed, judged);
  if (out.results_file) {
    try {
      write_results(out.results_file->stream(), options.results_file.extension() == ".csv", s,
                    table, unitstext, results_info(record));
      out.results_file->commit();
    } catch (const FileError&) {
      throw;
    } catch (const std::exception& e) {
      throw std::runtime_error("the results file " + options.results_file.string() +
                               " was not written (" + e.what() +
                               "); the table and printout of the run are complete");
    }
  }
  record.table = std::move(table);
  record.unitstext = std::move(unitstext);
  record.printout = out.printout.text();
  record.tracks = out.tracks_text.str();
  record.anomalies = out.anomalies->text();
  return record;
}

}  // namespace korva
