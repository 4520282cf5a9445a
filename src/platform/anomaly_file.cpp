/*
 * Passes text on to an atomic file or to memory until the line cap, then only counts newlines, so
 * complete() must follow the last write to end a cut-off line and add the tally.
 */
#include "platform/anomaly_file.hpp"

#include <cstring>

namespace korva {

AnomalyFile::AnomalyFile(std::filesystem::path path, std::int64_t max_lines)
    : std::ostream(nullptr),
      path_(path),
      file_(std::in_place, std::move(path)),
      buf_(file_->stream(), max_lines) {
  // The base began with a null buffer, which sets badbit; attaching buf_ here, once it is built,
  // clears that.
  rdbuf(&buf_);
}

AnomalyFile::AnomalyFile(std::int64_t max_lines) : std::ostream(nullptr), buf_(memory_, max_lines) {
  rdbuf(&buf_);
}

std::streamsize AnomalyFile::Buf::xsputn(const char* s, std::streamsize n) {
  const char* p = s;
  const char* end = s + n;
  while (p < end) {
    const auto* nl =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* line_end = nl != nullptr ? nl + 1 : end;
    if (kept < max_lines) {
      file.write(p, line_end - p);
      // Counting at the newline keeps a line sent in pieces whole: with a cap of 1, "a", "b\n",
      // "c\n" keeps "ab" and drops one.
      if (nl != nullptr) ++kept;
    } else if (nl != nullptr) {
      ++dropped;
    }
    partial = nl == nullptr;
    p = line_end;
  }
  // Dropped text counts as taken; a short count would set badbit and stop the tally.
  return n;
}

AnomalyFile::Buf::int_type AnomalyFile::Buf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  xsputn(&c, 1);
  return ch;
}

AtomicFile* AnomalyFile::complete() {
  if (buf_.partial) *this << '\n';     // a cut-off last line still ends as a line
  if (buf_.kept == 0) return nullptr;  // nothing to show: the temporary file goes
  if (buf_.dropped > 0) {
    // Written past buf_, which is at its cap and would drop this line.
    out() << " ... " << buf_.dropped << " more anom ray lines were left out (the first "
          << buf_.max_lines << " are shown)\n";
  }
  return file_ ? &*file_ : nullptr;
}

void AnomalyFile::commit() {
  if (AtomicFile* file = complete()) file->commit();
}

}  // namespace korva
