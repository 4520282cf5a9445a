/*
 * Puts a finished run's in-memory record on disk under an output root, and tests before tracing
 * that the files can be created there. The check and the write both call make_output_folders and
 * take their names from output_paths, so they work on the same places. Writing first gathers the
 * outputs in a set of AtomicFile objects, then hands them to publish_set together. The results
 * file, when one is named, follows on its own.
 */
#include "app/run_files.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/build_info.hpp"
#include "platform/atomic_file.hpp"
#include "platform/errors.hpp"
#include "report/estimate_table.hpp"
#include "report/results.hpp"

namespace korva {
namespace {

// Adds one file to the set without publishing it. The set owns the files through pointers, so
// their addresses hold while the vector grows.
void write_text(std::vector<std::unique_ptr<AtomicFile>>& set, const std::filesystem::path& path,
                const std::string& text) {
  set.push_back(std::make_unique<AtomicFile>(path));
  set.back()->stream() << text;
}

}  // namespace

ResultsInfo results_info(const RunRecord& r) {
  ResultsInfo info;
  info.version = KORVA_VERSION;
  // A target_error of 0 means no error target was set, so ended_text gets false.
  info.ended = ended_text(r.ended, r.target_error > 0.0);
  info.trace_seconds = r.trace_seconds;
  info.resumed_rays = r.resumed_rays;
  info.target_error = r.target_error;
  info.target_sun = r.target_sun;
  info.reached_error = r.reached_error;
  info.zero_estimates = r.zero_estimates;
  info.commit = korva_commit();
  info.started = r.started;
  info.invocation = r.invocation;
  info.measure = r.measure;
  info.measure_words = r.measure_words;
  info.data_file = r.data_file;
  info.data_sha256 = r.data_sha256;
  info.notes = r.notes;
  info.options = r.options;
  info.spectral = r.spectral;
  // Outside the per-ray mode these three fields keep the defaults of ResultsInfo.
  if (r.per_ray) {
    info.mode = "per-ray";
    info.threads = r.threads;
    info.processes = r.processes;
  }
  return info;
}

void make_output_folders(const std::filesystem::path& output_root, bool tracks) {
  std::error_code ec;
  // An empty root is tested as the working directory, the same place output_root / sub then leads
  // to.
  const std::filesystem::path root = output_root.empty() ? "." : output_root;
  // Named as itself: its Printout/ would be the first file's folder to fail.
  if (std::filesystem::status(root, ec).type() == std::filesystem::file_type::not_found) {
    throw FileError("the output folder " + root.string() +
                        " does not exist; create it or name an existing one (only its "
                        "Printout/, Ray_tracks/ and Efiles/ are made)",
                    true);
  }
  if (!std::filesystem::is_directory(root, ec)) return;
  for (const char* sub : {"Printout", "Ray_tracks", "Efiles"}) {
    if (!tracks && std::string_view(sub) == "Ray_tracks") continue;
    // A folder that cannot be made is named by the file that needs it.
    std::filesystem::create_directory(output_root / sub, ec);
  }
}

void check_output_folders(const RunState& s, const std::filesystem::path& output_root) {
  make_output_folders(output_root, s.cfiles.itrack == 1);
  const OutputPaths paths = output_paths(output_root, s.ctitle.rootname);
  // Opened and dropped in the command line's order: the printout, the ray
  // tracks, the table.
  auto probe = [](const std::filesystem::path& path) { AtomicFile file(path); };
  probe(paths.printout);
  // The ray tracks are probed on the condition under which they are written, as their folder is
  // made only then.
  if (s.cfiles.itrack == 1) probe(paths.tracks);
  probe(paths.table);
}

void write_run_files(const RunRecord& record, const RunState& s,
                     const std::filesystem::path& output_root,
                     const std::filesystem::path& results_file) {
  // Refused before a folder or file is made, so a wrong ending leaves nothing behind.
  if (!results_file.empty() && !results_format_known(results_file)) {
    throw InputError("--results " + results_file.string() +
                     ": the file name must end in .json or .csv");
  }
  const OutputPaths paths = output_paths(output_root, s.ctitle.rootname);
  make_output_folders(output_root, s.cfiles.itrack == 1);
  // The outputs appear together, never as a set mixed from two runs.
  std::vector<std::unique_ptr<AtomicFile>> set;
  write_text(set, paths.printout, record.printout);
  if (s.cfiles.itrack == 1) write_text(set, paths.tracks, record.tracks);
  set.push_back(std::make_unique<AtomicFile>(paths.table));
  write_table_file(set.back()->stream(), s, record.table, record.unitstext);
  if (!record.anomalies.empty()) write_text(set, paths.anomalies, record.anomalies);
  // The table first, as the command line publishes it: its folder is locked.
  std::vector<AtomicFile*> files;
  // Borrowed pointers: set must stay alive until publish_set returns.
  for (const auto& file : set) files.push_back(file.get());
  // Printout, tracks, table, anomalies becomes table, printout, tracks, anomalies: the partition
  // is stable, so the rest keep their order.
  std::stable_partition(files.begin(), files.end(),
                        [&](const AtomicFile* f) { return f->path() == paths.table; });
  publish_set(files);
  // Reached only once publish_set has returned without throwing.
  if (!results_file.empty()) {
    write_results(results_file, s, record.table, record.unitstext, results_info(record));
  }
}

}  // namespace korva
