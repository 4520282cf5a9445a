// The error target of a run that traces until its estimates are good enough:
// the relative standard error of the estimates, judged at the end of every
// batch unit. The sky radiance of every Sun geometry is formed once, before
// tracing, so a judgement is only sums.
//
// The error judged comes from the estimates of the single units (N units, N - 1
// degrees of freedom), not from the ten batches the results report: a stop
// taken the first time a noisy error estimate dips below the target picks
// the runs whose error is underestimated, and the more units the error rests
// on, the less it can dip.
#pragma once

#include <optional>
#include <vector>

#include "run/state.hpp"
#include "sky/clear_sky_data.hpp"

namespace korva {

struct ErrorTargetSpec {
  double relative = 0.0;  // the largest relative standard error accepted
  // The one Sun geometry judged [deg]; nothing: every geometry, the largest
  // relative error counts.
  std::optional<std::pair<float, float>> sun;
};

struct ErrorJudgement {
  double worst = 0.0;  // largest relative standard error of the judged estimates
  int judged = 0;      // estimates judged
  int zero = 0;        // estimates left out because they are 0 (they cannot improve)
  bool ready = false;  // every batch has rays: the errors can be judged
  bool reached = false;
};

class ErrorTarget {
 public:
  // `s` is the run state as traced (grid in radians); `suns` the Sun
  // geometries of the estimate table [deg]. A Stop of the sky models (a
  // computed Sun below the horizon) comes from here, before tracing.
  ErrorTarget(const RunState& s, const ClearSkyTable* data,
              const std::vector<std::pair<float, float>>& suns, const ErrorTargetSpec& spec);

  // Takes in the units finished since the last call (the batch tallies so
  // far, in unit order) and judges the error; at least ten units are needed.
  ErrorJudgement judge(const BatchTallies& batches);
  const ErrorTargetSpec& spec() const { return spec_; }

 private:
  // Weighted sky radiance of batch b's tally for judged geometry g.
  double batch_sum(const BatchTallies& batches, std::size_t b, std::size_t g) const;

  std::vector<QuadArray<float>> skies_;  // sky radiance per judged geometry
  Cigrid grid_;
  double scale_ = 0.0;
  ErrorTargetSpec spec_;
  // What the batches held at the last call, and the units' estimates so far.
  std::vector<std::int64_t> last_rays_;
  std::vector<double> last_sums_;  // [batch * geometries + geometry]
  std::int64_t units_ = 0;
  std::vector<double> unit_sum_, unit_sq_;  // per geometry
};

}  // namespace korva
