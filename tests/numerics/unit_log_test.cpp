#include "numerics/unit_log.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace korva {
namespace {

// The table-and-series -ln u against the library's, over words spread across
// the whole range, the ends, powers of two and the cells' edges; absolute
// error, which is what a free path's length carries.
TEST(UnitLog, MatchesMinusTheLogarithmOfTheDeviate) {
  double worst = 0.0;
  const auto check = [&](std::uint32_t w) {
    const double u = (static_cast<double>(w) + 0.5) * 0x1p-32;
    worst = std::max(worst, std::fabs(minus_log_unit(w) + std::log(u)));
  };
  for (std::uint64_t w = 0; w <= 0xffffffffULL; w += 4093) check(static_cast<std::uint32_t>(w));
  for (int b = 0; b < 32; ++b) {
    const std::uint32_t p = 1U << b;
    check(p);
    check(p - 1);
    check(p + (p >> 7));
    check(p + (p >> 7) - 1);
  }
  check(0U);
  check(0xffffffffU);
  EXPECT_LT(worst, 4e-15);
}

}  // namespace
}  // namespace korva
