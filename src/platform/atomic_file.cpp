#include "platform/atomic_file.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/errors.hpp"
#include "platform/interrupt.hpp"

namespace korva {
namespace {

// Numbers the temporary files of one process, so that runs on several threads
// writing the same file (the Python module) never share a temporary one.
std::atomic<unsigned> g_temp_serial{0};

bool all_digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Removes <name>.tmp<pid>-<serial> files (and <name>.tmp<pid> of older runs) beside `path` left by
// runs that were killed: only those whose process no longer exists, so a run writing the same
// output at the same time keeps its file.
void remove_stale_temps(const std::filesystem::path& path) {
  const std::string prefix = path.filename().string() + ".tmp";
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    const std::string digits = rest.substr(0, dash);
    if (digits.size() > 9 || !all_digits(digits)) continue;
    if (dash != std::string::npos && !all_digits(rest.substr(dash + 1))) continue;
    const long pid = std::stol(digits);
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive, or unsure
    std::error_code ignored;
    std::filesystem::remove(it->path(), ignored);
  }
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path path) : path_(std::move(path)) {
  remove_stale_temps(path_);
  temp_ = path_;
  temp_ += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(g_temp_serial.fetch_add(1));
  out_.open(temp_);
  if (out_) register_temp_file(temp_.c_str());
  if (!out_) {
    const std::filesystem::path folder =
        path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".");
    throw FileError("cannot create " + path_.string() + "; check that the folder " +
                        folder.string() + " exists and is writable",
                    !std::filesystem::is_directory(folder));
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
