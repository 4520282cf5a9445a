#include "numerics/fixed_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace korva {
namespace {

std::string right_align(std::string s, int w) {
  const auto width = static_cast<std::size_t>(w);
  if (s.size() > width) return asterisks(w);
  return std::string(width - s.size(), ' ') + s;
}

// NaN and infinities are shown as words, right-aligned, in any numeric field.
bool non_finite(double v, int w, std::string& out) {
  if (std::isfinite(v)) return false;
  std::string word = std::isnan(v) ? "NaN" : (v < 0 ? "-Inf" : "Inf");
  out = right_align(std::move(word), w);
  return true;
}

// Drops the zero of a leading "0." or "-0." when the text is one column too
// wide for its field.
void squeeze_leading_zero(std::string& s, int w) {
  if (s.size() <= static_cast<std::size_t>(w)) return;
  const std::size_t at = (!s.empty() && s[0] == '-') ? 1 : 0;
  if (s.compare(at, 2, "0.") == 0) s.erase(at, 1);
}

// Exponent suffix: "E+dd" for two digits, "+ddd" for three (no room for the E).
std::string exponent_text(int e) {
  char buf[16];
  const char sign = e < 0 ? '-' : '+';
  const int a = std::abs(e);
  if (a > 99) {
    std::snprintf(buf, sizeof buf, "%c%03d", sign, a);
  } else {
    std::snprintf(buf, sizeof buf, "E%c%02d", sign, a);
  }
  return buf;
}

// Decimal digits and exponent of v rounded to n significant digits:
// v ~ 0.d1d2...dn x 10^e (e = 0 for v = 0).
void significant_digits(double v, int n, std::string& digits, int& e) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*E", n - 1, std::fabs(v));
  // buf is "d.ddd...E+xx" (or "dE+xx" when n = 1).
  const std::string_view s(buf);
  const std::size_t epos = s.find('E');
  digits.clear();
  for (std::size_t k = 0; k < epos; ++k) {
    if (s[k] != '.') digits.push_back(s[k]);
  }
  e = v == 0.0 ? 0 : std::atoi(buf + epos + 1) + 1;
}

}  // namespace

std::string asterisks(int w) {
  return std::string(static_cast<std::size_t>(w), '*');
}

std::string fmt_f(double v, int w, int d) {
  std::string out;
  if (non_finite(v, w, out)) return out;
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", d, v);
  std::string s(buf);
  squeeze_leading_zero(s, w);
  return right_align(std::move(s), w);
}

std::string fmt_d(std::int64_t v, int w) {
  return right_align(std::to_string(v), w);
}

std::string fmt_pe(double v, int w, int d) {
  std::string out;
  if (non_finite(v, w, out)) return out;
  std::string digits;
  int e = 0;
  significant_digits(v, d + 1, digits, e);
  std::string s = std::signbit(v) && v != 0.0 ? "-" : "";
  s += digits.substr(0, 1);
  s += '.';
  s += digits.substr(1);
  s += exponent_text(v == 0.0 ? 0 : e - 1);
  return right_align(std::move(s), w);
}

std::string fmt_e(double v, int w, int d) {
  std::string out;
  if (non_finite(v, w, out)) return out;
  std::string digits;
  int e = 0;
  significant_digits(v, d, digits, e);
  std::string s = std::signbit(v) && v != 0.0 ? "-0." : "0.";
  s += digits;
  s += exponent_text(e);
  squeeze_leading_zero(s, w);
  return right_align(std::move(s), w);
}

std::string free_real(float v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string free_real(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string free_int(std::int64_t v) {
  return std::to_string(v);
}

}  // namespace korva
