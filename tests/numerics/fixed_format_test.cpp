/*
 * Pins the exact text of the fixed-width formatters, blanks and signs included, by running tables
 * of calls and comparing whole strings. A number that can't be made to fit must come back as
 * asterisks filling the field, so the tables set widths that just fit beside widths one column
 * short. The last test checks the free-form numbers instead: it prints floats, reads them back
 * through FreeFormReader and compares their bits.
 */
#include "numerics/fixed_format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "numerics/freeform.hpp"

namespace korva {
namespace {

// The call runs while the table is being built, so a failed comparison shows both strings but not
// the arguments that led to them.
struct Case {
  std::string got;
  std::string want;
};

TEST(FixedFormat, FixedPointFields) {
  const Case cases[] = {
      {fmt_f(1.5, 6, 3), " 1.500"},
      {fmt_f(-12.25, 8, 2), "  -12.25"},
      {fmt_f(0.9999, 6, 3), " 1.000"},  // rounds up into the units
      {fmt_f(100.0, 6, 3), "******"},   // a g of 100 in %6.3f
      {fmt_f(-100.0, 7, 3), "*******"},
      {fmt_f(999.9996, 7, 3), "*******"},  // rounding makes it too wide
      {fmt_f(0.5, 4, 3), ".500"},          // the lone zero gives way
      {fmt_f(-0.5, 5, 3), "-.500"},
      {fmt_f(0.5, 3, 3), "***"},
      {fmt_f(1.0f / 3.0f, 10, 4), "    0.3333"},
      {fmt_f(1.0e30, 10, 3), "**********"},
      {fmt_f(std::numeric_limits<double>::quiet_NaN(), 6, 2), "   NaN"},
      {fmt_f(-std::numeric_limits<double>::infinity(), 6, 2), "  -Inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FixedFormat, IntegerFields) {
  const Case cases[] = {
      {fmt_d(42, 5), "   42"},     {fmt_d(-1234, 5), "-1234"},          {fmt_d(-12345, 5), "*****"},
      {fmt_d(123456, 5), "*****"}, {fmt_d(100000, 12), "      100000"}, {fmt_d(0, 3), "  0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// The width has to hold the sign, one digit, the point, the decimals and four exponent columns.
// 1.00E-06 takes 8, so a field of 7 turns to asterisks.
TEST(FixedFormat, ExponentFormWithOneLeadingDigit) {
  const Case cases[] = {
      {fmt_pe(1.0e-6, 9, 2), " 1.00E-06"},  // the epsphot field
      {fmt_pe(12345.678, 11, 4), " 1.2346E+04"},
      {fmt_pe(0.0, 11, 4), " 0.0000E+00"},
      {fmt_pe(-9.99996e10, 11, 4), "-1.0000E+11"},
      {fmt_pe(2.5e-3, 10, 3), " 2.500E-03"},
      {fmt_pe(1.0e-6, 7, 2), "*******"},
      {fmt_pe(1.5e-120, 10, 3), " 1.500-120"},  // three exponent digits: no E
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Rounding can carry into a new power of ten: 9.9996 is 0.99996E+01, three digits make that 1.000,
// and the result is written 0.100E+02. For -0.5 the full form takes 10 columns, and at 9 the zero
// before the point is dropped.
TEST(FixedFormat, ExponentFormWithMantissaBelowOne) {
  const Case cases[] = {
      {fmt_e(0.00123, 12, 3), "   0.123E-02"}, {fmt_e(0.0, 12, 3), "   0.000E+00"},
      {fmt_e(9.9996, 12, 3), "   0.100E+02"},  {fmt_e(-0.5, 10, 3), "-0.500E+00"},
      {fmt_e(-0.5, 9, 3), "-.500E+00"},        {fmt_e(123456.0, 12, 3), "   0.123E+06"},
      {fmt_e(0.5, 8, 3), ".500E+00"},          {fmt_e(0.5, 7, 3), "*******"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Any width and precision: negative ones count as 0, those above 1000 as
// 1000; long texts are whole (never cut at an internal buffer), and nothing
// reads out of bounds (this runs under ASan in CI).
TEST(FixedFormat, WidthsAndPrecisionsAtTheEdges) {
  // At precision 0 the three forms differ: fmt_f drops the point, fmt_pe keeps it, and fmt_e still
  // prints one digit.
  const Case cases[] = {
      {fmt_f(1.5, -3, 1), ""},
      {fmt_f(1.5, 0, 1), ""},
      {fmt_f(1.5, 5, -2), "    2"},
      {fmt_d(42, -1), ""},
      {asterisks(-4), ""},
      {fmt_pe(1.5, 10, -1), "    2.E+00"},
      {fmt_e(0.5, 10, 0), "   0.5E+00"},
      {fmt_e(0.5, -10, 3), ""},
      {fmt_f(std::nan(""), -1, 2), ""},
      {asterisks(1 << 30), std::string(1000, '*')},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);

  // A precision beyond any stack buffer: every digit is there.
  const std::string e = fmt_e(-1.5e300, 90, 70);
  EXPECT_EQ(e.size(), 90U);
  // The number takes 3 characters for "-0.", 70 digits and 4 for the exponent, 77 in all, so it
  // starts after 13 blanks.
  EXPECT_EQ(e.find("-0.150000"), 90U - (3 + 70 + 4));
  EXPECT_EQ(e.substr(e.size() - 4), "+301");
  const std::string f = fmt_f(1e300, 1000, 600);
  // 1e300 has 301 digits before the point; with the point and 600 decimals that is 902 characters,
  // which fit in 1000 columns but not in 500.
  EXPECT_EQ(f.find('*'), std::string::npos);
  EXPECT_EQ(f.size(), 1000U);
  EXPECT_EQ(fmt_f(1e300, 500, 600), std::string(500, '*'));
  EXPECT_EQ(fmt_pe(2.0, 1 << 30, 1 << 30), fmt_pe(2.0, 1000, 1000));
}

TEST(FreeFormNumbers, AreShortAndReadBackExactly) {
  EXPECT_EQ(free_real(0.1F), "0.1");
  EXPECT_EQ(free_real(90.0F), "90");
  EXPECT_EQ(free_real(-2.5F), "-2.5");
  EXPECT_EQ(free_int(-2147483647), "-2147483647");

  const float values[] = {0.1F,
                          1.0e-6F,
                          1.34F,
                          3.4028235e38F,
                          1.17549435e-38F,
                          -0.0F,
                          12345.678F,
                          static_cast<float>(M_PI) / 180.0F};
  for (float v : values) {
    std::istringstream in(free_real(v) + "\n");
    FreeFormReader reader(in, "round trip");
    FreeFormReader::Group g(reader);
    // 42 is not among the values, so a get that left the field untouched would be noticed.
    float back = 42.0F;
    g.get("v", back);
    // Comparing bits tells -0.0 from 0.0, which == would take as equal.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(v)) << free_real(v);
  }
}

}  // namespace
}  // namespace korva
