#include "report/atomic_file.hpp"

#include <unistd.h>

#include <system_error>

#include "numerics/errors.hpp"
#include "numerics/interrupt.hpp"

namespace korva {

AtomicFile::AtomicFile(std::filesystem::path path) : path_(std::move(path)) {
  temp_ = path_;
  temp_ += ".tmp" + std::to_string(::getpid());
  out_.open(temp_);
  if (out_) register_temp_file(temp_.c_str());
  if (!out_) {
    throw FileError("cannot create " + path_.string() + "; check that the folder " +
                    path_.parent_path().string() + " exists and is writable");
  }
}

AtomicFile::~AtomicFile() {
  if (committed_) return;
  out_.close();
  std::error_code ec;
  std::filesystem::remove(temp_, ec);
  unregister_temp_file(temp_.c_str());
}

void AtomicFile::commit() {
  out_.flush();
  const bool written = static_cast<bool>(out_);
  out_.close();
  std::error_code ec;
  if (written && !out_.fail()) std::filesystem::rename(temp_, path_, ec);
  unregister_temp_file(temp_.c_str());  // after the rename: a late signal finds nothing to remove
  if (!written || out_.fail() || ec) {
    std::filesystem::remove(temp_, ec);
    throw FileError("cannot write " + path_.string() + " (disk full or no permission?)");
  }
  committed_ = true;
}

}  // namespace korva
