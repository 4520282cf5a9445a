#include "sky/error_target.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "run/skygrid.hpp"
#include "sky/sky_radiance.hpp"

namespace korva {

ErrorTarget::ErrorTarget(const RunState& s, const ClearSkyTable* data,
                         const std::vector<std::pair<float, float>>& suns,
                         const ErrorTargetSpec& spec)
    : grid_(s.cigrid), spec_(spec) {
  // A sky model of its own, writing nothing: the run's own one still writes
  // its blocks during the first geometry of the estimate table. The skies are
  // formed for every geometry in table order, as the table forms them.
  RunState scratch = s;
  SkyRadiance sky(data);
  scale_ = estimate_scale(s);
  for (const auto& [thetasun, phisun] : suns) {
    scratch.crsurf.thetasun = thetasun;
    scratch.crsurf.phisun = phisun;
    sky.qasky(scratch, SkyOutputs{});
    if (!spec_.sun || (spec_.sun->first == thetasun && spec_.sun->second == phisun)) {
      skies_.push_back(scratch.cqasky.skyrad);
    }
  }
}

double ErrorTarget::batch_sum(const BatchTallies& batches, std::size_t b, std::size_t g) const {
  const QuadArray<double>& w = batches.wsum[b];
  const QuadArray<float>& l = skies_[g];
  double sum = 0.0;
  for_each_quad(grid_, [&](int i, int j) { sum += w(i, j) * l(i, j); });
  return sum;
}

ErrorJudgement ErrorTarget::judge(const BatchTallies& batches) {
  const std::size_t geometries = skies_.size();
  const std::size_t nb = batches.rays.size();
  if (last_rays_.size() != nb) {
    last_rays_.assign(nb, 0);
    last_sums_.assign(nb * geometries, 0.0);
    unit_sum_.assign(geometries, 0.0);
    unit_sq_.assign(geometries, 0.0);
  }
  // A batch that grew took in one more unit: its estimate is the growth.
  std::int64_t rays = 0;
  for (std::size_t b = 0; b < nb; ++b) {
    rays += batches.rays[b];
    const std::int64_t added = batches.rays[b] - last_rays_[b];
    if (added <= 0) continue;
    for (std::size_t g = 0; g < geometries; ++g) {
      const double sum = batch_sum(batches, b, g);
      const double unit =
          scale_ * (sum - last_sums_[b * geometries + g]) / static_cast<double>(added);
      unit_sum_[g] += unit;
      unit_sq_[g] += unit * unit;
      last_sums_[b * geometries + g] = sum;
    }
    last_rays_[b] = batches.rays[b];
    ++units_;
  }

  ErrorJudgement j;
  j.ready = units_ >= BatchTallies::kBatches;
  if (!j.ready) return j;
  const auto n = static_cast<double>(units_);
  for (std::size_t g = 0; g < geometries; ++g) {
    // The estimate of all rays, and the spread of the unit estimates about
    // their mean over the square root of their number.
    double estimate = 0.0;
    for (std::size_t b = 0; b < nb; ++b) estimate += scale_ * last_sums_[b * geometries + g];
    estimate /= static_cast<double>(rays);
    if (estimate == 0.0) {
      ++j.zero;
      continue;
    }
    const double mean = unit_sum_[g] / n;
    const double variance = std::max(0.0, (unit_sq_[g] - n * mean * mean) / (n - 1.0));
    const double relative = std::sqrt(variance / n) / std::fabs(estimate);
    if (j.judged == 0 || relative > j.worst) j.worst = relative;
    ++j.judged;
  }
  j.reached = j.judged > 0 && j.worst <= spec_.relative;
  return j;
}

}  // namespace korva
