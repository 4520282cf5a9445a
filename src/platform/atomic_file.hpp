// An output file that appears whole or not at all: it is written beside its
// final path under a temporary name and renamed into place on commit(), so an
// interrupted run never leaves a half-written file where the user's was.
//
// The temporary file is created exclusively and never through a link, under
// an unpredictable name <path>.tmp<pid>-<host tag>-<random>, so a link planted
// in a shared folder cannot redirect the write. Such files left by killed runs
// are removed when the same output is next opened, but only when provably
// stale: made on this host, boot and process namespace by a process that no
// longer exists, or older than any run can last.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace korva {

class AtomicFile {
 public:
  // Opens the temporary file; FileError naming the folder and the cause when
  // it cannot.
  explicit AtomicFile(std::filesystem::path path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  std::ostream& stream() { return out_; }
  // Flushes, closes and renames into place; FileError naming the cause on a
  // failed write.
  void commit() {
    finish();
    publish();
  }
  // Flushes and closes, not yet in place; FileError naming the cause on a
  // failed write (the temporary file is then removed).
  void finish();
  // Renames the finished file into place; FileError naming the cause.
  void publish();

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& temp_path() const { return temp_; }

 private:
  // Writes to the temporary file's descriptor, keeping the first error.
  class Buf : public std::streambuf {
   public:
    explicit Buf(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
    int_type overflow(int_type ch) override;
    int sync() override;
    int error() const { return error_; }
    bool drain();

   private:
    int fd_;
    int error_ = 0;  // errno of the first failed write
    char buffer_[1 << 16];
  };

  std::filesystem::path path_;
  std::filesystem::path temp_;
  int fd_ = -1;
  std::unique_ptr<Buf> buf_;
  std::ostream out_;
  bool finished_ = false;
  bool committed_ = false;
};

// Finishes every file of a run's set, then renames them all into place in
// one short step: with the stop signals held back, and the first file's
// folder locked against another run publishing there at the same moment. A
// full disk thus leaves every old file, and neither a signal nor a second
// run writing the same root name leaves a set mixed from two runs.
void publish_set(const std::vector<AtomicFile*>& files);

// The age past which a temporary output file is stale whoever made it: far
// beyond the run-time limit of any run [s].
inline constexpr long kStaleTempSeconds = 48L * 3600L;

}  // namespace korva
