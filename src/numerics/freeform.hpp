// Line-oriented reading of the console, the defaults file and the data file:
// fixed-width text lines and free-form number groups.
//
// A number group starts on a new line and takes its values in order, separated
// by blanks or commas; it continues onto following lines until it has them all,
// and whatever follows its last value on that line is ignored. "r*v" stands for
// r copies of v, "r*" for r empty values; an empty value (between two commas)
// leaves its field as it was; "/" ends the group at once, leaving the fields not
// yet read as they were. Reals may use an E or D exponent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors.hpp"

namespace korva {

// `text`, whole, as a decimal real by the rule a number group reads one:
// [sign] digits [. digits] [E or D exponent]. Nothing for anything else (hex,
// inf, nan, blanks, a character after the number) or for a number no finite
// Real holds. For Real = float and double.
template <class Real>
std::optional<Real> decimal_real(std::string_view text);

// A value that is not a number (or is out of a number's range): the typed
// text is at fault, not the input as a whole, so a dialogue can ask again.
// reason() is the message without the source and line.
class UnreadableValue : public InputError {
 public:
  UnreadableValue(const std::string& where, const std::string& reason)
      : InputError(where + reason), reason_(reason) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

class FreeFormReader {
 public:
  // source names the input in error messages ("defaults_wall.txt", "console").
  FreeFormReader(std::istream& in, std::string source);

  // The longest line read: a file with no line ends (a binary file, /dev/zero)
  // would otherwise be read into memory until none is left.
  static constexpr std::size_t kMaxLineChars = 4096;

  // The next whole line, without its line terminator (LF, CR LF, CR CR LF...). `what`
  // names the expected item for the error raised at the end of the input.
  // InputError naming the line when it is longer than kMaxLineChars.
  std::string read_line(std::string_view what);

  // Whether the input holds nothing more to read: a reader of any number of
  // lines asks before each read_line.
  bool at_end() { return in_.peek() == std::istream::traits_type::eof(); }

  // A fixed-width text: the first `width` bytes of the next line (fewer when
  // the cut would split a UTF-8 character), blank filled to `width`.
  std::string read_text(int width, std::string_view what);

  // Number of the line read last (1-based; 0 before the first).
  int line() const { return line_; }
  const std::string& source() const { return source_; }

  // "<source>, line <n>: <message>" as an InputError.
  [[noreturn]] void fail(std::string_view message) const;
  // The same as an UnreadableValue.
  [[noreturn]] void unreadable(std::string_view message) const;

  class Group;

 private:
  std::istream& in_;
  std::string source_;
  int line_ = 0;
};

// One free-form number group. Fields are taken one at a time, so a count read
// at the start of the group can size the rest of it.
class FreeFormReader::Group {
 public:
  // With `blank_line_keeps`, a first line holding nothing but blanks ends the
  // group at once, every field as it was (a console answer that keeps the
  // defaults); otherwise it separates like a blank.
  explicit Group(FreeFormReader& reader, bool blank_line_keeps = false)
      : reader_(reader), blank_line_keeps_(blank_line_keeps) {}

  // Each call fills the next field of the group, or leaves it as it was for an
  // empty value or after "/". `name` is the field's name for error messages.
  void get(std::string_view name, float& value);
  void get(std::string_view name, std::int32_t& value);
  void get(std::string_view name, std::int64_t& value);

  // What follows the last value read on its line (a comment, with the
  // blanks before it), which the group ignores.
  std::string_view rest() const {
    return started_ ? std::string_view(text_).substr(pos_) : std::string_view();
  }
  // The group's line read last, whole.
  std::string_view line() const { return started_ ? std::string_view(text_) : std::string_view(); }

 private:
  template <class Int>
  void get_whole(std::string_view name, Int& value, const char* range);
  // The next value's text; empty for an empty value or after "/".
  std::string_view next_token(std::string_view name);

  FreeFormReader& reader_;
  bool blank_line_keeps_;
  std::string text_;          // the current line of the group
  std::size_t pos_ = 0;       // read position in text_
  bool started_ = false;      // a line of this group has been read
  bool ended_ = false;        // "/" was met
  bool after_value_ = false;  // the next comma separates the value just read
  int repeat_left_ = 0;       // copies left of a repeated value
  std::string repeated_;      // the repeated value's text (empty for "r*")
};

}  // namespace korva
