// Local estimates: each vertex law's density is the density of what its
// sampler draws, the rough surface's kernel in the local samples is the
// tracer's own crossing, and whole runs with local estimates agree with long
// analog runs record by record; the point Sun's value is the local
// samples' density per steradian of air.
#include "trace/local_estimate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../optics/forward_surface.hpp"
#include "../support/record_agreement.hpp"
#include "app/driver.hpp"
#include "app/named_parameters.hpp"
#include "numerics/xerror.hpp"
#include "scene.hpp"
#include "setup/defaults_file.hpp"
#include "setup/settings.hpp"
#include "trace/cosine_arithmetic.hpp"
#include "trace/segment.hpp"
#include "trace/shares.hpp"
#include "trace/streams.hpp"
#include "trace/sweep.hpp"

namespace korva {
namespace {

constexpr double kPi = std::numbers::pi;

// A unit vector at cosine mu to the unit `axis` (any azimuth about it).
Vec3 at_cosine(const Vec3& axis, double mu) {
  const Vec3 helper = std::fabs(axis.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
  Vec3 e{axis.y * helper.z - axis.z * helper.y, axis.z * helper.x - axis.x * helper.z,
         axis.x * helper.y - axis.y * helper.x};
  const double len = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
  const double s = std::sqrt(std::max(0.0, 1.0 - mu * mu)) / len;
  return {mu * axis.x + s * e.x, mu * axis.y + s * e.y, mu * axis.z + s * e.z};
}

// Scattering water by the phase function iphase (Henyey-Greenstein with g;
// Fournier-Forand with n 1.1, mu 3.5), b 0.3, in the test scene; callers
// set what else their case needs and call test::derive.
RunState scattering_scene(std::int32_t iphase, float g) {
  RunState s = test::scene();
  s.citype.iphase = iphase;
  s.criop.g = g;
  s.criop.b = 0.3F;
  s.criop.n = 1.1F;
  s.criop.mu = 3.5F;
  return s;
}

// A derived run state's trace configuration, with the sinks and samplers it
// keeps pointers to.
struct PreparedTrace {
  std::ostringstream quiet;
  ErrorHandler errors{quiet};
  TraceSinks sinks;
  Samplers samplers;
  TraceConfig cfg;
  explicit PreparedTrace(RunState& s) {
    sinks.errors = &errors;
    cfg = prepare_trace(s, sinks, samplers);
  }
};

struct LawCase {
  const char* name;
  VertexLaw law;
  std::int32_t iphase = 2;
  float g = 0.9F;
  std::int32_t isensor = 1;
  float fov = 5.0F;
};

// Every law is symmetric about its axis: its draws' cosines to the axis,
// binned, against the density integrated over each bin (2 pi f dmu), and the
// density integrated over the sphere.
TEST(LocalEstimate, EachLawsDensityIntegratesToOneAndMatchesItsSampler) {
  const LawCase cases[] = {
      {"isotropic scattering", VertexLaw::kScatter, 1},
      {"Henyey-Greenstein 0.9", VertexLaw::kScatter, 2, 0.9F},
      {"Henyey-Greenstein -0.5", VertexLaw::kScatter, 2, -0.5F},
      {"Henyey-Greenstein 0", VertexLaw::kScatter, 2, 0.0F},
      {"Petzold", VertexLaw::kScatter, 3},
      {"Fournier-Forand", VertexLaw::kScatter, 4},
      {"radiance sensor", VertexLaw::kLaunch, 2, 0.9F, 1, 5.0F},
      {"TSRB sensor", VertexLaw::kLaunch, 2, 0.9F, 2, 9.0F},
      {"plane irradiance", VertexLaw::kLaunch, 2, 0.9F, 3, 90.0F},
      {"hemispherical irradiance", VertexLaw::kLaunch, 2, 0.9F, 4, 90.0F},
      {"scalar irradiance", VertexLaw::kLaunch, 2, 0.9F, 5, 180.0F},
      {"reef top", VertexLaw::kTop},
      {"reef wall", VertexLaw::kWall},
  };
  // Bins in the cosine to the axis, fine toward 1 where the peaked laws are.
  std::vector<double> edges;
  for (int k = 0; k <= 38; ++k) edges.push_back(-1.0 + k * 0.05);
  for (double e : {0.95, 0.98, 0.99, 0.995, 0.998, 0.999, 0.9995, 0.9998, 0.9999, 1.0}) {
    edges.push_back(e);
  }
  for (const LawCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunState s = scattering_scene(c.iphase, c.g);
    s.crdetect.isensor = c.isensor;
    s.crdetect.FOVhalf = c.fov;
    s.crdetect.thetaD = 120.0F;  // the axis off every frame's pole
    s.crdetect.phiD = 40.0F;
    test::derive(s);
    PreparedTrace trace(s);
    TraceSinks& sinks = trace.sinks;
    const TraceConfig& cfg = trace.cfg;
    const LocalEstimate local(cfg);
    PerRayStreams rng(7);
    rng.start_ray(1);
    CosineArithmetic arith(cfg, rng);
    arith.attach(&sinks);

    Vertex v;
    v.law = c.law;
    Vec3 axis;
    if (c.law == VertexLaw::kScatter) {
      axis = {0.48, -0.6, 0.64};
      v.in = axis;
    } else if (c.law == VertexLaw::kLaunch) {
      const double st = std::sin(static_cast<double>(cfg.thetaD));
      axis = {st * std::cos(static_cast<double>(cfg.phiD)),
              st * std::sin(static_cast<double>(cfg.phiD)),
              std::cos(static_cast<double>(cfg.thetaD))};
    } else {
      axis = c.law == VertexLaw::kTop ? Vec3{0, 0, -1} : Vec3{1, 0, 0};
    }

    // The density over each bin, by the midpoint rule in the angle to the
    // axis (smooth where the density in the cosine has a 1/sin pole).
    const auto f = [&](double psi) {
      return local.plan.density(v, at_cosine(axis, std::cos(psi))) * std::sin(psi);
    };
    std::vector<double> expect(edges.size() - 1, 0.0);
    double total = 0.0;
    for (std::size_t b = 0; b + 1 < edges.size(); ++b) {
      constexpr int kSteps = 4000;
      const double lo = std::acos(edges[b + 1]);
      const double h = (std::acos(edges[b]) - lo) / kSteps;
      for (int k = 0; k < kSteps; ++k) expect[b] += 2.0 * kPi * f(lo + (k + 0.5) * h) * h;
      total += expect[b];
    }
    EXPECT_NEAR(total, 1.0, 2e-3);

    // Steep enough to leave the water, as the planning counts it.
    const SurfaceOptics& o = cfg.surface;
    const double mu0 = o.level() ? o.cos_critical : 0.5 * o.cos_critical;
    constexpr int kDraws = 200000;
    std::vector<double> seen(expect.size(), 0.0);
    double steep = 0.0;
    int hint = 1;
    for (int n = 0; n < kDraws; ++n) {
      CosineArithmetic::Dir d{axis.x, axis.y, axis.z};
      switch (c.law) {
        case VertexLaw::kScatter:
          arith.scatter(d);
          break;
        case VertexLaw::kLaunch:
          arith.launch(d, hint);
          break;
        case VertexLaw::kTop:
          arith.lambert_top(d);
          break;
        case VertexLaw::kWall:
          arith.lambert_wall(d);
          break;
      }
      if (-d.uz >= mu0) steep += 1.0;
      const double mu = d.ux * axis.x + d.uy * axis.y + d.uz * axis.z;
      const auto bin = std::upper_bound(edges.begin(), edges.end(), mu) - edges.begin() - 1;
      seen[static_cast<std::size_t>(
          std::clamp<std::ptrdiff_t>(bin, 0, static_cast<std::ptrdiff_t>(seen.size()) - 1))] += 1.0;
    }
    double chi2 = 0.0;
    int dof = 0;
    for (std::size_t b = 0; b < seen.size(); ++b) {
      const double e = expect[b] * kDraws;
      if (e < 5.0) {
        EXPECT_LE(seen[b], e + 6.0 * std::sqrt(e) + 3.0) << "bin from " << edges[b];
        continue;
      }
      chi2 += (seen[b] - e) * (seen[b] - e) / e;
      ++dof;
    }
    ASSERT_GT(dof, 0);
    EXPECT_LT(chi2, dof + 6.0 * std::sqrt(2.0 * dof)) << dof << " bins";

    // The steep share the vertex's local work is planned by: the share of
    // the law's own draws that leave, to the planning's quadrature (about
    // 1/64); a detector's is cut by the share of the sky (seen through a
    // level sea) that its field spans.
    double cut = 1.0;
    if (c.law == VertexLaw::kLaunch && c.isensor <= 2) {
      const double half = (c.isensor == 1 ? c.fov : 25.0) * kPi / 180.0;
      cut = std::min(1.0, double{o.nwater} * o.nwater * (1.0 - std::cos(half)));
    }
    Vertex planned = v;
    planned.w = 1.0;
    planned.z = 2.0;
    local.plan.plan(planned);
    EXPECT_NEAR(planned.up, cut * steep / kDraws, 0.02 * cut);

    // The sweep of local samples, in single precision, against the law's
    // density in double and the shares' own denominator, over a pool column.
    LocalSamples::Pool pool;
    PerRayStreams pool_rng(11);
    pool_rng.start_ray(1);
    local.samples.fill(pool, pool_rng);
    planned.x = 20.0;
    planned.forced = 3.0;
    planned.kappa = 100.0;
    SweepArgs a = local.samples.sweep_args(planned);
    std::vector<float> density(pool.quads);
    std::vector<float> value(pool.quads);
    local.samples.sweep(planned, a, pool, 0, 0, pool.quads, density.data(), value.data());
    int counted = 0;
    for (std::size_t p = 0; p < pool.quads; ++p) {
      const Vec3 u{pool.ux[p], pool.uy[p], pool.uz[p]};
      const double f = pool.carry[p] > 0.0F ? local.plan.density(planned, u) : 0.0;
      const double t = pool.carry[p] > 0.0F ? local.plan.attenuation_up(planned, u) : -1.0;
      if (!(f > 0.0) || t < 0.0) {
        EXPECT_LT(value[p], 0.0F) << "place " << p;
        continue;
      }
      ++counted;
      const double expected = planned.w * t * pool.carry[p] * f /
                              balance_denominator(t, planned.forced, f, planned.kappa * pool.q[p]);
      EXPECT_NEAR(value[p], expected, 1e-4 * expected) << "place " << p;
    }
    if (c.law != VertexLaw::kLaunch || c.fov >= 90.0F) {
      EXPECT_GT(counted, 10);
    }
  }
}

// The walk's aimed directions: a law's draw, redrawn in the cone now and
// then, with the weight the aim gives it. Weighted, they must be the law's
// own distribution: the chance of the cone and the mean cosines, against
// closed forms (the Lambertian wall, Henyey-Greenstein) or the density
// integrated (Fournier-Forand, with its pole at mu = 1).
TEST(LocalEstimate, AimedDrawsWeightedAreTheLawsOwn) {
  struct AimCase {
    const char* name;
    VertexLaw law;
    std::int32_t iphase;
    Vec3 in;  // a scattering's incoming direction
  };
  const AimCase cases[] = {
      {"reef wall", VertexLaw::kWall, 2, {1, 0, 0}},
      {"Henyey-Greenstein 0.9 going down", VertexLaw::kScatter, 2, {0, 0, 1}},
      {"Henyey-Greenstein 0.9 going across", VertexLaw::kScatter, 2, {0.6, 0, 0.8}},
      {"Henyey-Greenstein 0.9 going up in the cone: not aimed",
       VertexLaw::kScatter,
       2,
       {0.6, 0, -0.8}},
      {"Fournier-Forand going down", VertexLaw::kScatter, 4, {0, 0, 1}},
  };
  constexpr double kG = 0.9;
  const double cos_cone = Aiming::kAimCos;
  for (const AimCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunState s = scattering_scene(c.iphase, static_cast<float>(kG));
    test::derive(s);
    PreparedTrace trace(s);
    TraceSinks& sinks = trace.sinks;
    TraceConfig& cfg = trace.cfg;
    cfg.estimator = Estimator::kLocal;
    const LocalEstimate local(cfg);
    PerRayStreams rng(11);
    CosineArithmetic arith(cfg, rng);
    arith.attach(&sinks);
    rng.start_ray(1);
    arith.start_ray(1);

    // What each law gives: the chance of the cone (about straight up), the
    // mean of u.x, and the mean cosine to the incoming direction.
    double cone = 0.0;
    double mean_x = 0.0;
    double mean_mu = 0.0;
    if (c.law == VertexLaw::kWall) {
      const double t = std::acos(cos_cone);  // within t of straight up, in front of the wall
      cone = (t - std::sin(t) * std::cos(t)) / kPi;
      mean_x = 2.0 / 3.0;
      mean_mu = mean_x;
    } else if (c.iphase == 2) {
      mean_mu = kG;
      mean_x = kG * c.in.x;
      if (c.in.z == 1.0) {  // the cone is where mu < -cos_cone
        cone = 1.0 - (1.0 - kG * kG) / (2.0 * kG) *
                         (1.0 / (1.0 - kG) - 1.0 / std::sqrt(1.0 + kG * kG + 2.0 * kG * cos_cone));
      }
    } else {
      Vertex v;
      v.law = c.law;
      v.in = c.in;
      constexpr int kSteps = 200000;
      const double h = kPi / kSteps;
      for (int k = 0; k < kSteps; ++k) {
        const double psi = (k + 0.5) * h;
        const Vec3 u = at_cosine(c.in, std::cos(psi));  // u.z depends on psi alone
        const double p = 2.0 * kPi * local.plan.density(v, u) * std::sin(psi) * h;
        mean_mu += p * std::cos(psi);
        if (-u.z > cos_cone) cone += p;
      }
      mean_x = mean_mu * c.in.x;
    }

    constexpr int kDraws = 400000;
    double sums[3] = {0, 0, 0};
    double squares[3] = {0, 0, 0};
    int aimed = 0;
    // As the walk takes them: the vertex, then the aim. The vertex lies far
    // below the surface, where it takes no local samples or forced flights.
    Tally tally;
    const auto vertex = [&](const CosineArithmetic::Dir& in) {
      arith.at_vertex(c.law, in, 1.0e7, 0.0, 1.0e4, 1.0F, tally);
    };
    for (int n = 0; n < kDraws; ++n) {
      CosineArithmetic::Dir d{c.in.x, c.in.y, c.in.z};
      if (c.law == VertexLaw::kWall) {
        arith.lambert_wall(d);
        vertex(d);
      } else {
        vertex(d);
        arith.scatter(d);
      }
      const CosineArithmetic::Dir drawn = d;
      float w = 1.0F;
      arith.aim(c.law, d, w);
      if (d.ux != drawn.ux || d.uy != drawn.uy || d.uz != drawn.uz) ++aimed;
      const double mu = d.ux * c.in.x + d.uy * c.in.y + d.uz * c.in.z;
      const double x[3] = {-d.uz > cos_cone ? w : 0.0, w * d.ux, w * mu};
      for (int k = 0; k < 3; ++k) {
        sums[k] += x[k];
        squares[k] += x[k] * x[k];
      }
    }
    const double expected[3] = {cone, mean_x, mean_mu};
    const char* what[3] = {"chance of the cone", "mean u.x", "mean cosine"};
    for (int k = 0; k < 3; ++k) {
      if (k == 0 && cone == 0.0) continue;  // no closed form for this case
      const double mean = sums[k] / kDraws;
      const double se = std::sqrt((squares[k] / kDraws - mean * mean) / kDraws);
      EXPECT_NEAR(mean, expected[k], 5.0 * se + 1e-9) << what[k];
    }
    // About the aim's share of the draws are the cone's.
    const double share = local.aiming.share(c.law, c.in.z);
    EXPECT_EQ(share > 0.0, c.in.z > -cos_cone);
    EXPECT_NEAR(aimed, share * kDraws, 5.0 * std::sqrt(share * (1.0 - share) * kDraws));
  }
}

// Isotropic scattering under a rough sea, the wind turned off the axes.
RunState isotropic_under_wind(float windspeed) {
  RunState s = test::scene();
  s.citype.iphase = 1;
  s.criop.b = 0.3F;
  s.crsurf.windspeed = windspeed;
  s.crsurf.winddir = 30.0F;
  test::derive(s);
  return s;
}

// A scattering of full weight at depth z [m] far from the reef, with kappa
// local samples on the mean.
Vertex scattering_below_the_surface(double z, double kappa) {
  Vertex v;
  v.law = VertexLaw::kScatter;
  v.in = {0.0, 0.0, 1.0};
  v.x = 1.0e7;
  v.z = z;
  v.w = 1.0;
  v.kappa = kappa;
  return v;
}

// The local samples' and the forced flights' surface kernels against the
// tracer's own crossings, on a rough sea with the wind turned: rays leaving a
// vertex just below the surface in all directions (isotropic scattering).
// With many local samples the analog share of a crossing vanishes and the
// local estimates alone make up the weight that leaves through each quad at
// the first facet; a forced flight alone (no local samples, no other flight)
// makes it up from directions drawn as the tracer's are; the tracer gives the
// same, counted crossing by crossing.
TEST(LocalEstimate, RoughSurfaceKernelMatchesTheTracersCrossings) {
  RunState s = isotropic_under_wind(10.0F);
  Samplers samplers;
  const TraceConfig cfg = prepare_trace(s, TraceSinks{}, samplers);
  const SurfaceOptics& o = cfg.surface;
  const LocalEstimate local(cfg);

  // The tracer: the first facet's escaping part, by quad.
  QuadArray<double> sum;
  QuadArray<double> sum2;
  sum.fill(0.0);
  sum2.fill(0.0);
  constexpr int kCrossings = 400000;
  PerRayStreams rng(3);
  for (int n = 0; n < kCrossings; ++n) {
    rng.start_ray(n + 1);
    const double mu = 1.0 - 2.0 * rng.uniform();
    if (mu >= 0.0) continue;  // going down: it never meets the surface
    const double phi = 2.0 * kPi * rng.uniform();
    const double st = std::sqrt(1.0 - mu * mu);
    Vec3 u{st * std::cos(phi), st * std::sin(phi), mu};
    float w = 1.0F;
    Tally ignored;
    cross_surface(
        o, rng, u, w, ignored, [](const Crossing<Vec3>&) {},
        [&](const Vec3&, double, double cos_a, QuadIndex q) {
          const double sin_w = std::sqrt(1.0 - cos_a * cos_a) / o.nwater;
          const double t = 1.0 - fresnel_cosines(std::sqrt(1.0 - sin_w * sin_w), cos_a, o.nwater);
          sum(q.i, q.j) += t;
          sum2(q.i, q.j) += t * t;
          return 0.0;
        });
  }

  // The local samples: a pool and many picks per call, calls independent.
  constexpr int kCalls = 200;
  QuadArray<double> lsum;
  QuadArray<double> lsum2;
  lsum.fill(0.0);
  lsum2.fill(0.0);
  Vertex v = scattering_below_the_surface(1e-9, 3000.0);
  PerRayStreams pool_rng(4);
  PerRayStreams picks(5);
  LocalSamples::Pool pool;
  for (int call = 0; call < kCalls; ++call) {
    pool_rng.start_ray(call);
    picks.start_ray(call);
    local.samples.fill(pool, pool_rng);
    Tally t;
    local.samples.score(v, pool, picks, t);
    for_each_quad(s.cigrid, [&](int i, int j) {
      lsum(i, j) += t.wsum(i, j);
      lsum2(i, j) += t.wsum(i, j) * t.wsum(i, j);
    });
  }

  // Forced flights, one a direction, directions drawn as the tracer's.
  QuadArray<double> fsum;
  QuadArray<double> fsum2;
  fsum.fill(0.0);
  fsum2.fill(0.0);
  v.kappa = 0.0;
  v.forced = 0.0;
  PerRayStreams forced_rng(6);
  for (int n = 0; n < kCrossings; ++n) {
    forced_rng.start_ray(n + 1);
    const double mu = 1.0 - 2.0 * forced_rng.uniform();
    const double phi = 2.0 * kPi * forced_rng.uniform();
    const double st = std::sqrt(1.0 - mu * mu);
    Tally t;
    local.forced.force(v, Vec3{st * std::cos(phi), st * std::sin(phi), mu}, forced_rng, t);
    for_each_quad(s.cigrid, [&](int i, int j) {
      fsum(i, j) += t.wsum(i, j);
      fsum2(i, j) += t.wsum(i, j) * t.wsum(i, j);
    });
  }

  const auto mean_se = [](double total, double total2, int n) {
    const double m = total / n;
    return std::pair{m, std::sqrt(std::max(0.0, total2 / n - m * m) / n)};
  };
  double worst_local = 0.0;
  double worst_forced = 0.0;
  double tracer_total = 0.0;
  double local_total = 0.0;
  double forced_total = 0.0;
  for_each_quad(s.cigrid, [&](int i, int j) {
    const auto [a, a_se] = mean_se(sum(i, j), sum2(i, j), kCrossings);
    const auto [l, l_se] = mean_se(lsum(i, j), lsum2(i, j), kCalls);
    const auto [f, f_se] = mean_se(fsum(i, j), fsum2(i, j), kCrossings);
    tracer_total += a;
    local_total += l;
    forced_total += f;
    // A quad's crossings are rare events, whose variance grows with their
    // mean: where the tracer found fewer than expected, its own spread
    // understates the error, so it is scaled to the mean it is tested
    // against.
    const auto tracer_se = [](double mean, double se, double expected) {
      return mean > 0.0 ? se * std::sqrt(std::max(1.0, expected / mean)) : se;
    };
    if (const double se = std::hypot(tracer_se(a, a_se, l), l_se); se > 0.0) {
      worst_local = std::max(worst_local, std::fabs(a - l) / se);
    }
    if (const double se = std::hypot(tracer_se(a, a_se, f), f_se); se > 0.0) {
      worst_forced = std::max(worst_forced, std::fabs(a - f) / se);
    }
  });
  EXPECT_LT(worst_local, 4.5);
  EXPECT_LT(worst_forced, 4.5);
  // Half the rays go up; about a third of those leave at the first facet.
  EXPECT_GT(tracer_total, 0.1);
  EXPECT_NEAR(local_total, tracer_total, 0.01 * tracer_total);
  EXPECT_NEAR(forced_total, tracer_total, 0.01 * tracer_total);
}

// The ray's own crossing and a forced flight along the same direction split
// a point as their densities say: the crossing's share is T = exp(-c z / mu),
// its flight's chance of reaching the surface, times a forced flight's. A
// forced flight's tally over that of a vertex with no other way (whose
// forced flight alone has the share 1 / T) is just that. For vertices with
// many local samples, with a rare run's few, with none, and with forced
// flights or without.
TEST(LocalEstimate, TheCrossingsShareIsTTimesAForcedFlights) {
  RunState s = isotropic_under_wind(0.0F);  // a level sea: one facet, nothing drawn
  Samplers samplers;
  const TraceConfig cfg = prepare_trace(s, TraceSinks{}, samplers);
  const SurfaceOptics& o = cfg.surface;
  ASSERT_TRUE(o.level());
  const LocalEstimate local(cfg);
  struct Case {
    double z, kappa, forced;
  };
  const Case cases[] = {{0.5, 300.0, 3.0}, {2.0, 40.0, 0.5}, {4.0, 0.01, 0.0},
                        {1.0, 5.0, 2.0},   {3.0, 0.0, 1.0},  {0.2, 70.0, 0.0}};
  for (const Case& c : cases) {
    for (const double mu : {0.95, 0.8, 0.7}) {
      SCOPED_TRACE(testing::Message() << "z " << c.z << " kappa " << c.kappa << " forced "
                                      << c.forced << " mu " << mu);
      const Vec3 u = at_cosine(Vec3{0.0, 0.0, -1.0}, mu);
      Vertex v = scattering_below_the_surface(c.z, c.kappa);
      v.forced = c.forced;
      Vertex alone = v;
      alone.kappa = 0.0;
      alone.forced = 0.0;
      PerRayStreams rng(9);
      rng.start_ray(1);
      Tally shared;
      Tally whole;
      local.forced.force(v, u, rng, shared);
      local.forced.force(alone, u, rng, whole);
      const double n = o.nwater;
      const double cos_t = std::sqrt(1.0 - n * n * (1.0 - mu * mu));
      const Vec3 t{n * u.x, n * u.y, -cos_t};  // refracted through the level surface
      const QuadIndex q = sky_quad(o, t.x, t.y, t.z);
      ASSERT_GT(whole.wsum(q.i, q.j), 0.0);
      const double t_times_forced = shared.wsum(q.i, q.j) / whole.wsum(q.i, q.j);
      EXPECT_LT(t_times_forced, 1.0);
      EXPECT_NEAR(local.shares.analog_share(v, u, 1.0, cos_t, q), t_times_forced,
                  1e-9 * t_times_forced);
    }
  }
}

// Deviates given in turn, for draws whose outcome a check must choose.
struct Scripted {
  double u = 0.5;        // every uniform deviate
  float g1 = 0, g2 = 0;  // the normal deviates, alternately
  bool second = false;
  double uniform() const { return u; }
  float surface_normal() {
    second = !second;
    return second ? g1 : g2;
  }
};

// The point Sun's value is the density per steradian of air of which a quad's
// local samples are the quad's integral: for the same sky direction and facet
// both give the same water direction and value x q x Omega_quad x N_quads =
// carry. Checked where the facet's tilt sends the water ray steep enough
// that the other waves' masking of it (Lambda) is far above single-precision
// rounding: a grazing Sun at a high wind.
TEST(LocalEstimate, PointSunValueIsTheQuadSamplesDensityPerSteradianOfAir) {
  RunState s = isotropic_under_wind(20.0F);
  Samplers samplers;
  TraceConfig cfg = prepare_trace(s, TraceSinks{}, samplers);
  const SurfaceOptics& o = cfg.surface;
  const int bands = s.cigrid.ntheta;
  int quads = 0;
  for_each_quad(s.cigrid, [&](int, int) { ++quads; });

  double most_lambda = 0.0;
  int checked = 0;
  for (const int band : {bands, bands - 1}) {
    for (const int sector : {2, 9, 17}) {
      // The sky direction that a quad sample draws for deviates of 1/2.
      const double mu_lo = o.cos_band[band];
      const double dmu = o.cos_band[band - 1] - mu_lo;
      const auto phi_lo = static_cast<double>(o.bounds->phibnd(sector - 1));
      const double dphi = static_cast<double>(o.bounds->phibnd(sector)) - phi_lo;
      const double mu_a = mu_lo + 0.5 * dmu;
      const double phi = phi_lo + 0.5 * dphi;
      const double sin_a = std::sqrt(1.0 - mu_a * mu_a);
      cfg.point_suns = {Vec3{sin_a * std::cos(phi), sin_a * std::sin(phi), -mu_a}};
      const LocalEstimate local(cfg);
      for (const auto& [g1, g2] : {std::pair{2.0F, 0.0F}, std::pair{-2.0F, 1.0F},
                                   std::pair{0.5F, -2.5F}, std::pair{1.5F, 1.5F}}) {
        Scripted source{0.5, g1, g2};
        std::vector<PointSun::SunSample> suns;
        local.sun.fill(suns, source);
        LocalSamples::Pool pool;
        source.second = false;
        local.samples.fill(pool, source);
        // The quad's first sample: the quads run in the grid's order.
        std::size_t ordinal = 0;
        std::size_t index = 0;
        for_each_quad(s.cigrid, [&](int i, int j) {
          if (i == band && j == sector) index = ordinal;
          ++ordinal;
        });
        const LocalSamples::Sample sample = local.samples.pool_sample(pool, 0, index);
        const LocalSamples::Sample* quad = &sample;
        const PointSun::SunSample& sun = suns.front();
        if (!(quad->carry > 0.0F)) {
          EXPECT_EQ(sun.value, 0.0F);  // the facet passes nothing toward this Sun either
          continue;
        }
        ++checked;
        EXPECT_NEAR(sun.ux, quad->ux, 1e-6);
        EXPECT_NEAR(sun.uy, quad->uy, 1e-6);
        EXPECT_NEAR(sun.uz, quad->uz, 1e-6);
        const double omega = dmu * dphi;
        EXPECT_NEAR(double{sun.value} * quad->q * omega * quads / quad->carry, 1.0, 2e-6)
            << "band " << band << " sector " << sector << " deviates " << g1 << ", " << g2;
        most_lambda = std::max(most_lambda, smith_lambda(o, quad->ux, quad->uy, -quad->uz));
      }
    }
  }
  EXPECT_GE(checked, 12);
  EXPECT_GT(most_lambda, 1e-3);  // the masking term is seen, not lost in rounding
}

// The point Sun's pool (facet samples and beams through the waves) against
// the independent forward model of the surface: at a launch just below the
// surface of a cosine collector looking up, the pool's estimate of the
// light entering the water, n^2 / mu_a times the mean of value x mu_u (the
// collector's density mu_u / pi, and the pi of the Sun's irradiance), is the
// Sun beam's transmittance. A level sea gives the Fresnel transmittance
// exactly; on a rough sea, low Suns need the beams (light through more than
// one facet: 2 to 5 % at 80 to 85 degrees).
TEST(LocalEstimate, PointSunPoolCarriesEveryPathThroughTheWaves) {
  constexpr double kDeg = std::numbers::pi / 180.0;
  constexpr int kUnits = 400;
  constexpr int kBeams = 20000;
  for (const float wind : {0.0F, 5.0F, 10.0F, 15.0F}) {
    RunState s = isotropic_under_wind(wind);
    s.crsurf.winddir = 0.0F;
    test::derive(s);
    Samplers samplers;
    TraceConfig cfg = prepare_trace(s, TraceSinks{}, samplers);
    const std::vector<std::pair<double, double>> suns = {{40, 0},  {60, 0}, {70, 90}, {80, 0},
                                                         {80, 90}, {85, 0}, {85, 90}};
    for (const auto& [zenith, azimuth] : suns) {
      const double t = zenith * kDeg, p = azimuth * kDeg;
      cfg.point_suns.push_back(
          {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), -std::cos(t)});
    }
    const LocalEstimate local(cfg);
    const double n2 = static_cast<double>(s.crnreal.nwater) * s.crnreal.nwater;
    const std::size_t facets = static_cast<std::size_t>(local.sun.sun_facets());
    const std::size_t beams = static_cast<std::size_t>(local.sun.sun_beams());
    std::vector<double> sum(suns.size()), sum2(suns.size());
    PerRayStreams source(17);
    std::vector<PointSun::SunSample> pool;
    for (int unit = 0; unit < kUnits; ++unit) {
      source.start_ray(unit);
      local.sun.fill(pool, source);
      local.sun.fill_beams(pool, source);
      for (std::size_t k = 0; k < suns.size(); ++k) {
        const auto mean_of = [&](std::size_t from, std::size_t count) {
          double m = 0.0;
          for (std::size_t i = from; i < from + count; ++i) m += pool[i].value * -pool[i].uz;
          return count > 0 ? m / static_cast<double>(count) : 0.0;
        };
        const double mu_a = -cfg.point_suns[k].z;
        const double x =
            n2 / mu_a *
            (mean_of(k * facets, facets) + mean_of(suns.size() * facets + k * beams, beams));
        sum[k] += x;
        sum2[k] += x * x;
      }
    }
    test::ForwardSurface forward(wind, 99);
    for (std::size_t k = 0; k < suns.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "wind " << wind << " m/s, Sun at " << suns[k].first << ", "
                                      << suns[k].second);
      const double mean = sum[k] / kUnits;
      const double se = std::sqrt(std::max(sum2[k] / kUnits - mean * mean, 0.0) / kUnits);
      const Vec3& a = cfg.point_suns[k];
      if (wind == 0.0F) {
        EXPECT_NEAR(mean, 1.0 - test::fresnel(std::acos(-a.z), 1.0 / s.crnreal.nwater), 1e-6);
        continue;
      }
      double f = 0.0, f2 = 0.0;
      for (int b = 0; b < kBeams; ++b) {
        const double x = forward.beam({-a.x, -a.y, -a.z}).water;
        f += x;
        f2 += x * x;
      }
      const double f_mean = f / kBeams;
      const double f_se = std::sqrt(std::max(f2 / kBeams - f_mean * f_mean, 0.0) / kBeams);
      EXPECT_NEAR(mean, f_mean, 4 * std::hypot(se, f_se))
          << "pool " << mean << " +- " << se << ", forward " << f_mean << " +- " << f_se;
    }
  }
}

// A vertex's point-Sun estimate draws one facet sample and, with the
// probability 1 / kSunBeamEvery, one beam through the waves for all Suns: its
// mean over many vertices is the pool's mean of each, weighted by the
// vertex's density (a launch just below the surface, far from the reef).
TEST(LocalEstimate, AVertexsPointSunIsThePoolsMeanOfFacetsAndBeams) {
  RunState s = isotropic_under_wind(15.0F);
  s.crdetect.isensor = 3;  // a cosine collector looking up
  s.crdetect.thetaD = 180.0F;
  s.crdetect.FOVhalf = 90.0F;
  test::derive(s);
  Samplers samplers;
  TraceConfig cfg = prepare_trace(s, TraceSinks{}, samplers);
  for (const double zenith : {60.0, 85.0}) {
    const double t = zenith * std::numbers::pi / 180.0;
    cfg.point_suns.push_back({std::sin(t), 0.0, -std::cos(t)});
  }
  const LocalEstimate local(cfg);
  PerRayStreams source(23);
  source.start_ray(1);
  std::vector<PointSun::SunSample> pool;
  local.sun.fill(pool, source);
  local.sun.fill_beams(pool, source);
  Vertex v;
  v.law = VertexLaw::kLaunch;
  v.in = {0.0, 0.0, -1.0};
  v.x = 1.0e7;
  v.z = 1.0e-9;
  v.w = 1.0;
  const std::size_t suns = cfg.point_suns.size();
  const auto facets = static_cast<std::size_t>(local.sun.sun_facets());
  const auto beams = static_cast<std::size_t>(local.sun.sun_beams());
  ASSERT_GT(beams, 0U);
  for (std::size_t k = 0; k < suns; ++k) {
    const auto mean_of = [&](std::size_t from, std::size_t count) {
      double m = 0.0;
      for (std::size_t i = from; i < from + count; ++i) {
        const Vec3 u{pool[i].ux, pool[i].uy, pool[i].uz};
        if (pool[i].value > 0.0F) m += pool[i].value * local.plan.density(v, u);
      }
      return m / static_cast<double>(count);
    };
    const double facet_part = mean_of(k * facets, facets);
    const double beam_part = mean_of(suns * facets + k * beams, beams);
    SCOPED_TRACE(testing::Message()
                 << "Sun " << k << ": facets " << facet_part << ", beams " << beam_part);
    EXPECT_GT(beam_part, 0.0);
    constexpr int kVertices = 200000;
    PerRayStreams picks(29);
    double sum = 0.0, sum2 = 0.0;
    for (int n = 0; n < kVertices; ++n) {
      picks.start_ray(n);
      std::vector<double> out(suns, 0.0);
      local.sun.score(v, pool, picks, out);
      sum += out[k];
      sum2 += out[k] * out[k];
    }
    const double mean = sum / kVertices;
    const double se = std::sqrt((sum2 / kVertices - mean * mean) / kVertices);
    EXPECT_NEAR(mean, facet_part + beam_part, 4 * se + 1e-9 * mean);
  }
  // The launch's values worked out once a unit give every ray's sums to the bit.
  std::vector<double> launch;
  local.sun.launch_values(v, pool, launch);
  // Enough vertices that every facet and every beam is picked.
  for (int n = 0; n < 20000; ++n) {
    PerRayStreams one(31), other(31);
    one.start_ray(n);
    other.start_ray(n);
    std::vector<double> direct(suns, 0.0), cached(suns, 0.0);
    local.sun.score(v, pool, one, direct);
    local.sun.score(v, pool, other, cached, &launch);
    ASSERT_EQ(direct, cached) << "vertex " << n;
  }
}

// How many local samples a vertex takes: floor(kappa + U), each quad at most
// once while kappa is below the quad count, so that an irradiance (the sum
// over all quads) does not carry the chance of a vertex sampling every quad
// or none; below the shortest run, that run with the probability
// kappa / run. Every sample of a level sea, isotropic scattering far from
// the reef and just below the surface counts, so the tallies' counts are
// the samples taken.
TEST(LocalEstimate, AVertexTakesFloorKappaPlusUSamplesEachQuadOnce) {
  RunState s = isotropic_under_wind(0.0F);
  Samplers samplers;
  const TraceConfig cfg = prepare_trace(s, TraceSinks{}, samplers);
  const LocalEstimate local(cfg);
  int quads = 0;
  for_each_quad(s.cigrid, [&](int, int) { ++quads; });
  LocalSamples::Pool pool;
  PerRayStreams pool_rng(7);
  pool_rng.start_ray(1);
  local.samples.fill(pool, pool_rng);
  PerRayStreams picks(8);
  for (const double kappa : {100.4, 150.0, 10.0}) {
    SCOPED_TRACE(kappa);
    const Vertex v = scattering_below_the_surface(1e-6, kappa);
    constexpr int kCalls = 400;
    int runs = 0;
    for (int call = 0; call < kCalls; ++call) {
      picks.start_ray(call + 1);
      Tally t;
      local.samples.score(v, pool, picks, t);
      std::int64_t total = 0;
      std::int64_t most = 0;
      for_each_quad(s.cigrid, [&](int i, int j) {
        total += t.nsum(i, j);
        most = std::max(most, t.nsum(i, j));
      });
      EXPECT_LE(most, 1);
      if (kappa >= LocalPlan::kShortestRun) {
        EXPECT_GE(total, static_cast<std::int64_t>(kappa));
        EXPECT_LE(total, static_cast<std::int64_t>(kappa) + 1);
      } else {
        EXPECT_TRUE(total == 0 || total == static_cast<std::int64_t>(LocalPlan::kShortestRun));
        runs += total > 0 ? 1 : 0;
      }
    }
    if (kappa < LocalPlan::kShortestRun) {
      // Binomial: 400 calls at p = kappa / run, within 4.5 standard deviations.
      const double p = kappa / LocalPlan::kShortestRun;
      EXPECT_NEAR(runs, kCalls * p, 4.5 * std::sqrt(kCalls * p * (1.0 - p)));
    }
  }
  EXPECT_GT(quads, 200);  // kappa 150 is below the quad count: one sample a quad at most
}

// A pool column of n samples toward the surface, spread over the sky, every
// 17th empty, drawn from the stream `seed`.
struct Column {
  std::vector<float> ux, uy, uz, carry, q, per_depth;
  SweepArgs args() const {
    SweepArgs a;
    a.ux = ux.data();
    a.uy = uy.data();
    a.uz = uz.data();
    a.carry = carry.data();
    a.q = q.data();
    a.per_depth = per_depth.data();
    a.n = ux.size();
    return a;
  }
};
Column upward_column(std::size_t n, std::uint64_t seed) {
  Column c;
  for (std::vector<float>* part : {&c.ux, &c.uy, &c.uz, &c.carry, &c.q, &c.per_depth}) {
    part->assign(n, 0.0F);
  }
  PerRayStreams rng(seed);
  rng.start_ray(1);
  for (std::size_t k = 0; k < n; ++k) {
    const double mu = 0.02 + 0.98 * rng.uniform();
    const double phi = 2.0 * kPi * rng.uniform();
    const double st = std::sqrt(1.0 - mu * mu);
    c.ux[k] = static_cast<float>(st * std::cos(phi));
    c.uy[k] = static_cast<float>(st * std::sin(phi));
    c.uz[k] = static_cast<float>(-mu);
    c.carry[k] = k % 17 == 5 ? 0.0F : static_cast<float>(rng.uniform());
    c.q[k] = static_cast<float>(0.01 * rng.uniform());
    c.per_depth[k] = c.carry[k] > 0.0F ? 1.0F / -c.uz[k] : 0.0F;
  }
  return c;
}

// A sweep's values, worked in single precision several quads at a time,
// against each sample's value in double precision from the closed forms: the
// law's density, exp(-c z / mu) to the surface, the tracer's own segment
// geometry for the reef's shadow, and the share f / ((T + m) f + kappa q)
// with T that attenuation.
// Vertices in open water beside the wall (many paths blocked), at the wall,
// on the reef top and over it, for each law a sweep evaluates itself and
// for a density given sample by sample.
TEST(LocalEstimate, SweepValuesMatchTheSampleBySampleFormula) {
  TraceConfig geometry;
  geometry.ztop = 3.0;
  geometry.z2deep = 30.0;
  constexpr double kG = 0.8;
  constexpr double kAtt = 0.4;
  // Sample directions: up, spread over the sky, as the pool holds them.
  constexpr std::size_t kN = 203;  // not a multiple of the vector width
  const Column column = upward_column(kN, 11);
  const std::vector<float>& ux = column.ux;
  const std::vector<float>& uy = column.uy;
  const std::vector<float>& uz = column.uz;
  const std::vector<float>& carry = column.carry;
  const std::vector<float>& q = column.q;
  std::vector<float> given(kN);
  struct Case {
    const char* name;
    SweepArgs::Law law;
    double x, z;
    Vec3 in;
  };
  const Vec3 in = at_cosine(Vec3{0.6, 0.0, -0.8}, 1.0);
  const Case cases[] = {
      {"Henyey-Greenstein beside the wall", SweepArgs::Law::kHenyeyGreenstein, 0.7, 5.0, in},
      {"Henyey-Greenstein over the reef top", SweepArgs::Law::kHenyeyGreenstein, -2.0, 2.0, in},
      {"isotropic far out", SweepArgs::Law::kUniform, 50.0, 8.0, in},
      {"the wall", SweepArgs::Law::kWall, 0.0, 6.0, in},
      {"the reef top", SweepArgs::Law::kTop, -1.5, 3.0, in},
      {"a given density beside the wall", SweepArgs::Law::kGiven, 1.2, 4.0, in},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto density = [&](const Vec3& u) {
      const double mu = c.in.x * u.x + c.in.y * u.y + c.in.z * u.z;
      switch (c.law) {
        case SweepArgs::Law::kHenyeyGreenstein:
          return (1.0 - kG * kG) / (4.0 * kPi * std::pow(1.0 + kG * kG - 2.0 * kG * mu, 1.5));
        case SweepArgs::Law::kUniform:
          return 1.0 / (4.0 * kPi);
        case SweepArgs::Law::kWall:
          return u.x > 0.0 ? u.x / kPi : 0.0;
        case SweepArgs::Law::kTop:
          return -u.z / kPi;
        case SweepArgs::Law::kGiven:
          return 0.3 + 0.2 * mu;
      }
      return 0.0;
    };
    SweepArgs a = column.args();
    for (std::size_t k = 0; k < kN; ++k) {
      given[k] = static_cast<float>(density(Vec3{ux[k], uy[k], uz[k]}));
    }
    a.density = given.data();
    a.law = c.law;
    a.ix = static_cast<float>(c.in.x);
    a.iy = static_cast<float>(c.in.y);
    a.iz = static_cast<float>(c.in.z);
    a.hg_scale = static_cast<float>((1.0 - kG * kG) / (4.0 * kPi));
    a.hg_g2 = static_cast<float>(2.0 * kG);
    a.hg_1 = static_cast<float>((1.0 + kG * kG) / (2.0 * kG));
    a.uniform = static_cast<float>(1.0 / (4.0 * kPi));
    a.x = static_cast<float>(c.x);
    a.z = static_cast<float>(c.z);
    a.ztop = static_cast<float>(geometry.ztop);
    a.att = static_cast<float>(kAtt);
    a.w = 0.3F;
    a.forced = 0.5F;
    a.kappa = 40.0F;
    std::vector<float> value(kN);
    sweep_values(a, value.data());
    int counted = 0;
    int blocked = 0;
    for (std::size_t k = 0; k < kN; ++k) {
      const Vec3 u{ux[k], uy[k], uz[k]};
      const double f = density(u);
      const double path = c.z / -u.z;
      double yw = 0.0;
      double zw = 0.0;
      const Segment reach =
          classify_segment(geometry, c.x, 0.0, c.z, c.x + path * u.x, path * u.y, 0.0, yw, zw);
      const bool open = reach == Segment::kSurface || reach == Segment::kContinue;
      if (!(carry[k] > 0.0F) || !(f > 0.0) || !open) {
        EXPECT_LT(value[k], 0.0F) << "sample " << k;
        blocked += open ? 0 : 1;
        continue;
      }
      ++counted;
      const double t = std::exp(-kAtt * path);
      const double expected = 0.3 * t * carry[k] * f / ((t + 0.5) * f + 40.0 * q[k]);
      // Single precision: 2e-5 relative, and nothing below its range.
      EXPECT_NEAR(value[k], expected, 2e-5 * expected + 1e-36) << "sample " << k;
    }
    EXPECT_GT(counted, 30);
    if (c.x > 0.0 && c.x < 2.0) {
      EXPECT_GT(blocked, 10);  // the wall shades this vertex
    }
  }
}

// The sweep's single-precision value is the double-precision value of the
// shares' own denominator (the one the crossings and forced flights use) to
// single-precision rounding, over weights, attenuations and counts where each
// of its terms leads in turn.
TEST(LocalEstimate, SweepValuesAreTheSharedDenominatorInDouble) {
  constexpr std::size_t kN = 37;  // not a multiple of the vector width
  const Column column = upward_column(kN, 23);
  struct Case {
    float att, forced, kappa;
  };
  // The crossing's chance, the forced flights and the local samples leading.
  const Case cases[] = {{0.01F, 0.0F, 0.1F}, {0.2F, 60.0F, 1.0F}, {0.5F, 0.5F, 4000.0F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "att " << c.att << " forced " << c.forced << " kappa " << c.kappa);
    SweepArgs a = column.args();
    a.law = SweepArgs::Law::kUniform;
    a.uniform = static_cast<float>(1.0 / (4.0 * kPi));
    a.x = 100.0F;  // far from the wall: nothing blocked
    a.z = 4.0F;
    a.ztop = 3.0F;
    a.att = c.att;
    a.w = 0.7F;
    a.forced = c.forced;
    a.kappa = c.kappa;
    std::vector<float> value(kN);
    sweep_values(a, value.data());
    int counted = 0;
    for (std::size_t k = 0; k < kN; ++k) {
      const float carry = column.carry[k];
      if (!(carry > 0.0F)) {
        EXPECT_LT(value[k], 0.0F) << "sample " << k;  // an empty sample counts nothing
        continue;
      }
      ++counted;
      const double f = a.uniform;
      const double t = std::exp(-double{a.att} * a.z * column.per_depth[k]);
      const double expected =
          double{a.w} * t * carry * f /
          balance_denominator(t, double{a.forced}, f, double{a.kappa} * column.q[k]);
      EXPECT_NEAR(value[k], expected, 2e-5 * expected) << "sample " << k;
    }
    EXPECT_GT(counted, 30);
  }
}

// Whole runs: local estimates against a long analog run, record by record
// over the 201 Sun geometries, for scenes that take each part of the
// estimator in turn.
struct RunCase {
  const char* name;
  std::vector<Setting> settings;
};

RunRecord run(const std::vector<Setting>& settings, Estimator estimator, std::int64_t rays) {
  return test::run_scene(
      std::filesystem::path(KORVA_SOURCE_DIR) / "examples" / "wall" / "defaults_wall.txt", settings,
      rays, true, estimator, 2);
}

TEST(LocalEstimate, AgreesWithALongAnalogRunRecordByRecord) {
  const RunCase cases[] = {
      {"the example (radiance sensor at the wall, rough sea)", {}},
      {"plane irradiance, Petzold, rough sea",
       {{"isensor", "3"}, {"thetaD", "180"}, {"iphase", "3"}, {"windspeed", "10"}}},
      {"scalar irradiance, Fournier-Forand, reflecting wall",
       {{"isensor", "5"},
        {"iphase", "4"},
        {"n", "1.1"},
        {"mu", "3.5"},
        {"Rwall", "0.6"},
        {"xD", "0.5"}}},
      {"TSRB sensor looking up, level sea",
       {{"isensor", "2"}, {"thetaD", "180"}, {"windspeed", "0"}}},
      {"hemispherical irradiance, isotropic water (g 0)",
       {{"isensor", "4"}, {"thetaD", "180"}, {"g", "0"}}},
      {"plane irradiance deep beside a high reef: the Sun often hidden",
       {{"isensor", "3"},
        {"thetaD", "180"},
        {"xD", "0.5"},
        {"zD", "8"},
        {"ztop", "1"},
        {"windspeed", "0"}}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The analog run is long: a record whose quad a few hundred rays reach
    // has a skewed sum whose spread a short run understates.
    const RunRecord analog = run(c.settings, Estimator::kAnalog, 1200000);
    const RunRecord local = run(c.settings, Estimator::kLocal, 160000);
    test::expect_agreement(analog, local, 0.4, 1.6);
  }
}

}  // namespace
}  // namespace korva
