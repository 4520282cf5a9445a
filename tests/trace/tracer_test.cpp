#include "platform/errors.hpp"
#include "trace/raytrace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "scene.hpp"
#include "trace/cosine_arithmetic.hpp"

namespace korva {
namespace {

using test::derive;
using test::parse_tracks;
using test::scene;
using test::total_count;
using test::total_weight;
using test::trace;
using test::TrackLine;

// Normal-incidence Fresnel reflectance for n = 1.34.
const double kR0 = std::pow((1.34 - 1.0) / (1.34 + 1.0), 2);

TEST(Raytrace, SameSeedSameTalliesOtherSeedOtherTallies) {
  auto run = [](std::int32_t seed) {
    RunState s = test::wall_scene(0.8F);
    s.citype.nRays = 3000;
    s.citype.iseed = seed;
    derive(s);
    trace(s);
    return s;
  };
  const RunState a = run(777);
  const RunState b = run(777);
  const RunState c = run(778);
  EXPECT_EQ(a.results.crweight, b.results.crweight);
  EXPECT_EQ(a.results.ciweight, b.results.ciweight);
  EXPECT_EQ(a.results.cnphot, b.results.cnphot);
  EXPECT_EQ(a.results.stream_state, b.results.stream_state);
  EXPECT_NE(a.results.stream_state, c.results.stream_state);
  EXPECT_EQ(a.citype.iseed, 777);  // the seed stays as given
  EXPECT_NE(a.results.crweight, c.results.crweight);
  EXPECT_NE(a.results.cnphot.npaths_count, c.results.cnphot.npaths_count);
}

// Straight up through non-scattering water: a ray leaves only if its first
// free path reaches the surface, with probability exp(-c z), and then leaves
// with weight 1 - R into the polar cap.
TEST(Raytrace, UpwardRadianceInClearWaterIsAttenuatedByBeerLambert) {
  for (const test::Mode mode : test::kEstimators) {
    SCOPED_TRACE(test::name(mode));
    RunState s = scene();
    derive(s);
    trace(s, nullptr, nullptr, 20, mode);
    const int n = s.citype.nRays;
    const double p = std::exp(-0.1 * 5.0);
    const double sigma = (1 - kR0) * std::sqrt(p * (1 - p) / n);
    EXPECT_NEAR(s.results.crweight.wsum(1, 1), (1 - kR0) * p, 4 * sigma);
    EXPECT_EQ(total_count(s), s.results.ciweight.nsum(1, 1));  // nothing outside the cap
    EXPECT_NEAR(total_weight(s), s.results.crweight.wsum(1, 1), 1e-6);
    EXPECT_EQ(s.results.cnphot.nstarted, n);
    EXPECT_EQ(s.results.ciweight.ntir, 0);
  }
}

// Forward-only "scattering" keeps the direction and multiplies the weight by
// omega0 at each of a Poisson(c z) number of path ends: the mean weight that
// leaves is (1 - R) exp(-a z), whatever b is. In the second case the weight
// falls to about 2e-4 on the way up, far below the per-ray mode's roulette
// threshold and above the reference mode's floor (1e-6): the roulette's
// survivors must carry the weight of those it ends. The second moment is
// then at most the floor's closed form plus the largest weight a survivor
// can carry (the threshold over the survival probability) times the mean.
TEST(Raytrace, NoScatteringPhaseFunctionLeavesOnlyAbsorption) {
  struct Case {
    float a, b;
    int rays;
    bool faint;  // carried mostly below the roulette's threshold
  };
  for (const Case c : {Case{0.1F, 0.3F, 20000, false}, Case{1.4F, 3.0F, 200000, true}}) {
    for (const test::Mode mode : test::kEstimators) {
      SCOPED_TRACE(testing::Message() << test::name(mode) << ", a " << c.a << ", b " << c.b);
      RunState s = scene();
      s.criop.a = c.a;
      s.criop.b = c.b;
      s.citype.nRays = c.rays;
      derive(s);
      trace(s, nullptr, nullptr, 20, mode);
      const double omega0 = static_cast<double>(c.b) / (c.a + c.b);
      const double cz = (static_cast<double>(c.a) + c.b) * 5.0;
      const double mean = (1 - kR0) * std::exp(-cz * (1 - omega0));
      double mean_sq = (1 - kR0) * (1 - kR0) * std::exp(-cz * (1 - omega0 * omega0));
      if (c.faint) {
        mean_sq += static_cast<double>(CosineArithmetic::kRouletteBelow) /
                   static_cast<double>(CosineArithmetic::kRouletteSurvival) * mean;
      }
      const double sigma = std::sqrt((mean_sq - mean * mean) / c.rays);
      EXPECT_NEAR(s.results.crweight.wsum(1, 1), mean, 4 * sigma);
    }
  }
}

// Rays launched uniformly over all directions just below a flat surface cross
// it at most once; the cosine of incidence of the upward ones is uniform on
// [0, 1], so the share reflected totally is cos(asin(1/n)).
TEST(Raytrace, TotalInternalReflectionShareMatchesTheCriticalAngle) {
  for (const test::Mode mode : test::kModes) {
    SCOPED_TRACE(test::name(mode));
    RunState s = scene();
    s.crdetect.isensor = 5;
    s.crdetect.FOVhalf = 180.0F;
    s.crdetect.zD = 1.0e-3F;
    s.criop.a = 1.0e-4F;
    s.ccoral.z2deep = 1.0e6F;
    derive(s);
    trace(s, nullptr, nullptr, 20, mode);
    const double hits = static_cast<double>(s.results.ciweight.ntir + total_count(s));
    EXPECT_NEAR(hits / s.citype.nRays, 0.5, 4 * std::sqrt(0.25 / s.citype.nRays));
    const double p = std::sqrt(1.0 - 1.0 / (1.34 * 1.34));
    EXPECT_NEAR(s.results.ciweight.ntir / hits, p, 4 * std::sqrt(p * (1 - p) / hits));
    EXPECT_EQ(s.results.ciweight.nanomal, 0);
  }
}

// A radiance sensor 2 m from the wall looking at it through non-scattering
// water (b = 0). A ray whose first free path falls short "scatters" straight
// on with weight 0 and is dropped at the end of its second path, so the wall
// is reached with probability P(two exponential paths >= d) = exp(-cd)(1 + cd),
// and with its full weight with probability exp(-c d). Every reflected ray
// starts on the wall and heads into open water.
TEST(Raytrace, WallReflectionsAreCountedAndPointAwayFromTheWall) {
  for (const test::Mode mode : test::kModes) {
    SCOPED_TRACE(test::name(mode));
    RunState s = scene();
    s.crdetect.xD = 2.0F;
    s.crdetect.zD = 10.0F;
    s.crdetect.thetaD = 90.0F;
    s.crdetect.phiD = 180.0F;
    s.ccoral.ztop = 3.0F;
    derive(s);
    std::ostringstream tracks;
    trace(s, nullptr, &tracks, 0, mode);
    const int n = s.citype.nRays;
    const double cd = 0.1 * 2.0;
    const double p2 = std::exp(-cd) * (1 + cd);
    EXPECT_NEAR(s.results.cnphot.nwallref, n * p2, 4 * std::sqrt(n * p2 * (1 - p2)));
    EXPECT_EQ(s.results.cnphot.ntopref, 0);

    int rays = 0;
    int reflected = 0;
    int full_weight = 0;
    for (const TrackLine& t : parse_tracks(tracks.str(), rays)) {
      if (t.kind != "wall reflected") continue;
      ++reflected;
      EXPECT_EQ(t.v[0], 0.0);                                     // starts on the wall plane
      EXPECT_GT(t.v[3], 0.0);                                     // ends in open water
      EXPECT_GT(std::cos(t.v[9] * std::numbers::pi / 180), 0.0);  // away from the wall
      if (t.v[7] != 0.0) {
        EXPECT_NEAR(t.v[7], 0.15, 1e-6);  // weight 1 times Rwall
        ++full_weight;
      }
    }
    const double p1 = std::exp(-cd);
    EXPECT_NEAR(full_weight, n * p1, 4 * std::sqrt(n * p1 * (1 - p1)));
    EXPECT_EQ(rays, n);
    EXPECT_EQ(reflected, s.results.cnphot.nwallref);
  }
}

// Looking down over the reef top from 2 m above it: as for the wall, the top
// is reached within two free paths, with probability exp(-ch)(1 + ch). A black
// top (Rtop = 0) still counts and traces its reflections, which go up with
// weight 0 and are dropped, so no ray comes back for a second count.
TEST(Raytrace, TopReflectionsAreCountedAndGoUpward) {
  for (const test::Mode mode : test::kModes) {
    SCOPED_TRACE(test::name(mode));
    RunState s = scene();
    s.crdetect.xD = -50.0F;
    s.crdetect.zD = 3.0F;
    s.crdetect.thetaD = 0.0F;
    s.ccoral.ztop = 5.0F;
    s.ccoral.Rtop = 0.0F;
    derive(s);
    std::ostringstream tracks;
    trace(s, nullptr, &tracks, 0, mode);
    const int n = s.citype.nRays;
    const double ch = 0.1 * 2.0;
    const double p = std::exp(-ch) * (1 + ch);
    EXPECT_NEAR(s.results.cnphot.ntopref, n * p, 4 * std::sqrt(n * p * (1 - p)));
    EXPECT_EQ(s.results.cnphot.nwallref, 0);
    int rays = 0;
    int reflected = 0;
    for (const TrackLine& t : parse_tracks(tracks.str(), rays)) {
      if (t.kind != "top reflected") continue;
      ++reflected;
      EXPECT_NEAR(t.v[2], 5.0, 1e-5);  // starts on the reef top
      EXPECT_GT(t.v[8], 90.0);         // upward
      EXPECT_EQ(t.v[7], 0.0);
    }
    EXPECT_EQ(reflected, s.results.cnphot.ntopref);
  }
}

// A Lambertian reflector sends the cosine to its normal with density 2 mu, so
// mu^2 is uniform on (0, 1) and the mean cosine is 2/3. Checked on the
// directions of the reflected segments the tracer writes, for the wall (normal
// +x) and the reef top (normal -z, upward), each by a Kolmogorov-Smirnov test
// at the 0.1 % level and the mean within four standard errors.
TEST(Raytrace, ReefReflectionsAreLambertianAboutTheirNormals) {
  for (const test::Mode mode : test::kModes) {
    SCOPED_TRACE(test::name(mode));
    struct Case {
      const char* kind;
      float xD, zD, thetaD, phiD, ztop;
      int axis;     // component of the unit direction along the normal: 0 x, 2 z
      double sign;  // +1 for +x, -1 for the upward -z
    };
    const Case cases[] = {
        {"wall reflected", 1.0F, 10.0F, 90.0F, 180.0F, 3.0F, 0, 1.0},
        {"top reflected", -50.0F, 3.0F, 0.0F, 0.0F, 5.0F, 2, -1.0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.kind);
      RunState s = scene();
      s.criop.a = 0.001F;  // nearly every ray reaches the reef on its first path
      s.crdetect.xD = c.xD;
      s.crdetect.zD = c.zD;
      s.crdetect.thetaD = c.thetaD;
      s.crdetect.phiD = c.phiD;
      s.ccoral.ztop = c.ztop;
      s.ccoral.Rtop = s.ccoral.Rwall = 0.0F;  // the ray ends after its reflection
      s.citype.nRays = 20000;
      derive(s);
      std::ostringstream tracks;
      trace(s, nullptr, &tracks, 0, mode);
      std::vector<double> mu2;
      double sum = 0.0;
      int rays = 0;
      for (const TrackLine& t : parse_tracks(tracks.str(), rays)) {
        if (t.kind != c.kind) continue;
        const double mu = c.sign * (t.v[3 + c.axis] - t.v[c.axis]) / t.v[6];
        ASSERT_GT(mu, -1e-4);
        sum += mu;
        mu2.push_back(mu * mu);
      }
      const auto n = static_cast<double>(mu2.size());
      ASSERT_GT(n, 0.9 * s.citype.nRays);
      std::sort(mu2.begin(), mu2.end());
      double d = 0.0;
      for (std::size_t k = 0; k < mu2.size(); ++k) {
        d = std::max(
            {d, static_cast<double>(k + 1) / n - mu2[k], mu2[k] - static_cast<double>(k) / n});
      }
      EXPECT_LT(d, 1.95 / std::sqrt(n));  // Kolmogorov-Smirnov, 0.1 % level
      // Var(mu) = 1/2 - 4/9 = 1/18.
      EXPECT_NEAR(sum / n, 2.0 / 3.0, 4.0 * std::sqrt(1.0 / 18.0 / n));
    }
  }
}

TEST(Raytrace, ProgressLinesAtEveryTenthOfTheRays) {
  struct Case {
    int nrays;
    std::string want;
  };
  const Case cases[] = {
      {1000,
       "   10 percent done\n   20 percent done\n   30 percent done\n   40 percent done\n"
       "   50 percent done\n   60 percent done\n   70 percent done\n   80 percent done\n"
       "   90 percent done\n  100 percent done\n"},
      {5, "  100 percent done\n"},
      {25,
       "    8 percent done\n   16 percent done\n   24 percent done\n   32 percent done\n"
       "   40 percent done\n   48 percent done\n   56 percent done\n   64 percent done\n"
       "   72 percent done\n   80 percent done\n   88 percent done\n   96 percent done\n"},
  };
  for (const Case& c : cases) {
    RunState s = scene();
    s.citype.nRays = c.nrays;
    derive(s);
    std::ostringstream console;
    trace(s, &console);
    EXPECT_EQ(console.str(), c.want) << c.nrays;
  }
}

TEST(Raytrace, NoRaysMeansNoTalliesAndNoDivision) {
  for (int nrays : {0, -5}) {
    RunState s = scene();
    s.citype.nRays = nrays;
    derive(s);
    EXPECT_EQ(trace(s), TraceEnd::kCompleted);
    EXPECT_EQ(s.results.cnphot.nstarted, 0);
    EXPECT_EQ(total_weight(s), 0.0);
    EXPECT_FALSE(std::isnan(s.results.crweight.wsum(1, 1)));
  }
}

TEST(Raytrace, HenyeyGreensteinWithZeroAsymmetryIsIsotropic) {
  auto run = [](int iphase) {
    RunState s = scene();
    s.criop.b = 0.5F;
    s.citype.iphase = iphase;
    s.criop.g = 0.0F;
    s.citype.nRays = 2000;
    derive(s);
    trace(s);
    return s;
  };
  const RunState hg = run(2);
  const RunState iso = run(1);
  EXPECT_EQ(hg.results.crweight, iso.results.crweight);
  EXPECT_EQ(hg.results.cnphot, iso.results.cnphot);
}

TEST(HenyeyGreenstein, MeanCosineIsG) {
  for (float g : {-0.5F, 0.3F, 0.9F, 0.95F}) {
    RunState s = scene();
    s.citype.iphase = 2;
    s.criop.g = g;
    derive(s);
    const TraceConfig c = TraceConfig::from(s, Samplers{});
    // Midpoint rule over the uniform deviate: the mean of the inverted CDF.
    constexpr int kN = 200000;
    double sum = 0.0;
    const auto& hg = std::get<HenyeyGreensteinScattering>(c.scattering);
    for (int k = 0; k < kN; ++k) sum += hg.raw_cosine((k + 0.5) / kN);
    EXPECT_NEAR(sum / kN, g, 1e-4) << g;
  }
}

std::chrono::steady_clock::time_point fake_clock;
std::chrono::steady_clock::time_point tick() {
  fake_clock += std::chrono::seconds(1);
  return fake_clock;
}

TEST(Raytrace, TimeLimitEndsTracingWithTheRaysStartedSoFar) {
  RunState s = scene();
  s.criop.b = 0.3F;
  s.citype.iphase = 1;
  s.crtemp.maxhours = 5.0F / 3600.0F;  // five ticks of the fake clock
  s.timer = ElapsedTimer(&tick);
  derive(s);
  EXPECT_EQ(trace(s), TraceEnd::kTimeLimit);
  EXPECT_GT(s.results.cnphot.nstarted, 0);
  EXPECT_LT(s.results.cnphot.nstarted, s.citype.nRays);
  // wsum is per ray started: the transmitted count cannot exceed what a
  // normalisation by nstarted allows.
  EXPECT_LE(total_weight(s), 1.0);
  EXPECT_GT(total_weight(s), 0.0);
}

// A detector on the wall plane looking straight down with no field of view
// runs its segments inside the plane x = 0: above the reef top that is an
// anomalous trajectory, reported with both segment ends.
TEST(Raytrace, SegmentsInsideTheWallPlaneAboveTheTopAreAnomalous) {
  RunState s = scene();
  s.crdetect.xD = 0.0F;
  s.crdetect.zD = 1.0F;
  s.crdetect.thetaD = 0.0F;
  s.crdetect.FOVhalf = 0.0F;
  s.citype.nRays = 2000;
  derive(s);
  std::ostringstream anomalies;
  TraceSinks sinks;
  sinks.anomalies = &anomalies;
  Samplers samplers;
  raytrace(s, sinks, samplers);
  // Anomalous unless the first free path passes the top at 50 m.
  const double p = 1 - std::exp(-0.1 * 49.0);
  const int n = s.citype.nRays;
  EXPECT_NEAR(s.results.ciweight.nanomal, n * p, 4 * std::sqrt(n * p * (1 - p)) + 1);
  std::istringstream in(anomalies.str());
  int lines = 0;
  const std::string head = " anom ray: (x1,y1,z1), (x2,y2,z2) = (";
  for (std::string line; std::getline(in, line); ++lines) {
    // Both ends on the wall plane; the segment runs straight down from 1 m.
    ASSERT_EQ(line.size(), head.size() + 6 * 10 + 4 * 2 + 4 + 1) << line;
    const double z2 = std::stod(line.substr(head.size() + 2 * 12 + 10 + 4 + 2 * 12, 10));
    EXPECT_GT(z2, 1.0);
    EXPECT_LE(z2, 50.0);
    EXPECT_EQ(line, head + "    0.0000,     0.0000,     1.0000), (    0.0000,     0.0000, " +
                        fmt_f(z2, 10, 4) + ")");
  }
  EXPECT_EQ(lines, s.results.ciweight.nanomal);
}

// The TSRB launch follows the instrument's cumulative response: half of the
// rays within 7.585 degrees of the axis, 3.25 percent beyond 14 degrees.
TEST(Raytrace, TsrbLaunchAnglesFollowTheResponse) {
  for (const test::Mode mode : test::kModes) {
    SCOPED_TRACE(test::name(mode));
    RunState s = scene();
    s.crdetect.isensor = 2;
    s.crdetect.thetaD = 0.0F;  // looking down: the launch polar angle is the off-axis angle
    s.citype.nRays = 4000;
    derive(s);
    std::ostringstream tracks;
    trace(s, nullptr, &tracks, 0, mode);
    int rays = 0;
    int inside_median = 0;
    int beyond_14 = 0;
    for (const TrackLine& t : parse_tracks(tracks.str(), rays)) {
      if (t.kind != "initial") continue;
      inside_median += t.v[8] < 7.585;
      beyond_14 += t.v[8] > 14.0;
    }
    const int n = s.citype.nRays;
    EXPECT_NEAR(inside_median, n * 0.5, 4 * std::sqrt(n * 0.25));
    EXPECT_NEAR(beyond_14, n * 0.032539, 4 * std::sqrt(n * 0.032539 * (1 - 0.032539)));
  }
}

// Tabulated phase functions: the tables are built before the first ray,
// their summaries go to the printout, and runs are reproducible.
TEST(Raytrace, TabulatedPhaseFunctionsBuildTheirTablesFirst) {
  struct Case {
    int iphase;
    const char* summary;
  };
  for (const Case& c : {Case{3, " The particle phase function of Table 3.10 is used"},
                        Case{4, " Selected Fournier-Forand CDF values"}}) {
    auto run = [&c](std::string& printout) {
      RunState s = scene();
      s.criop.b = 0.3F;
      s.citype.iphase = c.iphase;
      s.criop.n = 1.1F;
      s.criop.mu = 3.5F;
      s.citype.nRays = 2000;
      derive(s);
      std::ostringstream out;
      TraceSinks sinks;
      sinks.printout = &out;
      Samplers samplers;
      raytrace(s, sinks, samplers);
      printout = out.str();
      return s;
    };
    std::string p1;
    std::string p2;
    const RunState a = run(p1);
    const RunState b = run(p2);
    EXPECT_EQ(a.results.crweight, b.results.crweight);
    EXPECT_EQ(a.results.cnphot, b.results.cnphot);
    EXPECT_NE(p1.find(c.summary), std::string::npos) << p1;
    EXPECT_EQ(p1, p2);
    EXPECT_GT(total_weight(a), 0.0);
  }
}

TEST(Raytrace, UnknownCodesStopTheRun) {
  RunState s = scene();
  s.crdetect.isensor = 7;
  derive(s);
  try {
    trace(s);
    FAIL();
  } catch (const Stop& e) {
    EXPECT_STREQ(e.what(), " isensor =   7 is unknown\n stop in RayTrace");
  }
  s = scene();
  s.citype.iphase = 9;
  derive(s);
  try {
    trace(s);
    FAIL();
  } catch (const Stop& e) {
    EXPECT_STREQ(e.what(), " error:  iphase = 9");
  }
}

}  // namespace
}  // namespace korva
