// The anomalous-trajectory diagnostics: a file that appears only when there
// is something in it, whole (written under a temporary name, renamed on
// commit) and of bounded size (a run whose rays are mostly anomalous would
// otherwise write megabytes a second).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "platform/atomic_file.hpp"

namespace korva {

class AnomalyFile : public std::ostream {
 public:
  static constexpr std::int64_t kMaxLines = 1000;

  // Creates the temporary file at once, so that an unwritable folder ends the
  // run before tracing (FileError).
  explicit AnomalyFile(std::filesystem::path path, std::int64_t max_lines = kMaxLines);
  // Keeps the lines in memory (a run that writes no files), under the same cap.
  explicit AnomalyFile(std::int64_t max_lines = kMaxLines);

  // With lines written: ends the file with a line saying how many more were
  // left out (if any) and renames it into place (FileError on a failed write).
  // With none: removes the temporary file; no file is made. In memory: only
  // adds the left-out line.
  void commit();
  // commit() without the rename: the file to publish with the run's other
  // outputs, or nothing. Either this or commit(), once.
  AtomicFile* complete();

  // The lines kept in memory (empty for a file).
  std::string text() const { return memory_.str(); }

  std::int64_t lines_written() const { return buf_.kept; }
  std::int64_t lines_left_out() const { return buf_.dropped; }
  const std::filesystem::path& path() const { return path_; }

 private:
  // Passes lines to the file until the cap, then only counts them.
  struct Buf : std::streambuf {
    explicit Buf(std::ostream& out, std::int64_t max) : file(out), max_lines(max) {}
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

    std::ostream& file;
    std::int64_t max_lines;
    std::int64_t kept = 0;     // whole lines written
    std::int64_t dropped = 0;  // lines left out
    bool partial = false;      // a line has begun and not ended
  };

  std::ostream& out() {
    if (file_) return file_->stream();
    return memory_;
  }

  std::filesystem::path path_;
  std::optional<AtomicFile> file_;
  std::ostringstream memory_;
  Buf buf_;
};

}  // namespace korva
