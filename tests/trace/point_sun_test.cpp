// The point Sun: the direct Sun evaluated in its exact direction by a local
// estimate per Sun position. The reef's shadow against its closed form, point
// and quad against each other where the Sun's quad is evenly lit, the quad
// tallies and thread counts untouched, and the combinations refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "../support/fresnel.hpp"
#include "../support/record_agreement.hpp"
#include "app/driver.hpp"
#include "app/named_parameters.hpp"
#include "platform/errors.hpp"
#include "setup/defaults_file.hpp"
#include "sky/sun_loop.hpp"

namespace korva {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

struct Traced {
  RunState s;
  RunRecord record;
};

Traced run(const std::vector<Setting>& settings, SunModel sun, std::int64_t rays, int threads = 2,
           Estimator estimator = Estimator::kLocal, const std::vector<SunDirection>& suns = {}) {
  Traced r;
  RunOptions options;
  options.per_ray_streams = true;
  options.threads = threads;
  options.estimator = estimator;
  options.sun_model = sun;
  options.suns = suns;
  r.record = test::run_quiet(
      r.s, std::filesystem::path(KORVA_SOURCE_DIR) / "examples" / "wall" / "defaults_wall.txt",
      settings, rays, options);
  return r;
}

using test::fresnel_t;

// Sun only (no sky light), a black reef, water that only absorbs, a level
// sea, plane irradiance looking up.
std::vector<Setting> shadow_scene(double ztop, double xd, double zd) {
  return {{"Rsky", "0"},
          {"Rtop", "0"},
          {"Rwall", "0"},
          {"iphase", "0"},
          {"a", "0.05"},
          {"b", "0"},
          {"windspeed", "0"},
          {"isensor", "3"},
          {"thetaD", "180"},
          {"xD", std::to_string(xd)},
          {"zD", std::to_string(zd)},
          {"ztop", std::to_string(ztop)}};
}

// On the lit side Ed / Ed(air) = T(theta) exp(-a z / cos theta_w); behind the
// wall exactly 0, the edge where the refracted ray toward the Sun meets the
// wall's top: tan(theta_w) |cos(phi)| = xD / (zD - ztop) with the Sun on the
// wall's side (cos phi < 0).
TEST(PointSun, ReefShadowMatchesItsClosedForm) {
  struct Case {
    double ztop, xd, zd;
  };
  const Case cases[] = {{3.0, 1.0, 5.0}, {1.0, 1.0, 5.0}, {3.0, 0.5, 8.0}, {4.0, 0.8, 5.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("ztop " + std::to_string(c.ztop) + ", xD " + std::to_string(c.xd) + ", zD " +
                 std::to_string(c.zd));
    Traced r = run(shadow_scene(c.ztop, c.xd, c.zd), SunModel::kPoint, 200);
    const double n = r.s.crnreal.nwater;
    const double a = r.s.criop.a;
    int lit = 0;
    int shadowed = 0;
    for (const SunRecord& rec : r.record.table) {
      const double t = rec.thetasun * kDeg;
      const double p = rec.phisun * kDeg;
      const double tw = std::asin(std::sin(t) / n);
      const double reach = std::tan(tw) * -std::cos(p);  // toward the wall per metre up
      const double margin = reach * (c.zd - c.ztop) - c.xd;
      if (std::fabs(margin) < 1e-3) continue;  // on the edge itself
      SCOPED_TRACE("Sun " + std::to_string(rec.thetasun) + " " + std::to_string(rec.phisun));
      if (margin > 0.0) {
        ++shadowed;
        EXPECT_EQ(rec.estimate, 0.0F);
      } else {
        ++lit;
        const double expected = fresnel_t(t, n) * std::exp(-a * c.zd / std::cos(tw));
        EXPECT_NEAR(rec.estimate / rec.edair, expected, 0.005 * expected);
      }
    }
    EXPECT_GT(lit, 20);
    EXPECT_GT(shadowed, 5);
  }
}

// The quad Sun spreads the Sun's light evenly over its quad: its estimate is
// the closed form averaged over the quad (by cos theta, as the quad's radiance
// E / (Omega mu_centre) says), the point Sun's the closed form itself; both
// in open water.
TEST(PointSun, PointAndQuadAgreeInOpenWaterWithinTheQuadsBlur) {
  const std::vector<Setting> clear = {{"Rsky", "0"},     {"iphase", "0"},    {"a", "0.05"},
                                      {"b", "0"},        {"windspeed", "0"}, {"isensor", "3"},
                                      {"thetaD", "180"}, {"xD", "1e7"}};
  Traced point = run(clear, SunModel::kPoint, 2000);
  Traced quad = run(clear, SunModel::kQuad, 20000);
  const RunState& s = quad.s;
  const double n = s.crnreal.nwater;
  const double a = s.criop.a;
  const double zd = s.crdetect.zD;
  const auto closed = [&](double t) {
    return fresnel_t(t, n) * std::exp(-a * zd / std::cos(std::asin(std::sin(t) / n)));
  };
  ASSERT_EQ(point.record.table.size(), quad.record.table.size());
  int compared = 0;
  for (std::size_t k = 0; k < point.record.table.size(); ++k) {
    const SunRecord& p = point.record.table[k];
    const SunRecord& q = quad.record.table[k];
    if (p.thetasun == 0.0F || p.thetasun > 70.0F) continue;  // the cap; a band cut by 90 deg
    SCOPED_TRACE("Sun " + std::to_string(p.thetasun) + " " + std::to_string(p.phisun));
    const double t = p.thetasun * kDeg;
    EXPECT_NEAR(p.estimate / p.edair, closed(t), 0.005 * closed(t));
    // The band holding the Sun: 10 degrees wide about it on the example grid.
    const double lo = (p.thetasun - 5.0) * kDeg;
    const double hi = (p.thetasun + 5.0) * kDeg;
    double num = 0.0;
    double den = 0.0;
    constexpr int kSteps = 400;
    for (int i = 0; i < kSteps; ++i) {
      const double mu = std::cos(lo) + (std::cos(hi) - std::cos(lo)) * (i + 0.5) / kSteps;
      num += closed(std::acos(mu)) * mu;
      den += 1.0;
    }
    const double mu_centre = 0.5 * (std::cos(lo) + std::cos(hi));
    const double blurred = num / den / mu_centre;
    const double tol = 4.5 * q.standard_error / q.edair + 1e-4;
    EXPECT_NEAR(q.estimate / q.edair, blurred, tol);
    // The two differ by the blur and no more.
    EXPECT_LE(std::fabs(q.estimate - p.estimate) / p.edair, std::fabs(blurred - closed(t)) + tol);
    ++compared;
  }
  EXPECT_GT(compared, 150);
}

// The point Sun draws from streams of its own: the quad tallies of a local
// run stay as they were, and its estimates do not depend on the threads.
TEST(PointSun, LeavesTheQuadTalliesAndIsTheSameOnAnyThreads) {
  const std::vector<Setting> example = {};
  Traced quad = run(example, SunModel::kQuad, 6000, 1);
  Traced one = run(example, SunModel::kPoint, 6000, 1);
  Traced two = run(example, SunModel::kPoint, 6000, 2);
  EXPECT_EQ(quad.s.results.crweight.wsum, one.s.results.crweight.wsum);
  EXPECT_EQ(one.s.results.sun_point, two.s.results.sun_point);
  ASSERT_EQ(one.record.table.size(), two.record.table.size());
  for (std::size_t k = 0; k < one.record.table.size(); ++k) {
    EXPECT_EQ(one.record.table[k].estimate, two.record.table[k].estimate) << k;
    EXPECT_EQ(one.record.table[k].standard_error, two.record.table[k].standard_error) << k;
  }
  EXPECT_EQ(one.s.results.sun_point.size(), 201U);
}

// In scattering water under a rough sea, with the sky's diffuse light: point
// and quad agree record by record wherever the quad's blur is small against
// their errors, and the point Sun's standard errors hold its scatter.
TEST(PointSun, AgreesWithTheQuadSunInScatteringWaterUnderARoughSea) {
  const std::vector<Setting> open = {
      {"isensor", "3"}, {"thetaD", "180"}, {"xD", "1e7"}, {"windspeed", "8"}};
  Traced point = run(open, SunModel::kPoint, 40000);
  Traced quad = run(open, SunModel::kQuad, 40000);
  std::vector<double> z;
  for (std::size_t k = 0; k < point.record.table.size(); ++k) {
    const SunRecord& p = point.record.table[k];
    const SunRecord& q = quad.record.table[k];
    if (p.thetasun > 60.0F) continue;  // low Suns: the blur of a band is large
    const double se = std::hypot(p.standard_error, q.standard_error);
    ASSERT_GT(se, 0.0);
    z.push_back((p.estimate - q.estimate) / se);
  }
  double worst = 0.0;
  for (double v : z) worst = std::max(worst, std::fabs(v));
  EXPECT_GT(z.size(), 100U);
  EXPECT_LT(worst, 4.5);
}

// The standard errors cover the point Sun's tally: with the Sun alone (no
// sky light) they are its scatter entirely. Over independent runs the
// estimates scatter as the errors say: the ratio of their spread to the mean
// reported error has a median near 1 over the records (16 runs give each
// ratio about 18 % of noise; the median over the records far less).
TEST(PointSun, StandardErrorsHoldThePointSunsScatter) {
  const std::vector<Setting> sun_only = {{"Rsky", "0"}, {"isensor", "3"}, {"thetaD", "180"}};
  constexpr int kRuns = 16;
  std::vector<std::vector<double>> estimates;
  std::vector<double> reported(201, 0.0);
  for (int k = 0; k < kRuns; ++k) {
    std::vector<Setting> settings = sun_only;
    settings.push_back({"iseed", std::to_string(1000 + k)});
    const Traced r = run(settings, SunModel::kPoint, 2000, 2);
    ASSERT_EQ(r.record.table.size(), 201U);
    std::vector<double> e;
    for (std::size_t i = 0; i < r.record.table.size(); ++i) {
      e.push_back(r.record.table[i].estimate);
      reported[i] += r.record.table[i].standard_error / kRuns;
    }
    estimates.push_back(e);
  }
  std::vector<double> ratio;
  for (std::size_t i = 0; i < 201; ++i) {
    double mean = 0.0;
    for (const auto& e : estimates) mean += e[i] / kRuns;
    double var = 0.0;
    for (const auto& e : estimates) var += (e[i] - mean) * (e[i] - mean) / (kRuns - 1);
    if (mean > 0.0 && reported[i] > 0.0) ratio.push_back(std::sqrt(var) / reported[i]);
  }
  ASSERT_GT(ratio.size(), 150U);
  std::nth_element(ratio.begin(), ratio.begin() + static_cast<long>(ratio.size() / 2), ratio.end());
  const double median = ratio[ratio.size() / 2];
  EXPECT_GT(median, 0.8);
  EXPECT_LT(median, 1.25);
}

TEST(PointSun, IsRefusedWithoutTheLocalEstimatorInThePerRayMode) {
  for (const bool per_ray : {false, true}) {
    RunState s;
    store_builtins(s);
    read_defaults_file(
        std::filesystem::path(KORVA_SOURCE_DIR) / "examples" / "wall" / "defaults_wall.txt", s);
    RunOptions options;
    options.batch = true;
    options.write_files = false;
    options.per_ray_streams = per_ray;
    options.estimator = Estimator::kAnalog;
    options.sun_model = SunModel::kPoint;
    std::ostream quiet(nullptr);
    try {
      run_set_up(options, s, quiet);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()), kPointSunNeedsLocal);
    }
  }
}

// Given Sun directions: one record each, in their order, labelled as given;
// one that is a grid direction gives the grid run's record, with either Sun
// model under a rough sea.
TEST(GivenSuns, KeepTheirOrderAndAGridDirectionGivesTheGridRunsRecord) {
  const std::vector<SunDirection> suns = {
      {40.0F, 180.0F}, {33.3F, 17.5F}, {0.0F, 0.0F}, {80.0F, 345.0F}, {40.0F, 180.0F}};
  const std::vector<Setting> example = {};
  for (const SunModel model : {SunModel::kQuad, SunModel::kPoint}) {
    SCOPED_TRACE(model == SunModel::kPoint ? "point" : "quad");
    const Traced grid = run(example, model, 6000, 2);
    const Traced given = run(example, model, 6000, 2, Estimator::kLocal, suns);
    ASSERT_EQ(given.record.table.size(), suns.size());
    for (std::size_t k = 0; k < suns.size(); ++k) {
      EXPECT_EQ(given.record.table[k].thetasun, suns[k].zenith);
      EXPECT_EQ(given.record.table[k].phisun, suns[k].azimuth);
      EXPECT_FALSE(given.record.table[k].used.has_value());  // the sky used the record's
    }
    const auto grid_record = [&](const SunDirection& d) {
      for (const SunRecord& r : grid.record.table) {
        if (r.thetasun == d.zenith && r.phisun == d.azimuth) return r;
      }
      ADD_FAILURE() << "no grid record " << d.zenith << " " << d.azimuth;
      return SunRecord{};
    };
    for (const std::size_t k : {0U, 2U, 3U, 4U}) {
      SCOPED_TRACE(k);
      const SunRecord want = grid_record(suns[k]);
      EXPECT_EQ(given.record.table[k].estimate, want.estimate);
      EXPECT_EQ(given.record.table[k].nsunquad, want.nsunquad);
      EXPECT_NEAR(given.record.table[k].standard_error, want.standard_error,
                  1e-9 * want.standard_error);
    }
    // Between grid directions, the record lies between its neighbours' kind:
    // positive and finite.
    EXPECT_GT(given.record.table[1].estimate, 0.0F);
  }
}

TEST(GivenSuns, FileErrorsNameTheFileLineAndValue) {
  struct Case {
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {"10 20\n30\n", "line 2: \"30\": give two values"},
      {"# day\n10 20\n\n30, x\n", "line 4: \"x\" is not a number (the azimuth"},
      {"95 20\n", "line 1: the zenith angle 95 is not in [0, 90)"},
      {"10 20\n10 -5\n", "line 2: the azimuth -5 is not in [0, 360]"},
      {"10 20 30\n", "line 1: \"10 20 30\": give two values"},
      {"# nothing\n\n", "no Sun direction in the file"},
  };
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("korva_suns_" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    {
      std::ofstream out(path);
      out << c.text;
    }
    try {
      read_suns_file(path);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("--suns " + path.string()), std::string::npos) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
  }
  {
    std::ofstream out(path);
    out << "# time 10:00\n 12.5, 300  # a comment\n\n0 0\n";
  }
  const std::vector<SunDirection> got = read_suns_file(path);
  ASSERT_EQ(got.size(), 2U);
  EXPECT_EQ(got[0].zenith, 12.5F);
  EXPECT_EQ(got[0].azimuth, 300.0F);
  EXPECT_EQ(got[1].zenith, 0.0F);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace korva
