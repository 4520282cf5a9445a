// Tracing until the estimates are good enough: the stop comes where the
// relative standard error first meets the target, at the same ray for any
// number of threads, and the errors of stopped runs stay honest.
#include "sky/error_target.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

#include "app/driver.hpp"
#include "scene.hpp"
#include "sky/sky_radiance.hpp"

namespace korva {
namespace {

struct TargetRun {
  RunState s;
  TraceEnd end = TraceEnd::kCompleted;
  ErrorJudgement last;
  int judgements = 0;                     // units judged
  std::vector<double> estimates, errors;  // per judged-or-not table geometry
};

// A plane irradiance sensor 5 m deep looking up through clear, non-scattering
// water at a level sea under a uniform overcast sky: cheap rays (one or two
// free paths each), each of which carries its share of every estimate, so the
// error falls as one over the square root of the rays from the start.
// `narrow`: a radiance sensor with a 1-degree field of view under the Sun
// alone (no diffuse sky), which sees only Suns in the polar cap: every other
// estimate is 0 and can never improve.
RunState open_water(std::int32_t seed, std::int32_t nrays, bool narrow = false) {
  RunState s = test::scene();
  s.crdetect.isensor = narrow ? 1 : 3;
  s.crdetect.FOVhalf = narrow ? 1.0F : 90.0F;
  s.crsurf.Rsky = narrow ? 0.0F : 1.0F;
  s.citype.iseed = seed;
  s.citype.nRays = nrays;
  s.cisurf.iskymodel = 1;
  s.crsurf.Edtotl = 1.0F;
  test::derive(s);
  return s;
}

std::vector<std::pair<float, float>> table_suns() {
  std::vector<std::pair<float, float>> out;
  for (const SunGeometry& g : sun_geometries()) out.emplace_back(g.thetasun, g.phisun);
  return out;
}

TargetRun run_to_target(RunState s, double relative, int threads,
                        std::optional<std::pair<float, float>> sun = std::nullopt) {
  TargetRun r;
  ErrorTargetSpec spec{relative, sun};
  ErrorTarget target(s, nullptr, table_suns(), spec);
  TraceSinks sinks;
  sinks.unit_end = [&](std::int64_t, const QuadArray<double>& unit, std::int64_t rays) {
    r.last = target.judge(unit, rays);
    ++r.judgements;
    return r.last.reached;
  };
  Samplers samplers;
  r.end =
      threads == 0 ? raytrace(s, sinks, samplers) : raytrace_per_ray(s, sinks, samplers, threads);
  SkyRadiance sky(nullptr);
  Cqasky geometry;
  std::string units;
  for (const auto& [theta, phi] : table_suns()) {
    geometry.thetasun = theta;
    geometry.phisun = phi;
    r.estimates.push_back(sky.transwt(s, geometry, SkyOutputs{}, units));
    r.errors.push_back(sky.standard_error(s, geometry));
  }
  r.s = s;
  return r;
}

// The stop comes at the first unit where the target is met: the reached error
// is at or below it, and halving the target takes about four times the rays
// (the error falls as one over the square root of the rays), in both modes.
TEST(ErrorTarget, HalvingTheTargetTakesAboutFourTimesTheRays) {
  for (int threads : {0, 2}) {  // 0: the reference mode
    SCOPED_TRACE(threads == 0 ? "reference" : "per-ray");
    double log_ratio = 0.0;
    constexpr int kSeeds = 3;
    for (int k = 0; k < kSeeds; ++k) {
      const TargetRun loose = run_to_target(open_water(101 + k, 4000000), 0.002, threads);
      const TargetRun tight = run_to_target(open_water(101 + k, 4000000), 0.001, threads);
      for (const TargetRun* r : {&loose, &tight}) {
        EXPECT_EQ(r->end, TraceEnd::kTargetReached);
        EXPECT_EQ(r->last.judged, 201);
      }
      EXPECT_LE(loose.last.worst, 0.002);
      EXPECT_LE(tight.last.worst, 0.001);
      // The error judged is the error reported: the largest relative
      // standard error of the results is the one the stop was taken on.
      for (const TargetRun* r : {&loose, &tight}) {
        double reported = 0.0;
        for (std::size_t g = 0; g < r->errors.size(); ++g) {
          reported = std::max(reported, r->errors[g] / std::fabs(r->estimates[g]));
        }
        EXPECT_NEAR(reported, r->last.worst, 1e-5 * r->last.worst);
      }
      log_ratio += std::log(static_cast<double>(tight.s.results.cnphot.nstarted) /
                            static_cast<double>(loose.s.results.cnphot.nstarted)) /
                   kSeeds;
    }
    // Each stopping point is uncertain by roughly a quarter (ten batches):
    // the mean ratio of three pairs lies well within 2.5 to 6.5.
    EXPECT_GT(std::exp(log_ratio), 2.5);
    EXPECT_LT(std::exp(log_ratio), 6.5);
  }
}

TEST(ErrorTarget, StopsAtTheSameRayForAnyNumberOfThreads) {
  const TargetRun one = run_to_target(open_water(7, 2000000), 0.0015, 1);
  ASSERT_EQ(one.end, TraceEnd::kTargetReached);
  for (int threads : {2, 3}) {
    const TargetRun many = run_to_target(open_water(7, 2000000), 0.0015, threads);
    EXPECT_EQ(many.end, TraceEnd::kTargetReached);
    EXPECT_EQ(many.s.results.cnphot, one.s.results.cnphot) << threads;
    EXPECT_EQ(many.s.results.crweight, one.s.results.crweight) << threads;
    EXPECT_EQ(many.estimates, one.estimates) << threads;
  }
}

TEST(ErrorTarget, EndsForEveryReason) {
  struct Case {
    const char* what;
    bool narrow;  // the 1-degree radiance sensor under the Sun alone
    double relative;
    std::optional<std::pair<float, float>> sun;
    bool stop_request;
    TraceEnd end;
    int judged, zero;
    std::int64_t started = 0;  // rays started, when known exactly
  };
  const Case cases[] = {
      {"unreachable: traces to nRays", false, 1e-6, std::nullopt, false, TraceEnd::kCompleted, 201,
       0},
      {"zero estimates are left out", true, 0.01, std::nullopt, false, TraceEnd::kTargetReached, 1,
       200},
      {"nothing left to judge: to nRays", true, 0.01, std::pair{80.0F, 180.0F}, false,
       TraceEnd::kCompleted, 0, 1},
      {"one geometry", false, 0.004, std::pair{30.0F, 45.0F}, false, TraceEnd::kTargetReached, 1,
       0},
      {"a stop request wins", false, 0.004, std::nullopt, true, TraceEnd::kStopped, 0, 0},
      {"a loose target stops at the tenth unit", false, 0.5, std::nullopt, false,
       TraceEnd::kTargetReached, 201, 0, 10 * Units::kMaxRays},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunState s = open_water(11, 300000, c.narrow);
    if (c.stop_request) request_stop(true);
    const TargetRun r = run_to_target(s, c.relative, 2, c.sun);
    request_stop(false);
    EXPECT_EQ(r.end, c.end);
    if (!c.stop_request) {
      EXPECT_EQ(r.last.judged, c.judged);
      EXPECT_EQ(r.last.zero, c.zero);
    }
    if (c.end == TraceEnd::kCompleted) {
      EXPECT_EQ(r.s.results.cnphot.nstarted, 300000);
    } else {
      EXPECT_LT(r.s.results.cnphot.nstarted, 300000);
    }
    if (c.end == TraceEnd::kTargetReached) {
      EXPECT_LE(r.last.worst, c.relative);
    }
    if (c.started > 0) {
      EXPECT_EQ(r.s.results.cnphot.nstarted, c.started);
    }
  }
}

// A target any error meets is met as soon as there is an error to judge: at
// the end of the tenth unit (Units::kMin), never before and never later, in
// both modes, whatever the unit size.
TEST(ErrorTarget, ALooseTargetStopsAfterExactlyTenUnits) {
  for (std::int32_t nrays : {300000, 25000}) {  // units of 8192 rays, and of 2500
    for (int threads : {0, 1, 3}) {             // 0: the reference mode
      SCOPED_TRACE(::testing::Message() << nrays << " rays, threads " << threads);
      const TargetRun r = run_to_target(open_water(5, nrays), 0.9, threads);
      EXPECT_EQ(r.end, TraceEnd::kTargetReached);
      EXPECT_EQ(r.judgements, Units::kMin);
      EXPECT_EQ(r.s.results.cnphot.nstarted, Units::kMin * Units::rays(nrays));
      EXPECT_TRUE(r.last.ready);
      EXPECT_EQ(r.last.judged, 201);
    }
  }
  // The judgement itself: not ready for nine units, met at the tenth.
  const RunState s = open_water(5, 1000);
  ErrorTarget target(s, nullptr, table_suns(), ErrorTargetSpec{0.9, std::nullopt});
  QuadArray<double> unit;
  for (int k = 1; k <= Units::kMin; ++k) {
    // Every quad a little weight, varying from unit to unit.
    for_each_quad(s.cigrid, [&](int i, int j) { unit(i, j) = 1.0 + 0.1 * ((i + j + k) % 3); });
    const ErrorJudgement j = target.judge(unit, 100);
    EXPECT_EQ(j.ready, k == Units::kMin) << k;
    EXPECT_EQ(j.reached, k == Units::kMin) << k;
  }
}

// With a Sun in the sky every geometry's estimate has an error of its own:
// the one judged is the largest, as worked out here from the units directly
// (the ratio of unit totals, without the running sums).
TEST(ErrorTarget, JudgesTheLargestOfUnequalErrors) {
  RunState s = open_water(5, 1000);
  s.crsurf.Rsky = 0.3F;  // most of the light from the Sun: the skies differ
  ErrorTarget target(s, nullptr, table_suns(), ErrorTargetSpec{1e-9, std::nullopt});
  constexpr int kUnits = 12;
  std::vector<QuadArray<double>> units(kUnits);
  std::vector<double> rays(kUnits);
  ErrorJudgement j;
  for (int k = 0; k < kUnits; ++k) {
    // Weights that vary over the quads differently from unit to unit, and
    // units of unequal rays.
    for_each_quad(s.cigrid, [&](int i, int q) {
      units[k](i, q) = 1.0 + 0.5 * std::sin(1.7 * i + 0.9 * q * (k + 1));
    });
    rays[k] = 100.0 + 10.0 * k;
    j = target.judge(units[k], static_cast<std::int64_t>(rays[k]));
  }
  SkyRadiance model(nullptr);
  double largest = 0.0, smallest = std::numeric_limits<double>::infinity();
  for (const auto& [theta, phi] : table_suns()) {
    Cqasky sky;
    sky.thetasun = theta;
    sky.phisun = phi;
    model.qasky(s, sky, SkyOutputs{});
    std::vector<double> x(kUnits);
    for (int k = 0; k < kUnits; ++k) {
      for_each_quad(s.cigrid, [&](int i, int q) { x[k] += sky.skyrad(i, q) * units[k](i, q); });
    }
    const double n = std::accumulate(rays.begin(), rays.end(), 0.0);
    const double e = std::accumulate(x.begin(), x.end(), 0.0) / n;
    double ss = 0.0;
    for (int k = 0; k < kUnits; ++k) ss += (x[k] - e * rays[k]) * (x[k] - e * rays[k]);
    const double relative = std::sqrt(kUnits / (kUnits - 1.0) * ss) / n / std::fabs(e);
    largest = std::max(largest, relative);
    smallest = std::min(smallest, relative);
  }
  ASSERT_GT(largest, 1.5 * smallest);  // the geometries' errors do differ
  EXPECT_EQ(j.judged, 201);
  EXPECT_NEAR(j.worst, largest, 1e-9 * largest);
}

// Runs that stop at the target report errors that describe the actual spread
// of their estimates over independent seeds (as for runs of a fixed length).
TEST(ErrorTarget, ErrorsOfStoppedRunsMatchTheSpreadOverSeeds) {
  constexpr int kRuns = 24;
  std::vector<double> estimates;
  std::vector<double> errors;
  for (int k = 0; k < kRuns; ++k) {
    const TargetRun r = run_to_target(open_water(5000 + 7919 * k, 2000000), 0.002, 2);
    ASSERT_EQ(r.end, TraceEnd::kTargetReached);
    const std::size_t g = 1 + 24 + 3;  // (30, 45): after the zenith and the 10-degree ring
    estimates.push_back(r.estimates[g]);
    errors.push_back(r.errors[g]);
  }
  const double mean = std::accumulate(estimates.begin(), estimates.end(), 0.0) / kRuns;
  double ss = 0.0;
  for (double e : estimates) ss += (e - mean) * (e - mean);
  const double spread = std::sqrt(ss / (kRuns - 1));
  const double reported = std::accumulate(errors.begin(), errors.end(), 0.0) / kRuns;
  // 24 runs: the sample deviation is uncertain by about 15 percent; with the
  // reported errors' own spread and the choice of the stopping point, 0.6 to
  // 1.5.
  EXPECT_GT(spread / reported, 0.6) << spread << " vs " << reported;
  EXPECT_LT(spread / reported, 1.5) << spread << " vs " << reported;
}

}  // namespace
}  // namespace korva
