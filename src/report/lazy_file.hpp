// An output file that is created only when something is first written to it,
// for diagnostics that most runs never produce.
#pragma once

#include <filesystem>
#include <fstream>
#include <ostream>
#include <streambuf>

namespace korva {

class LazyFile : public std::ostream {
 public:
  // The base class is built before buf_, so it receives the address of a member not yet
  // constructed. That works because std::ostream only stores the pointer here.
  explicit LazyFile(std::filesystem::path path) : std::ostream(&buf_), buf_(std::move(path)) {}

  bool created() const { return buf_.file.is_open(); }
  const std::filesystem::path& path() const { return buf_.path; }

 private:
  struct Buf : std::streambuf {
    explicit Buf(std::filesystem::path p) : path(std::move(p)) {}
    bool open() {
      // Opening a stream that is already open would set failbit, so later writes skip this step.
      if (!file.is_open()) file.open(path);
      return file.good();
    }
    // No put area is set up, so single characters arrive here one by one.
    int_type overflow(int_type ch) override {
      if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
      if (!open()) return traits_type::eof();
      file.put(traits_type::to_char_type(ch));
      return file ? ch : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      if (!open()) return 0;
      file.write(s, n);
      return file ? n : 0;
    }
    // A flush before the first write succeeds without creating the file.
    int sync() override { return file.is_open() && !file.flush() ? -1 : 0; }

    std::filesystem::path path;
    std::ofstream file;
  };
  Buf buf_;
};

}  // namespace korva
