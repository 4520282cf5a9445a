// Two runs' estimates compared record by record over the Sun geometries:
// the z-score of each record's difference in its combined standard error,
// and their mean, spread and largest size.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/driver.hpp"
#include "app/named_parameters.hpp"
#include "setup/defaults_file.hpp"
#include "setup/settings.hpp"

namespace korva::test {

struct Agreement {
  std::size_t records = 0;  // with a standard error
  double mean = 0.0, spread = 0.0, worst = 0.0;
};

inline Agreement agreement(const RunRecord& a, const RunRecord& b) {
  std::vector<double> z;
  for (std::size_t k = 0; k < a.table.size() && k < b.table.size(); ++k) {
    const double se = std::hypot(a.table[k].standard_error, b.table[k].standard_error);
    if (se > 0.0) z.push_back((b.table[k].estimate - a.table[k].estimate) / se);
  }
  Agreement g;
  g.records = z.size();
  if (z.size() < 2) return g;
  for (const double v : z) {
    g.mean += v;
    g.worst = std::max(g.worst, std::fabs(v));
  }
  g.mean /= static_cast<double>(z.size());
  double var = 0.0;
  for (const double v : z) var += (v - g.mean) * (v - g.mean);
  g.spread = std::sqrt(var / static_cast<double>(z.size() - 1));
  return g;
}

// The two runs agree: most records have an error, no record strays beyond
// 4.5 standard errors, and the z-scores spread between the bounds given.
// The records share their rays, so the mean moves with one run's luck: it
// is held loosely.
inline void expect_agreement(const RunRecord& a, const RunRecord& b, double spread_low,
                             double spread_high) {
  ASSERT_EQ(a.table.size(), b.table.size());
  const Agreement g = agreement(a, b);
  ASSERT_GT(g.records, 150U);
  EXPECT_LT(std::fabs(g.mean), 1.0);
  EXPECT_GT(g.spread, spread_low);
  EXPECT_LT(g.spread, spread_high);
  EXPECT_LT(g.worst, 4.5);
}

// A whole run of the defaults file `scene` with `settings` and the ray
// count on top, as `options` asks, quiet and writing no files; `s` keeps
// the state the run left.
inline RunRecord run_quiet(RunState& s, const std::filesystem::path& scene,
                           std::vector<Setting> settings, std::int64_t rays, RunOptions options) {
  store_builtins(s);
  read_defaults_file(scene, s);
  settings.push_back({"nRays", std::to_string(rays)});
  apply_named(s, settings);
  options.batch = true;
  options.write_files = false;
  std::ostream quiet(nullptr);
  return run_set_up(options, s, quiet);
}

// The same, in a stream mode with an estimator on a number of threads.
inline RunRecord run_scene(const std::filesystem::path& scene, std::vector<Setting> settings,
                           std::int64_t rays, bool per_ray, Estimator estimator, int threads) {
  RunState s;
  RunOptions options;
  options.per_ray_streams = per_ray;
  options.threads = threads;
  options.estimator = estimator;
  return run_quiet(s, scene, std::move(settings), rays, options);
}

}  // namespace korva::test
