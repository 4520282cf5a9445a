/*
 * Checks one-dimensional spline interpolation on small point sets whose answers can be worked out
 * by hand. A fit fills knots, coefficients, order and search hint, and these are handed on to each
 * evaluation, so fitting has to come first. Errors are written to a string stream and thrown as
 * Stop, which lets the tests compare the message text. The knot interval search is also tested on
 * its own.
 */
#include "numerics/bspline.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "platform/errors.hpp"

namespace korva {
namespace {

// The order k can come back from fitting lower than requested, so evaluations should use this one.
struct Fit {
  std::vector<float> t, c;
  int k = 0;
  int hint = 0;
};

Fit fit(const std::vector<float>& x, const std::vector<float>& y, int k, ErrorHandler& err) {
  const int n = static_cast<int>(x.size());
  Fit f;
  f.k = k;
  // A spline with n coefficients of order k has n + k knots. The order is capped at n here as
  // well, so 3 points at order 5 get 6 knots, not 8.
  f.t.assign(static_cast<std::size_t>(n + std::min(k, n)), 0.0F);
  f.c.assign(static_cast<std::size_t>(n), 0.0F);
  fit1d(n, f.k, x, y, f.t, f.c, f.hint, err);
  return f;
}

class BSpline : public ::testing::Test {
 protected:
  std::ostringstream console_;
  ErrorHandler err_{console_};
};

TEST_F(BSpline, OrderTwoIsLinearInterpolation) {
  const std::vector<float> x{0.0F, 1.0F, 3.0F, 4.0F};
  const std::vector<float> y{2.0F, 4.0F, 0.0F, 1.0F};
  Fit f = fit(x, y, 2, err_);
  EXPECT_EQ(f.hint, 1);
  // Knots: the first abscissa twice, interior data points, the right end a
  // tenth of the last gap beyond the last point.
  EXPECT_EQ(f.t, (std::vector<float>{0.0F, 0.0F, 1.0F, 3.0F, 4.1F, 4.1F}));
  for (std::size_t i = 0; i < x.size(); ++i) {
    EXPECT_NEAR(eval1d(f.t, f.c, 4, 2, x[i], f.hint, err_), y[i], 1e-6);
  }
  // Halfway between (1, 4) and (3, 0), hence 2; the next point lies a quarter of the way from 2 to
  // 4, hence 2.5.
  EXPECT_NEAR(eval1d(f.t, f.c, 4, 2, 2.0F, f.hint, err_), 2.0, 1e-6);
  EXPECT_NEAR(eval1d(f.t, f.c, 4, 2, 0.25F, f.hint, err_), 2.5, 1e-6);
  // Past the last point the last segment continues to the right end knot,
  // where the value is the limit from the left.
  EXPECT_NEAR(eval1d(f.t, f.c, 4, 2, 4.1F, f.hint, err_), 1.1, 1e-5);
  EXPECT_EQ(console_.str(), "");
}

TEST_F(BSpline, OddOrderUsesMidpointKnotsAndCubicsAreReproduced) {
  const std::vector<float> x{0.0F, 1.0F, 2.0F, 3.0F, 5.0F};
  std::vector<float> y;
  for (float v : x) y.push_back(0.5F * v * v - v + 3.0F);
  Fit q = fit(x, y, 3, err_);
  EXPECT_FLOAT_EQ(q.t[3], 1.5F);  // (x2 + x3) / 2
  EXPECT_FLOAT_EQ(q.t[4], 2.5F);  // (x3 + x4) / 2
  // A quadratic lies in the spline space, so interpolation reproduces it.
  for (float v : {0.3F, 1.5F, 2.9F, 4.2F}) {
    EXPECT_NEAR(eval1d(q.t, q.c, 5, 3, v, q.hint, err_), 0.5F * v * v - v + 3.0F, 2e-5);
  }

  const std::vector<float> xc{-1.0F, 0.0F, 0.5F, 1.5F, 2.0F, 3.0F};
  std::vector<float> yc;
  for (float v : xc) yc.push_back(v * v * v - 2.0F * v);
  // Order 4 means cubic pieces, so a cubic is reproduced between the data points too, within float
  // rounding.
  Fit c = fit(xc, yc, 4, err_);
  for (float v : {-0.5F, 0.25F, 1.0F, 2.5F}) {
    EXPECT_NEAR(eval1d(c.t, c.c, 6, 4, v, c.hint, err_), v * v * v - 2.0F * v, 1e-4);
  }
}

TEST_F(BSpline, OrderAboveThePointCountIsReduced) {
  Fit f = fit({0.0F, 1.0F, 2.0F}, {1.0F, 3.0F, 2.0F}, 5, err_);
  // Three points determine at most a quadratic, which is order 3.
  EXPECT_EQ(f.k, 3);
  EXPECT_NEAR(eval1d(f.t, f.c, 3, 3, 1.0F, f.hint, err_), 3.0, 1e-5);
}

TEST_F(BSpline, BadInputIsReportedWithItsDocumentedText) {
  struct Case {
    std::vector<float> x;
    int k;
    float at;  // evaluation point, used when the fit succeeds
    std::string text;
  };
  // The first case fails while fitting because 2 is followed by 1. The other two fit and fail on
  // evaluation: -0.5 is left of the first knot, and 3 is beyond the right end knot at 2 + 0.1 * 1
  // = 2.1.
  const Case cases[] = {
      {{0.0F, 2.0F, 1.0F}, 2, 0.0F, "  BINTK,  X(I) DOES NOT SATISFY X(I).LT.X(I+1) FOR SOME I\n"},
      {{0.0F, 1.0F, 2.0F}, 2, -0.5F, "  BVALU,  X IS N0T GREATER THAN OR EQUAL TO T(K)\n"},
      {{0.0F, 1.0F, 2.0F}, 2, 3.0F, "  BVALU,  X IS NOT LESS THAN OR EQUAL TO T(N+1)\n"},
  };
  for (const Case& c : cases) {
    // A fresh console for each case keeps an earlier message from satisfying a later check.
    std::ostringstream console;
    ErrorHandler err(console);
    try {
      Fit f = fit(c.x, {1.0F, 2.0F, 3.0F}, c.k, err);
      eval1d(f.t, f.c, 3, f.k, c.at, f.hint, err);
      // Reached only if neither call threw, which would otherwise pass unnoticed.
      ADD_FAILURE() << c.text;
    } catch (const Stop&) {
      EXPECT_NE(console.str().find(" RECOVERABLE ERROR IN...\n" + c.text), std::string::npos)
          << console.str();
    }
  }
}

TEST_F(BSpline, IntervalSearchFromAHint) {
  const std::vector<float> xt{0.0F, 1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F};
  struct Case {
    float x;
    int hint, ileft, mflag;
  };
  // ileft counts from 1: 2.5 lies between the third and fourth knots, giving 3 from a hint on
  // either side. mflag is -1 below the first knot, 0 inside, and 1 at 6.0, which already counts as
  // past the end.
  const Case cases[] = {{2.5F, 1, 3, 0},   {2.5F, 6, 3, 0}, {0.0F, 4, 1, 0},
                        {-1.0F, 3, 1, -1}, {6.0F, 2, 7, 1}, {5.99F, 1, 6, 0}};
  for (const Case& c : cases) {
    int ilo = c.hint;
    int ileft = 0;
    // 9 is none of the expected flags, so a search that leaves it unset fails the check.
    int mflag = 9;
    intrv(xt, 7, c.x, ilo, ileft, mflag);
    EXPECT_EQ(ileft, c.ileft) << c.x << " from " << c.hint;
    EXPECT_EQ(mflag, c.mflag) << c.x << " from " << c.hint;
  }
}

}  // namespace
}  // namespace korva
