// Off-axis launch angles of the TSRB radiance sensor, from the cumulative
// angular response of the instrument fitted by an order-2 (piecewise linear)
// B-spline in the response.
#pragma once

#include <array>

#include "numerics/xerror.hpp"

namespace korva {

class TsrbSampler {
 public:
  static constexpr int kPoints = 26;

  // Fits the table; reports through `errors` (the fixed table never fails).
  explicit TsrbSampler(ErrorHandler& errors);

  // Off-axis angle [rad] for the uniform deviate u in (0, 1). `hint` is the
  // caller's interval hint (start at 1), updated so that the next search
  // starts where this one ended.
  double operator()(float u, int& hint, ErrorHandler& errors) const;
  // The density in the off-axis angle t [1/rad] of what operator() draws: the
  // fit is linear between the table's angles, so the density is the slope of
  // the cumulative response there (0 beyond the table).
  static double density(double t);

 private:
  std::array<float, kPoints + 2> t_{};  // knots
  std::array<float, kPoints> c_{};      // coefficients
  int k_ = 2;
};

}  // namespace korva
