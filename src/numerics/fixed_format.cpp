#include "numerics/fixed_format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace korva {
namespace {

// Widths and precisions a caller passes are taken within [0, kMaxField]: a
// negative one as 0, a huge one as the largest field any layout could use.
constexpr int kMaxField = 1000;
int clamp_field(int n) {
  return n < 0 ? 0 : (n > kMaxField ? kMaxField : n);
}

std::string right_align(std::string s, int w) {
  const auto width = static_cast<std::size_t>(clamp_field(w));
  if (s.size() > width) return asterisks(w);
  return std::string(width - s.size(), ' ') + s;
}

// printf of one real with a precision, at whatever length it takes.
std::string print_real(const char* format, int precision, double v) {
  const int n = std::snprintf(nullptr, 0, format, precision, v);
  if (n <= 0) return std::string();
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), format, precision, v);
  s.resize(static_cast<std::size_t>(n));
  return s;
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

// Decimal digits and exponent of the finite v rounded to n >= 1 significant
// digits: v ~ 0.d1d2...dn x 10^e (e = 0 for v = 0).
void significant_digits(double v, int n, std::string& digits, int& e) {
  // "d.ddd...E+xx" (or "dE+xx" when n = 1).
  const std::string s = print_real("%.*E", n - 1, std::fabs(v));
  const std::size_t epos = s.find('E');
  digits.clear();
  if (epos == std::string::npos) {  // cannot happen for a finite v; stay in bounds anyway
    digits.assign(static_cast<std::size_t>(n), '0');
    e = 0;
    return;
  }
  for (std::size_t k = 0; k < epos; ++k) {
    if (s[k] != '.') digits.push_back(s[k]);
  }
  e = v == 0.0 ? 0 : std::atoi(s.c_str() + epos + 1) + 1;
}

}  // namespace

std::string asterisks(int w) {
  return std::string(static_cast<std::size_t>(clamp_field(w)), '*');
}

std::string fmt_f(double v, int w, int d) {
  std::string out;
  if (non_finite(v, w, out)) return out;
  std::string s = print_real("%.*f", clamp_field(d), v);
  squeeze_leading_zero(s, clamp_field(w));
  return right_align(std::move(s), w);
}

std::string fmt_d(std::int64_t v, int w) {
  return right_align(std::to_string(v), w);
}

std::string fmt_count(std::int64_t v, int w) {
  std::string digits = std::to_string(v);
  const int width = clamp_field(w);
  if (static_cast<int>(digits.size()) >= width) return digits;
  return std::string(static_cast<std::size_t>(width) - digits.size(), ' ') + digits;
}

std::string fmt_pe(double v, int w, int d) {
  std::string out;
  if (non_finite(v, w, out)) return out;
  std::string digits;
  int e = 0;
  significant_digits(v, clamp_field(d) + 1, digits, e);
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
  significant_digits(v, std::max(clamp_field(d), 1), digits, e);
  std::string s = std::signbit(v) && v != 0.0 ? "-0." : "0.";
  s += digits;
  s += exponent_text(e);
  squeeze_leading_zero(s, clamp_field(w));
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
