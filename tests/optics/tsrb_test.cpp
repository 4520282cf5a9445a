#include "optics/tsrb.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace korva {
namespace {

constexpr double kDeg = 0.0174533;  // the table's own degree-to-radian factor

TEST(Tsrb, InterpolatesTheMeasuredResponseLinearly) {
  std::ostringstream console;
  ErrorHandler errors(console);
  const TsrbSampler tsrb(errors);
  int hint = 1;
  struct Case {
    float u;
    double degrees;
  };
  const Case cases[] = {
      {0.011312F, 1.0},                                        // a knot
      {0.995F, 24.0},                                          // a knot
      {0.999999F, 24.0 + (0.999999 - 0.995) / 0.005},          // near the top: 25 degrees
      {0.5F, 7.0 + (0.5 - 0.440393) / (0.542227 - 0.440393)},  // the median, about 7.6
      {0.967461F, 14.0},  // beyond 14 degrees: the last 3.3 percent
      {0.005656F, 0.5},   // halfway to the first knot
      {0.011312F, 1.0},   // back down: the hint moves both ways
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(tsrb(c.u, hint, errors), c.degrees * kDeg, 2e-6) << c.u;
  }
  EXPECT_NEAR(tsrb(0.5F, hint, errors) / kDeg, 7.6, 0.05);
  EXPECT_EQ(console.str(), "");
}

}  // namespace
}  // namespace korva
