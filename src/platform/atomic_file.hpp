// An output file that appears whole or not at all: it is written beside its
// final path under a temporary name and renamed into place on commit(), so an
// interrupted run never leaves a half-written file where the user's was.
// The temporary name is <path>.tmp<pid>; such files of processes that no
// longer exist (killed runs) are removed when the same output is next opened.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace korva {

class AtomicFile {
 public:
  // Opens the temporary file; FileError naming the folder when it cannot.
  explicit AtomicFile(std::filesystem::path path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  std::ofstream& stream() { return out_; }
  // Flushes, closes and renames into place; FileError on a failed write.
  void commit();

 private:
  std::filesystem::path path_;
  std::filesystem::path temp_;
  std::ofstream out_;
  bool committed_ = false;
};

}  // namespace korva
