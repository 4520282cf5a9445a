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
  // formed for every geometry in table order, as the table forms them, each
  // into a Sun geometry of this target's own: the run state is only read.
  SkyRadiance model(data);
  Cqasky sky;
  for (const auto& [thetasun, phisun] : suns) {
    sky.thetasun = thetasun;
    sky.phisun = phisun;
    model.qasky(s, sky, SkyOutputs{});
    if (!spec_.sun || (spec_.sun->first == thetasun && spec_.sun->second == phisun)) {
      skies_.push_back(sky.skyrad);
    }
  }
}

ErrorJudgement ErrorTarget::judge(const QuadArray<double>& unit, std::int64_t rays) {
  spreads_.resize(skies_.size());
  for (std::size_t g = 0; g < skies_.size(); ++g) {
    const QuadArray<float>& l = skies_[g];
    double sum = 0.0;
    for_each_quad(grid_, [&](int i, int j) { sum += unit(i, j) * l(i, j); });
    spreads_[g].add(sum, rays);
  }
  return judgement();
}

ErrorJudgement ErrorTarget::judgement() const {
  ErrorJudgement j;
  j.ready = !spreads_.empty() && spreads_.front().units() >= Units::kMin;
  if (!j.ready) return j;
  for (const ScalarSpread& spread : spreads_) {
    const double estimate = spread.estimate();
    if (estimate == 0.0) {
      ++j.zero;
      continue;
    }
    const double relative = spread.standard_error() / std::fabs(estimate);
    if (j.judged == 0 || relative > j.worst) j.worst = relative;
    ++j.judged;
  }
  j.reached = j.judged > 0 && j.worst <= spec_.relative;
  return j;
}

}  // namespace korva
