// The files of a run made in process without writing any (the Python
// module's runs): written afterwards, when wanted, as the command line writes
// them.
#pragma once

#include <filesystem>

#include "app/driver.hpp"
#include "report/results.hpp"
#include "run/state.hpp"

namespace korva {

// Creates the Printout/, Ray_tracks/ (when `tracks`) and Efiles/ folders of
// `output_root` that are missing, but only inside an existing folder: a
// mistyped output folder is not made silently. FileError (missing) naming
// `output_root` when it does not exist; one that is not a folder is reported
// by the first file that cannot be created.
void make_output_folders(const std::filesystem::path& output_root, bool tracks);

// FileError, as the command line gives it, when a folder the run's files go
// to under `output_root` cannot take them. Checked before tracing, so that a
// wrong folder ends the run at once rather than after the work.
void check_output_folders(const RunState& s, const std::filesystem::path& output_root);

// The record's version, streams, threads, processes, ending and tracing time.
ResultsInfo results_info(const RunRecord& r);

// Writes the printout, the ray tracks (when kept), the estimate table and the
// anomalies (when there are any) of a finished run under `output_root`, and
// the results file when one is named (.json or .csv). `s` is the run state
// after the run. Each file appears whole or not at all.
void write_run_files(const RunRecord& record, const RunState& s,
                     const std::filesystem::path& output_root,
                     const std::filesystem::path& results_file);

}  // namespace korva
