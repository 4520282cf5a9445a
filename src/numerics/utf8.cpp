/*
 * Measures, cuts and repairs UTF-8 text and spells out control characters. The cutter and the
 * repairer both step by utf8_sequence_length, whose 0, given for an empty text too, marks a byte
 * that starts nothing well formed. The functions keep no state between calls.
 */
#include "numerics/utf8.hpp"

namespace korva {

std::size_t utf8_sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // Checked before s[1] is read, so a lone lead byte at the end of s yields 0.
  if (s.size() < n) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return n;
}

std::size_t utf8_cut(std::string_view s, std::size_t n) {
  if (n >= s.size()) return s.size();
  // A sequence holding the cut starts at most three bytes before it.
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    // Cutting the bytes 61 C3 A9 at n = 2 finds C3 one byte back with length 2, so the cut moves
    // to 1.
    const std::size_t start = n - back;
    const std::size_t len = utf8_sequence_length(s.substr(start));
    if (len > back) return start;
    if (len != 0) break;  // a whole sequence ends at or before the cut
  }
  return n;
}

std::string utf8_valid(std::string_view s, bool* replaced) {
  std::string out;
  out.reserve(s.size());
  bool any = false;
  for (std::size_t k = 0; k < s.size();) {
    const std::size_t len = utf8_sequence_length(s.substr(k));
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      any = true;
      // One byte at a time, so E2 41 becomes U+FFFD and then A, not one replacement that swallows
      // the A.
      ++k;
    } else {
      out.append(s.substr(k, len));
      k += len;
    }
  }
  if (replaced != nullptr) *replaced = any;
  return out;
}

std::string shown_controls(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, which keeps multi-byte characters whole.
    if (u >= 0x20 && u != 0x7F) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  return out;
}

}  // namespace korva
