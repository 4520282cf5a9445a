#include "app/run_files.hpp"

#include "platform/atomic_file.hpp"
#include "platform/errors.hpp"
#include "report/estimate_table.hpp"
#include "report/results.hpp"

namespace korva {
namespace {

void write_text(const std::filesystem::path& path, const std::string& text) {
  AtomicFile file(path);
  file.stream() << text;
  file.commit();
}

}  // namespace

ResultsInfo results_info(const RunRecord& r) {
  ResultsInfo info;
  info.version = KORVA_VERSION;
  info.ended = ended_text(r.ended, r.target_error > 0.0);
  info.trace_seconds = r.trace_seconds;
  info.resumed_rays = r.resumed_rays;
  info.target_error = r.target_error;
  info.target_sun = r.target_sun;
  info.reached_error = r.reached_error;
  info.zero_estimates = r.zero_estimates;
  if (r.per_ray) {
    info.mode = "per-ray";
    info.threads = r.threads;
    info.processes = r.processes;
  }
  return info;
}

void check_output_folders(const RunState& s, const std::filesystem::path& output_root) {
  const OutputPaths paths = output_paths(output_root, s.ctitle.rootname);
  // Opened and dropped in the command line's order: the printout, the ray
  // tracks, the table.
  auto probe = [](const std::filesystem::path& path) { AtomicFile file(path); };
  probe(paths.printout);
  if (s.cfiles.itrack == 1) probe(paths.tracks);
  probe(paths.table);
}

void write_run_files(const RunRecord& record, const RunState& s,
                     const std::filesystem::path& output_root,
                     const std::filesystem::path& results_file) {
  if (!results_file.empty() && !results_format_known(results_file)) {
    throw InputError("--results " + results_file.string() +
                     ": the file name must end in .json or .csv");
  }
  const OutputPaths paths = output_paths(output_root, record.inputs.ctitle.rootname);
  write_text(paths.printout, record.printout);
  if (record.inputs.cfiles.itrack == 1) write_text(paths.tracks, record.tracks);
  {
    AtomicFile table(paths.table);
    write_table_file(table.stream(), s, record.table, record.unitstext);
    table.commit();
  }
  if (!record.anomalies.empty()) write_text(paths.anomalies, record.anomalies);
  if (!results_file.empty()) {
    write_results(results_file, record.inputs, s, record.table, record.unitstext,
                  results_info(record));
  }
}

}  // namespace korva
