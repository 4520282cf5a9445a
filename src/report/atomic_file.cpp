#include "report/atomic_file.hpp"

#include <unistd.h>

#include <atomic>
#include <system_error>

#include "numerics/errors.hpp"
#include "numerics/interrupt.hpp"

namespace korva {
namespace {

// Numbers the temporary files of one process, so that runs on several threads
// writing the same file (the Python module) never share a temporary one.
std::atomic<unsigned> g_temp_serial{0};

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path path) : path_(std::move(path)) {
  temp_ = path_;
  temp_ += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(g_temp_serial.fetch_add(1));
  out_.open(temp_);
  if (out_) register_temp_file(temp_.c_str());
  if (!out_) {
    throw FileError(
        "cannot create " + path_.string() + "; check that the folder " +
            path_.parent_path().string() + " exists and is writable",
        !std::filesystem::is_directory(path_.parent_path().empty() ? "." : path_.parent_path()));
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
