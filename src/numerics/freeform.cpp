/*
 * Turns a character stream into whole lines, and lines into numbers. A Group pulls its lines
 * through the reader's read_line, next_token cuts them into tokens and expands repeats, and the
 * get overloads check a token's form before from_chars converts it. The position, the pending
 * repeat and the end mark carry over from one get to the next, so fields must be asked for in the
 * order they are written. A field is assigned after its conversion has succeeded, so a rejected
 * token leaves the old value in place.
 */
#include "numerics/freeform.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

#include "numerics/utf8.hpp"

namespace korva {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool ends_token(char c) {
  return is_blank(c) || c == ',' || c == '/';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// True when t is a decimal number: [sign] digits [. digits] [exponent], with
// at least one digit in the mantissa and an exponent letter E or D.
bool looks_numeric(std::string_view t, bool integer) {
  std::size_t k = 0;
  if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
  // Digits on both sides of the point count together: "5." and ".5" pass, a lone "." does not.
  std::size_t mantissa_digits = 0;
  while (k < t.size() && is_digit(t[k])) ++k, ++mantissa_digits;
  // A whole number must end here, so "1e3" and "2.0" are refused even though their values are
  // whole.
  if (integer) return mantissa_digits > 0 && k == t.size();
  if (k < t.size() && t[k] == '.') {
    ++k;
    while (k < t.size() && is_digit(t[k])) ++k, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (k == t.size()) return true;
  if (t[k] != 'e' && t[k] != 'E' && t[k] != 'd' && t[k] != 'D') return false;
  ++k;
  if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
  std::size_t exponent_digits = 0;
  while (k < t.size() && is_digit(t[k])) ++k, ++exponent_digits;
  // An exponent letter needs digits after it: "1e" and "1e+" fail.
  return exponent_digits > 0 && k == t.size();
}

// The text from_chars accepts: no leading '+', exponent letter 'e'.
std::string normalised(std::string_view t) {
  // Callers check the text with looks_numeric first, so a D can be nothing but the exponent
  // letter: "+1.5D3" becomes "1.5e3".
  std::string s(t.substr(!t.empty() && t[0] == '+' ? 1 : 0));
  for (char& c : s) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  return s;
}

}  // namespace

template <class Real>
std::optional<Real> decimal_real(std::string_view text) {
  // The form is checked first because from_chars takes "inf" and "nan" too, and reads "12x" as 12
  // without an error.
  if (!looks_numeric(text, false)) return std::nullopt;
  const std::string s = normalised(text);
  Real v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return v;
}
// The template's body is in this source file, so other sources can link to these two
// instantiations alone.
template std::optional<float> decimal_real<float>(std::string_view);
template std::optional<double> decimal_real<double>(std::string_view);

FreeFormReader::FreeFormReader(std::istream& in, std::string source)
    : in_(in), source_(std::move(source)) {}

void FreeFormReader::fail(std::string_view message) const {
  throw InputError(source_ + ", line " + std::to_string(line_) + ": " + std::string(message));
}

void FreeFormReader::unreadable(std::string_view message) const {
  throw UnreadableValue(source_ + ", line " + std::to_string(line_) + ": ", std::string(message));
}

std::string FreeFormReader::read_line(std::string_view what) {
  std::string text;
  bool any = false;  // a line, possibly empty, has begun
  for (auto ch = in_.get(); ch != std::istream::traits_type::eof(); ch = in_.get()) {
    any = true;
    if (ch == '\n') break;
    // Tested after the LF check and before the append: 4096 characters followed by a LF pass, a
    // 4097th throws. A CR counts as a character here.
    if (text.size() == kMaxLineChars) {
      throw InputError(source_ + ", line " + std::to_string(line_ + 1) + " is longer than " +
                       std::to_string(kMaxLineChars) + " characters; is it the right file?");
    }
    text.push_back(static_cast<char>(ch));
  }
  // An empty line has set the flag through its LF, and a last line without a LF through its first
  // character, so both are returned as lines.
  if (!any) {
    throw InputError(source_ + ": the input ended after line " + std::to_string(line_) + " while " +
                     std::string(what) + " was expected");
  }
  // The byte-order mark some editors put at the start of a UTF-8 file is no
  // part of its first line (it would become part of the root name).
  // All of them: a file written back after one was skipped must read the same.
  while (line_ == 0 && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  // Counted after the loop above, which knows the first line by line_ still being 0.
  ++line_;
  // CRs before the LF are line ending, however many a conversion left.
  while (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

std::string FreeFormReader::read_text(int width, std::string_view what) {
  std::string text = read_line(what);
  // The cut may leave fewer than width bytes, at a split character or on a short line; the second
  // resize pads with blanks. width must not be negative, as the cast would make it a huge length.
  text.resize(utf8_cut(text, static_cast<std::size_t>(width)));
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

// An empty result tells get to leave its field alone. The view points into text_ or repeated_, so
// it must be used before the next call, which may replace either.
std::string_view FreeFormReader::Group::next_token(std::string_view name) {
  if (ended_) return {};
  // Pending copies are served before the line is looked at, so pos_ stays just behind the r*v
  // token meanwhile.
  if (repeat_left_ > 0) {
    --repeat_left_;
    return repeated_;
  }
  for (;;) {
    // A line is read when a value is needed and not before, so a finished group does not consume
    // the line after it.
    if (!started_ || pos_ >= text_.size()) {
      // A line end separates like a blank; a group may run over many lines.
      text_ = reader_.read_line("a value for " + std::string(name));
      pos_ = 0;
      // started_ stays false here, so line() and rest() give empty text after an answer that kept
      // the defaults.
      if (!started_ && blank_line_keeps_ && text_.find_first_not_of(" \t") == std::string::npos) {
        ended_ = true;
        return {};
      }
      started_ = true;
      continue;
    }
    const char c = text_[pos_];
    if (is_blank(c)) {
      ++pos_;
      continue;
    }
    if (c == '/') {
      ended_ = true;
      return {};
    }
    if (c == ',') {
      ++pos_;
      // In "1,,2" the first comma clears the flag set by 1 and the second one, finding it clear,
      // gives an empty value. The flag outlives a line end, so a comma opening the next line still
      // belongs to the value before it.
      if (after_value_) {  // the separator after a value
        after_value_ = false;
        continue;
      }
      return {};  // nothing between two commas: an empty value
    }
    // The token stops before its terminator: "5/" gives 5 now, and the slash ends the group at the
    // next call.
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !ends_token(text_[pos_])) ++pos_;
    std::string_view token(text_.data() + start, pos_ - start);
    after_value_ = true;

    const std::size_t star = token.find('*');
    if (star == std::string_view::npos) return token;
    const std::string_view count = token.substr(0, star);
    int r = 0;
    const auto res = std::from_chars(count.data(), count.data() + count.size(), r);
    // looks_numeric comes first so that the empty count of "*5" is refused before count[0] is
    // read. "0*5" fails on r < 1, and a count too large for int on the error code.
    if (!looks_numeric(count, true) || res.ec != std::errc() || r < 1 || count[0] == '-' ||
        count[0] == '+') {
      reader_.unreadable("bad repeat count in \"" + std::string(token) + "\" for " +
                         std::string(name) + "; write r*v with r a positive whole number");
    }
    // "3*0.5" returns 0.5 now and leaves 2 copies for the next calls; "3*" stores an empty text,
    // which skips three fields.
    repeated_ = std::string(token.substr(star + 1));
    repeat_left_ = r - 1;
    return repeated_;
  }
}

void FreeFormReader::Group::get(std::string_view name, float& value) {
  const std::string_view token = next_token(name);
  if (token.empty()) return;
  if (!looks_numeric(token, false)) {
    reader_.unreadable("expected a number for " + std::string(name) + ", found \"" +
                       std::string(token) + "\"");
  }
  const std::string s = normalised(token);
  float v = 0.0F;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  // The form is already known to be good, so a failure here means a number that float cannot hold.
  if (res.ec != std::errc() || !std::isfinite(v)) {
    reader_.unreadable("the number " + std::string(token) + " for " + std::string(name) +
                       " is out of the range of a real");
  }
  value = v;
}

// Int sets the limit that from_chars applies: 3000000000 is refused for the 32-bit overload and
// read by the 64-bit one. range is just wording for the message.
template <class Int>
void FreeFormReader::Group::get_whole(std::string_view name, Int& value, const char* range) {
  const std::string_view token = next_token(name);
  if (token.empty()) return;
  if (!looks_numeric(token, true)) {
    reader_.unreadable("expected a whole number for " + std::string(name) + ", found \"" +
                       std::string(token) + "\"");
  }
  // Needed for a leading plus sign, which from_chars would refuse.
  const std::string s = normalised(token);
  Int v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc()) {
    reader_.unreadable("the number " + std::string(token) + " for " + std::string(name) +
                       " is out of the range of a " + range);
  }
  value = v;
}

void FreeFormReader::Group::get(std::string_view name, std::int32_t& value) {
  get_whole(name, value, "32-bit integer");
}

void FreeFormReader::Group::get(std::string_view name, std::int64_t& value) {
  get_whole(name, value, "64-bit integer");
}

}  // namespace korva
