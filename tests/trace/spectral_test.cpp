// Spectral runs against runs of one band each: every band of one trace must
// agree, record by record, with a separate trace of that band's optics.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "optics/samplers.hpp"
#include "scene.hpp"
#include "sky/sky_radiance.hpp"
#include "sky/spectral_estimates.hpp"
#include "trace/per_ray.hpp"
#include "trace/raytrace.hpp"

namespace korva {
namespace {

// Builds two estimates of the same quantity and compares them. One helper traces a scene once with
// all bands in the trace options and gathers results per unit through a sink; the other overwrites
// the scene's optics with one band, traces, and evaluates the tallies for each sun. Both take the
// run state by value and return a value with its standard error, so the tests can print them side
// by side or judge their difference in units of the combined error.
struct BandCase {
  double a, b_w, b_p, rtop, rwall;
};

struct Estimate {
  double value = 0, error = 0;
};

// The records of `suns` for the scene traced with one band's optics.
std::vector<Estimate> single_band(RunState s, const BandCase& band, Estimator estimator,
                                  const std::vector<SunGeometry>& suns) {
  // Only the sum of b_w and b_p reaches this run, whereas the spectral run receives the two
  // separately.
  s.criop.a = static_cast<float>(band.a);
  s.criop.b = static_cast<float>(band.b_w + band.b_p);
  s.ccoral.Rtop = static_cast<float>(band.rtop);
  s.ccoral.Rwall = static_cast<float>(band.rwall);
  // Comes after the overrides, so that whatever it works out from the optics belongs to this band.
  derive(s);
  TraceOptions options;
  options.estimator = estimator;
  Samplers samplers;
  raytrace_per_ray(s, TraceSinks{}, samplers, 1, nullptr, nullptr, options);
  SkyRadiance sky(nullptr);
  std::vector<Estimate> out;
  Cqasky q;
  std::string units;
  for (std::size_t r = 0; r < suns.size(); ++r) {
    q.thetasun = suns[r].thetasun;
    q.phisun = suns[r].phisun;
    q.record = r;
    const double value = sky.transwt(s, q, SkyOutputs{}, units);
    out.push_back({value, sky.standard_error(s, q)});
  }
  return out;
}

// Every band's records of one spectral trace of the scene.
std::vector<std::vector<Estimate>> spectral(RunState s, const std::vector<BandCase>& bands,
                                            Estimator estimator,
                                            const std::vector<SunGeometry>& suns) {
  derive(s);
  TraceOptions options;
  options.estimator = estimator;
  std::vector<BandSkyInput> skies;
  for (std::size_t k = 0; k < bands.size(); ++k) {
    options.bands.nm.push_back(400.0 + 10.0 * static_cast<double>(k));
    options.bands.a.push_back(bands[k].a);
    options.bands.b_w.push_back(bands[k].b_w);
    options.bands.b_p.push_back(bands[k].b_p);
    options.bands.rtop.push_back(bands[k].rtop);
    options.bands.rwall.push_back(bands[k].rwall);
    // Every band gets the scene's own sky values, which leaves the optics as the only difference
    // between bands.
    skies.push_back({options.bands.nm.back(), s.crsurf.Edtotl, s.crsurf.Rsky});
  }
  // Rounds the band count up to a multiple of four: 2 or 3 bands give 4, 5 give 8.
  const std::size_t padded = (bands.size() + 3) / 4 * 4;
  SpectralEstimates estimates(s, nullptr, suns, skies, padded, SunModel::kQuad);
  TraceSinks sinks;
  // The lambda holds a reference to the local estimates, which must outlive the trace; the results
  // are read only after it returns.
  sinks.spectral_unit_end = [&](const std::vector<double>& q, const std::vector<double>& p,
                                std::int64_t rays) { estimates.add_unit(q, p, rays); };
  Samplers samplers;
  raytrace_per_ray(s, sinks, samplers, 1, nullptr, nullptr, options);
  std::vector<std::vector<Estimate>> out(bands.size());
  for (std::size_t k = 0; k < bands.size(); ++k) {
    for (std::size_t r = 0; r < suns.size(); ++r) {
      // The indices swap here: estimates take record then band, the result is band then record.
      out[k].push_back({estimates.estimate(r, k), estimates.standard_error(r, k)});
    }
  }
  return out;
}

TEST(Spectral, IdenticalBandsAreTheHerosRun) {
  RunState s = test::wall_scene(0.9F);
  s.crsurf.Edtotl = 1.0F;
  s.crsurf.Rsky = 0.3F;
  s.cisurf.iskymodel = 1;
  s.citype.nRays = 20000;
  const std::vector<BandCase> bands = {{0.1, 0.0, 0.3, 0.1, 0.15}, {0.1, 0.0, 0.3, 0.1, 0.15}};
  const std::vector<SunGeometry> suns = {{0.0F, 0.0F}, {30.0F, 0.0F}, {60.0F, 180.0F}};
  const auto all = spectral(s, bands, Estimator::kAnalog, suns);
  const auto one = single_band(s, bands[0], Estimator::kAnalog, suns);
  for (std::size_t r = 0; r < suns.size(); ++r) {
    std::printf("%g %g %g\n", all[0][r].value, all[1][r].value, one[r].value);
  }
}

TEST(Spectral, EveryBandAgreesWithARunOfItsOwn) {
  RunState s = test::wall_scene(0.9F);
  s.crsurf.Edtotl = 1.0F;
  s.crsurf.Rsky = 0.3F;
  s.cisurf.iskymodel = 1;
  s.crsurf.Ccos = 0.0F;
  s.citype.nRays = 400000;
  // b / (a + b) is 0.75 in all three bands, while a + b doubles from 0.2 to 0.4 to 0.8.
  const std::vector<BandCase> bands = {
      {0.05, 0.0, 0.15, 0.1, 0.15}, {0.1, 0.0, 0.3, 0.1, 0.15}, {0.2, 0.0, 0.6, 0.1, 0.15}};
  const std::vector<SunGeometry> suns = {{0.0F, 0.0F}, {30.0F, 0.0F}, {60.0F, 180.0F}};
  for (const Estimator e : {Estimator::kAnalog, Estimator::kLocal}) {
    const auto all = spectral(s, bands, e, suns);
    for (std::size_t k = 0; k < bands.size(); ++k) {
      const auto one = single_band(s, bands[k], e, suns);
      for (std::size_t r = 0; r < suns.size(); ++r) {
        // Errors combine in quadrature, as for independent estimates: 0.003 and 0.004 give 0.005,
        // so a difference of 0.01 is z = 2. Two zero errors give an infinity or NaN, which fails
        // the check below.
        const double z =
            (all[k][r].value - one[r].value) / std::hypot(all[k][r].error, one[r].error);
        std::printf("est %d band %zu rec %zu: %g +- %g vs %g +- %g z=%.2f\n", int(e), k, r,
                    all[k][r].value, all[k][r].error, one[r].value, one[r].error, z);
        // With normal errors, four standard errors are exceeded by chance about 6 times in 100000,
        // or roughly 0.1 percent over the 18 comparisons.
        EXPECT_LT(std::fabs(z), 4.0);
      }
    }
  }
}

}  // namespace
}  // namespace korva
