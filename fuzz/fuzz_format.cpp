// The number formatters on any value, width and precision: every fixed field
// is exactly its width (a negative one counts as 0, one above 1000 as 1000),
// and free-form numbers read back as the same value.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "numerics/fixed_format.hpp"

namespace {

std::size_t field(int w) {
  return static_cast<std::size_t>(w < 0 ? 0 : (w > 1000 ? 1000 : w));
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(double) + 2 * sizeof(std::int32_t)) return 0;
  double v = 0.0;
  std::int32_t w = 0, d = 0;
  std::memcpy(&v, data, sizeof v);
  std::memcpy(&w, data + sizeof v, sizeof w);
  std::memcpy(&d, data + sizeof v + sizeof w, sizeof d);
  // Mostly the widths and precisions of real layouts, sometimes any at all.
  if ((w & 0x10000) == 0) w = w % 1100;
  if ((d & 0x10000) == 0) d = d % 1100;

  check(korva::fmt_f(v, w, d).size() == field(w));
  check(korva::fmt_e(v, w, d).size() == field(w));
  check(korva::fmt_pe(v, w, d).size() == field(w));
  check(korva::fmt_d(static_cast<std::int64_t>(w) * d, w).size() == field(w));
  check(korva::asterisks(w).size() == field(w));

  if (std::isfinite(v)) {
    const std::string text = korva::free_real(v);
    double back = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    check(back == v);
    const auto f = static_cast<float>(v);
    if (std::isfinite(f)) {
      const std::string ftext = korva::free_real(f);
      float fback = 0.0F;
      std::from_chars(ftext.data(), ftext.data() + ftext.size(), fback);
      check(fback == f);
    }
  }
  return 0;
}
