// The error target of a run that traces until its estimates are good enough:
// the relative standard error of the estimates, judged at the end of every
// unit of rays. The sky radiance of every Sun geometry is formed once, before
// tracing, so a judgement is only sums.
//
// The error judged is the one every result reports: from the spread of the
// units' estimates (N units, N - 1 degrees of freedom; see UnitSpread), so
// that the stop is taken on the error the user reads.
#pragma once

#include <optional>
#include <vector>

#include "run/state.hpp"
#include "run/unit_spread.hpp"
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
  bool ready = false;  // enough units (Units::kMin) to judge the errors
  bool reached = false;
};

class ErrorTarget {
 public:
  // `s` gives the inputs and derived values the skies are formed from (read
  // only, nothing of it kept); `suns` the Sun geometries of the estimate
  // table [deg]. A Stop of the sky models (a
  // computed Sun below the horizon) comes from here, before tracing.
  ErrorTarget(const RunState& s, const ClearSkyTable* data,
              const std::vector<std::pair<float, float>>& suns, const ErrorTargetSpec& spec);

  // Takes in the next unit in order (its weights per quad, not divided by its
  // rays, and its rays) and judges the error of all units so far; at least
  // Units::kMin units are needed.
  ErrorJudgement judge(const QuadArray<double>& unit, std::int64_t rays);
  const ErrorTargetSpec& spec() const { return spec_; }

  // The spreads, for a checkpoint: one per judged geometry once a unit has
  // been judged, none before.
  std::vector<ScalarSpread>& spreads() { return spreads_; }
  std::size_t geometries() const { return skies_.size(); }

 private:
  ErrorJudgement judgement() const;

  std::vector<QuadArray<float>> skies_;  // sky radiance per judged geometry
  Cigrid grid_;
  ErrorTargetSpec spec_;
  std::vector<ScalarSpread> spreads_;  // per judged geometry
};

}  // namespace korva
