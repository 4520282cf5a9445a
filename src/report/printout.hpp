// The printout report and its console summaries, written in stages: the
// banner when the file opens, the run's inputs before tracing, the run-time
// notice if tracing was cut short, and the summary statistics with the timing
// before the file closes.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "platform/atomic_file.hpp"
#include "run/state.hpp"
#include "trace/trace_options.hpp"

namespace korva {

// The five banner lines (each ends with a newline).
std::string banner();

class Printout {
 public:
  // Stage -1: creates the printout and writes its banner. Without `to_file`
  // nothing is written: the text is kept for text() (an in-process run).
  explicit Printout(const std::filesystem::path& path, bool to_file = true);

  // The printout stream, for the blocks other parts write into it.
  std::ostream& stream() { return file_ ? static_cast<std::ostream&>(file_->stream()) : memory_; }

  // The text kept in memory (empty when it went to the file).
  std::string text() const { return memory_.str(); }

  // Stage 0: the inputs, to the console (angles and grid in radians by now)
  // and then to the printout.
  void inputs(const RunState& s, std::ostream& console);

  // Any other stage: the run-time limit was reached.
  void notice(const RunState& s, std::ostream& console);

  // Tracing was stopped on request (SIGINT or SIGTERM) after the rays started.
  void stop_notice(const RunState& s, std::ostream& console);

  // Stage 2: summary statistics and timing to both, naming the estimator
  // and Sun model of `trace` when they are not the crossings and the quad
  // Sun; stores `elapsed` and closes the printout.
  void close(RunState& s, std::ostream& console, const TraceOptions& trace = {});
  // Stage 2 without closing: the file (file()) is then published with the
  // run's other outputs.
  void summary(RunState& s, std::ostream& console, const TraceOptions& trace = {});
  AtomicFile* file() { return file_ ? &*file_ : nullptr; }

  // A documented stop: the printout as written so far holds the blocks that
  // explain it, so it replaces the previous run's.
  void keep_after_stop() {
    if (file_) file_->commit();
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<AtomicFile> file_;
  std::ostringstream memory_;
};

// The two timing lines' numbers: whole seconds, then hours, minutes, seconds.
struct Duration {
  std::int64_t total = 0;
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  std::int64_t seconds = 0;
};
Duration split_elapsed(float elapsed);

}  // namespace korva
