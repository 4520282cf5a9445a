#include "optics/tsrb.hpp"

#include "numerics/bspline.hpp"

namespace korva {
namespace {

// Cumulative fraction of the TSRB response within each off-axis angle
// (0 to 25 degrees by 1).
constexpr std::array<float, TsrbSampler::kPoints> kCumulative{
    0.0F,      0.011312F, 0.0446613F, 0.0977818F, 0.167598F, 0.249856F, 0.341808F,
    0.440393F, 0.542227F, 0.64353F,   0.739478F,  0.824003F, 0.892851F, 0.941734F,
    0.967461F, 0.974273F, 0.980315F,  0.983092F,  0.985282F, 0.987286F, 0.990051F,
    0.990227F, 0.990564F, 0.992356F,  0.995F,     1.0F};

}  // namespace

TsrbSampler::TsrbSampler(ErrorHandler& errors) {
  std::array<float, kPoints> angle{};
  for (int j = 0; j < kPoints; ++j) {
    // The table's own degree-to-radian factor.
    angle[static_cast<std::size_t>(j)] = static_cast<float>(j) * 0.0174533F;
  }
  int hint = 1;
  fit1d(kPoints, k_, kCumulative, angle, t_, c_, hint, errors);
}

double TsrbSampler::operator()(float u, int& hint, ErrorHandler& errors) const {
  return eval1d(t_, c_, kPoints, k_, u, hint, errors);
}

double TsrbSampler::density(double t) {
  constexpr double kStep = 0.0174533;  // the table's degree, as the fit takes it
  if (!(t >= 0.0)) return 0.0;
  const auto j = static_cast<std::size_t>(t / kStep);
  if (j + 1 >= kCumulative.size()) return 0.0;
  return (static_cast<double>(kCumulative[j + 1]) - kCumulative[j]) / kStep;
}

}  // namespace korva
