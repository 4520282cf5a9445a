/*
 * Checks the integration, polynomial and spline routines against closed forms, mostly cubics,
 * which they should reproduce up to rounding. It also pins what callers can notice besides the
 * result: how often and where the integrand is called, the warnings written to an optional stream,
 * and the Stop thrown for equal abscissae. An Integrand gets its abscissa by reference, and one
 * test relies on changing it.
 */
#include "numerics/interp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "platform/errors.hpp"

namespace korva {
namespace {

TEST(Qromb, IsExactForCubicsAtTheFirstExtrapolation) {
  int calls = 0;
  const Integrand cubic = [&calls](float& x) {
    ++calls;
    return x * x * x - 2.0F * x * x + x + 1.0F;
  };
  const double exact = 4.0 - 16.0 / 3.0 + 2.0 + 2.0;  // integral over [0, 2]
  EXPECT_NEAR(qromb(cubic, 0.0F, 2.0F), exact, 1e-5 * exact);
  EXPECT_EQ(calls, 2 + 1 + 2 + 4 + 8);  // trapezoid levels 1..5
  calls = 0;
  // Equal limits take no short cut: the result is 0, but all 17 evaluations are still made.
  EXPECT_EQ(qromb(cubic, 0.7F, 0.7F), 0.0F);
  EXPECT_EQ(calls, 17);
}

TEST(Trapzd, AddsMidpointsFromTheAbscissaTheIntegrandLeaves) {
  std::vector<float> seen;
  const Integrand record = [&seen](float& x) {
    seen.push_back(x);
    return 1.0F;
  };
  float s = 0.0F;
  // Each level refines the s left by the one before, so the levels must run in order on the same
  // variable.
  trapzd(record, 0.0F, 1.0F, s, 1);
  trapzd(record, 0.0F, 1.0F, s, 2);
  seen.clear();
  trapzd(record, 0.0F, 1.0F, s, 3);
  EXPECT_EQ(seen, (std::vector<float>{0.25F, 0.75F}));
  EXPECT_FLOAT_EQ(s, 1.0F);

  // An integrand that moves its abscissa (as a clamp does) moves the next point.
  seen.clear();
  const Integrand clamp_to_zero = [&seen](float& x) {
    seen.push_back(x);
    x = 0.0F;
    return 1.0F;
  };
  trapzd(clamp_to_zero, 0.0F, 1.0F, s, 3);
  // The step at this level is 0.5. The integrand set 0.25 to 0, so the next point is 0 + 0.5, not
  // 0.75.
  EXPECT_EQ(seen, (std::vector<float>{0.25F, 0.5F}));
}

TEST(Qromb, WarnsAndKeepsTheLastValueWithoutConvergence) {
  // An "integrand" that grows with every call: each level's new points
  // outweigh the last, so no extrapolation settles.
  float calls = 0.0F;
  const Integrand growing = [&calls](float&) { return calls += 1.0F; };
  std::ostringstream warn;
  const float v = qromb(growing, 0.0F, 1.0F, &warn);
  EXPECT_TRUE(std::isfinite(v));
  // Two end points, then 1 + 2 + ... + 2^18 midpoints over levels 2 to 20, make 2^19 + 1 calls, a
  // count a float holds exactly.
  EXPECT_EQ(calls, static_cast<float>((1 << 19) + 1));  // all 20 levels
  EXPECT_EQ(warn.str().rfind("  too many steps in qromb, take value\n a,b,dss,ss = 0 1 ", 0), 0U)
      << warn.str();
}

TEST(Polint, ReproducesPolynomialsAndRejectsEqualAbscissae) {
  const std::vector<float> x{0.0F, 1.0F, 2.0F, 4.0F};
  std::vector<float> y;
  for (float v : x) y.push_back(v * v * v - v + 2.0F);
  float value = 0.0F;
  float err = 0.0F;
  polint(x, y, 3.0F, value, err);
  EXPECT_NEAR(value, 27.0F - 3.0F + 2.0F, 1e-4);
  const std::vector<float> twice{1.0F, 1.0F};
  try {
    polint(twice, std::vector<float>{1.0F, 2.0F}, 0.5F, value, err);
    FAIL();
  } catch (const Stop& e) {
    EXPECT_STREQ(e.what(), "failure in polint");
  }
}

TEST(Spline, InterpolatesKnotsWithNaturalOrClampedEnds) {
  const std::vector<float> x{0.0F, 1.0F, 2.0F, 3.0F, 4.0F};
  std::vector<float> y;
  for (float v : x) y.push_back(v * v * v);
  std::vector<float> y2(5);
  // End slopes this large ask for natural ends, where the second derivative is 0.
  spline(x, y, 1.0e31F, 1.0e31F, y2);
  EXPECT_EQ(y2.front(), 0.0F);
  EXPECT_EQ(y2.back(), 0.0F);
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(splint(x, y, y2, x[i]), y[i], 1e-5);

  // With the true end slopes the spline is the cubic itself.
  spline(x, y, 0.0F, 48.0F, y2);
  for (float v : {0.5F, 1.7F, 2.5F, 3.9F}) EXPECT_NEAR(splint(x, y, y2, v), v * v * v, 1e-4);

  std::ostringstream warn;
  // 1.5 falls to the last interval, whose knots are both 1, so its width is zero; splint warns and
  // gives 2, the middle knot's value.
  const std::vector<float> flat{0.0F, 1.0F, 1.0F};
  std::vector<float> three{1.0F, 2.0F, 3.0F};
  std::vector<float> s3(3, 0.0F);
  EXPECT_EQ(splint(flat, three, s3, 1.5F, &warn), 2.0F);
  EXPECT_EQ(warn.str(), " bad xa input in splint\n");
}

}  // namespace
}  // namespace korva
