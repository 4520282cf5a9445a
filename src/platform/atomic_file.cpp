#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "platform/errors.hpp"
#include "platform/fnv1a.hpp"
#include "platform/interrupt.hpp"

namespace korva {
namespace {

bool all_digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool all_hex(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string hex(std::uint64_t value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int k = digits - 1; k >= 0; --k, value >>= 4)
    text[static_cast<std::size_t>(k)] = "0123456789abcdef"[value & 15U];
  return text;
}

std::string first_line(const char* file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Names this host, boot and process namespace: a process id means the same
// process only where all three agree (another node sharing the folder over a
// network, or a container, has ids of its own).
const std::string& host_tag() {
  static const std::string tag = [] {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    char ns[128] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
    const std::string identity = std::string(host) + '\n' +
                                 first_line("/proc/sys/kernel/random/boot_id") + '\n' +
                                 (n > 0 ? std::string(ns, static_cast<std::size_t>(n)) : "");
    // The basis the tags have always had (a digit short of FNV's own), so
    // that temporary files left by earlier runs are still known as this
    // host's.
    return hex(fnv1a(identity, 1469598103934665603ULL), 8);
  }();
  return tag;
}

std::string random_hex() {
  std::random_device device;  // the kernel's random source
  const std::uint64_t value = (std::uint64_t{device()} << 32) ^ device();
  return hex(value, 12);
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Removes the temporary files beside `path` that are provably stale: made here
// (same host tag) by a process that no longer exists, or older than any run.
void remove_stale_temps(const std::filesystem::path& path) {
  const std::string prefix = path.filename().string() + ".tmp";
  const std::filesystem::path folder = folder_of(path);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::error_code status_ec;
    const auto status = std::filesystem::symlink_status(it->path(), status_ec);
    if (status_ec || std::filesystem::is_directory(status)) continue;
    // <pid>-<tag>-<random> of this version; <pid> or <pid>-<serial> of older ones.
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    const std::string digits = rest.substr(0, dash);
    if (digits.size() > 9 || !all_digits(digits)) continue;
    bool ours = false;
    if (dash != std::string::npos) {
      const std::string tail = rest.substr(dash + 1);
      const std::size_t dash2 = tail.find('-');
      if (dash2 == std::string::npos) {
        if (!all_digits(tail)) continue;
      } else {
        if (!all_hex(tail.substr(0, dash2)) || !all_hex(tail.substr(dash2 + 1))) continue;
        ours = tail.substr(0, dash2) == host_tag();
      }
    }
    bool stale = false;
    const long pid = std::stol(digits);
    if (ours && pid > 0 && pid != ::getpid()) {
      stale = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    }
    if (!stale) {
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0) continue;
      const auto age =
          std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
      stale = age > std::chrono::seconds(kStaleTempSeconds);
    }
    if (!stale) continue;
    std::error_code ignored;
    std::filesystem::remove(it->path(), ignored);
  }
}

std::string cause(int error) {
  return error == 0 ? std::string("unknown cause") : std::string(std::strerror(error));
}

}  // namespace

AtomicFile::Buf::int_type AtomicFile::Buf::overflow(int_type ch) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(ch, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
  }
  return traits_type::not_eof(ch);
}

int AtomicFile::Buf::sync() {
  return drain() ? 0 : -1;
}

bool AtomicFile::Buf::drain() {
  const char* p = pbase();
  while (p < pptr() && error_ == 0) {
    const ssize_t n = ::write(fd_, p, static_cast<std::size_t>(pptr() - p));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      break;
    }
    p += n;
  }
  setp(buffer_, buffer_ + sizeof buffer_);
  return error_ == 0;
}

AtomicFile::AtomicFile(std::filesystem::path path) : path_(std::move(path)), out_(nullptr) {
  const std::filesystem::path folder = folder_of(path_);
  std::error_code ec;
  if (std::filesystem::is_directory(path_, ec)) {
    throw FileError("cannot write " + path_.string() + ": it is a folder; name a file instead");
  }
  remove_stale_temps(path_);
  int error = 0;
  // A random name taken by another file (or a planted link) is never opened:
  // another name is drawn.
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    temp_ = path_;
    temp_ += ".tmp" + std::to_string(::getpid()) + "-" + host_tag() + "-" + random_hex();
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    error = fd_ < 0 ? errno : 0;
    if (fd_ < 0 && error != EEXIST) break;
  }
  if (fd_ < 0) {
    // A missing folder is what the advice names; any other cause is named.
    const bool missing = error == ENOENT || error == ENOTDIR;
    throw FileError("cannot create " + path_.string() +
                        (missing ? std::string() : " (" + cause(error) + ")") +
                        "; check that the folder " + folder.string() + " exists and is writable",
                    !std::filesystem::is_directory(folder));
  }
  register_temp_file(temp_.c_str());
  // A replaced file keeps its permissions (a private defaults file stays
  // private), but not the setuid, setgid or sticky bit. A link at the name is
  // replaced by the rename, so it lends no mode: the file is then new.
  struct stat old {};
  if (::lstat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd_, old.st_mode & 0777);
  buf_ = std::make_unique<Buf>(fd_);
  out_.rdbuf(buf_.get());
}

AtomicFile::~AtomicFile() {
  if (committed_) return;
  if (fd_ >= 0) ::close(fd_);
  ::unlink(temp_.c_str());
  unregister_temp_file(temp_.c_str());
}

void AtomicFile::finish() {
  if (finished_) return;
  out_.flush();
  int error = buf_->drain() ? 0 : buf_->error();
  if (error == 0 && !out_) error = EIO;
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error != 0) {
    ::unlink(temp_.c_str());
    unregister_temp_file(temp_.c_str());
    committed_ = true;  // nothing left to remove
    throw FileError("cannot write " + path_.string() + " (" + cause(error) + ")");
  }
  finished_ = true;
}

void AtomicFile::publish() {
  finish();
  if (committed_) return;
  const int error = ::rename(temp_.c_str(), path_.c_str()) != 0 ? errno : 0;
  unregister_temp_file(temp_.c_str());  // after the rename: a late signal finds nothing to remove
  committed_ = true;
  if (error != 0) {
    ::unlink(temp_.c_str());
    throw FileError("cannot write " + path_.string() + " (" + cause(error) + ")");
  }
}

void publish_set(const std::vector<AtomicFile*>& files) {
  for (AtomicFile* f : files) f->finish();
  if (files.empty()) return;
  // Another run (or thread) publishing into the same folder waits here.
  const int folder =
      ::open(folder_of(files.front()->path()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    while (::flock(folder, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  sigset_t stops;
  sigset_t before;
  sigemptyset(&stops);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&stops, sig);
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  std::exception_ptr failure;
  for (AtomicFile* f : files) {
    try {
      f->publish();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);  // a held-back signal arrives now
  if (folder >= 0) ::close(folder);                // and with it the lock goes
  if (failure) std::rethrow_exception(failure);
}

}  // namespace korva
