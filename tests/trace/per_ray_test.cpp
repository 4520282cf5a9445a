// The per-ray mode: bitwise the same results on any number of threads, and
// the same physics as the reference stream within the standard errors.
#include "trace/per_ray.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/record_agreement.hpp"
#include "app/driver.hpp"
#include "app/named_parameters.hpp"
#include "platform/errors.hpp"
#include "platform/exchange.hpp"
#include "scene.hpp"
#include "setup/defaults_file.hpp"
#include "setup/settings.hpp"
#include "sky/sky_radiance.hpp"
#include "trace/streams.hpp"

namespace korva {
namespace {

struct PerRayRun {
  RunState s;
  std::string tracks, console, printout;
};

PerRayRun run_per_ray(int threads, std::int32_t nrays = 30000) {
  PerRayRun r{test::wall_scene(0.9F), {}, {}, {}};
  r.s.citype.nRays = nrays;
  test::derive(r.s);
  std::ostringstream tracks, console, printout;
  TraceSinks sinks;
  sinks.tracks = &tracks;
  sinks.console = &console;
  sinks.printout = &printout;
  sinks.ntrack = 20;
  Samplers samplers;
  EXPECT_EQ(raytrace_per_ray(r.s, sinks, samplers, threads), TraceEnd::kCompleted);
  r.tracks = tracks.str();
  r.console = console.str();
  r.printout = printout.str();
  return r;
}

// A ray's stream is Philox4x32-10 keyed by (seed, purpose) and counted by
// (ray, block): its blocks, however many are made at a time, are Random123's,
// taken word by word. Checked across several batches, for rays whose index
// fills both counter words.
TEST(PerRay, EachRaysStreamIsPhiloxCountedByRayAndBlock) {
  PerRayStreams streams(-7, PerRayStreams::kLocal);
  r123::Philox4x32 philox;
  const r123::Philox4x32::key_type key{{static_cast<std::uint32_t>(-7), PerRayStreams::kLocal}};
  for (const std::int64_t iray : {std::int64_t{1}, std::int64_t{0x123456789AB}}) {
    streams.start_ray(iray);
    for (std::uint32_t block = 0; block < 3 * PerRayStreams::kBlocks + 1; ++block) {
      const r123::Philox4x32::ctr_type ctr{
          {static_cast<std::uint32_t>(iray), static_cast<std::uint32_t>(iray >> 32), block, 0}};
      const auto words = philox(ctr, key);
      for (const std::uint32_t w : words) {
        ASSERT_EQ(streams.uniform(), (static_cast<double>(w) + 0.5) * 0x1p-32)
            << "ray " << iray << " block " << block;
      }
    }
  }
  // Both forms of the batch, whichever this processor runs.
  const r123::Philox4x32::ctr_type ctr{{0xFFFFFFFFU, 3U, 0xFFFFFFFBU, 9U}};
  std::array<std::uint32_t, 32> portable{};
  philox_blocks_portable(ctr, key, portable);
  for (std::uint32_t b = 0; b < 8; ++b) {
    r123::Philox4x32::ctr_type c = ctr;
    c[2] += b;  // wraps, as a counter word does
    const auto words = philox(c, key);
    for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(portable[4 * b + k], words[k]) << b << k;
  }
  if (__builtin_cpu_supports("avx2")) {
    std::array<std::uint32_t, 32> avx2{};
    philox_blocks_avx2(ctr, key, avx2);
    EXPECT_EQ(avx2, portable);
  }
}

TEST(PerRay, ResultsAreBitwiseTheSameOnAnyNumberOfThreads) {
  const PerRayRun one = run_per_ray(1);
  for (int threads : {2, 3}) {
    const PerRayRun many = run_per_ray(threads);
    EXPECT_EQ(many.s.results.crweight, one.s.results.crweight) << threads;
    EXPECT_EQ(many.s.results.ciweight, one.s.results.ciweight) << threads;
    EXPECT_EQ(many.s.results.cnphot, one.s.results.cnphot) << threads;
    EXPECT_EQ(many.s.results.spread, one.s.results.spread) << threads;
    EXPECT_EQ(many.tracks, one.tracks);
    EXPECT_EQ(many.console, one.console);
    EXPECT_EQ(many.printout, one.printout);
  }
  EXPECT_EQ(one.s.results.cnphot.nstarted, 30000);
  int rays = 0;
  test::parse_tracks(one.tracks, rays);
  EXPECT_EQ(rays, 20);
  EXPECT_NE(one.console.find("  100 percent done\n"), std::string::npos);
}

// Different streams and arithmetic (angles against direction cosines), the
// same physics: the estimates of the two modes agree within their combined
// standard errors, for every detector type and phase function.
TEST(PerRay, AgreesWithTheReferenceStreamWithinTheStandardErrors) {
  struct Case {
    int iphase, isensor;
  };
  const Case cases[] = {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {1, 1}, {3, 1}, {4, 1}};
  for (const Case c : cases) {
    SCOPED_TRACE(testing::Message() << "iphase " << c.iphase << ", isensor " << c.isensor);
    auto estimates = [c](bool per_ray) {
      RunState s = test::wall_scene(0.9F);
      s.citype.iphase = c.iphase;
      s.crdetect.isensor = c.isensor;
      const float half[] = {5.0F, 9.0F, 90.0F, 90.0F, 180.0F};
      s.crdetect.FOVhalf = half[c.isensor - 1];
      s.criop.n = 1.1F;
      s.criop.mu = 3.5F;
      s.citype.nRays = 40000;
      s.cisurf.iskymodel = 1;
      s.crsurf.Edtotl = 1.0F;
      s.crsurf.Rsky = 0.3F;
      test::derive(s);
      Samplers samplers;
      if (per_ray) {
        raytrace_per_ray(s, TraceSinks{}, samplers, 2);
      } else {
        raytrace(s, TraceSinks{}, samplers);
      }
      std::vector<std::pair<double, double>> out;
      SkyRadiance sky(nullptr);
      Cqasky sun;
      std::string units;
      for (float thetasun : {0.0F, 30.0F, 60.0F}) {
        for (float phisun : {0.0F, 90.0F, 180.0F}) {
          sun.thetasun = thetasun;
          sun.phisun = phisun;
          const double e = sky.transwt(s, sun, SkyOutputs{}, units);
          out.emplace_back(e, sky.standard_error(s, sun));
        }
      }
      return out;
    };
    const auto ref = estimates(false);
    const auto par = estimates(true);
    for (std::size_t k = 0; k < ref.size(); ++k) {
      // Each standard error comes from ten batches: allow for its own spread.
      const double sigma = std::hypot(ref[k].second, par[k].second);
      EXPECT_NEAR(par[k].first, ref[k].first, 4.5 * sigma) << k;
    }
  }
}

// The roulette for faint rays changes no expectation: the per-ray mode with
// it agrees with the reference mode (whose weight floor drops a share of
// about 1e-6) record by record over the 201 Sun geometries, on the example
// and the three benchmark scenes, with long runs of both.
TEST(PerRay, RouletteAgreesWithTheReferenceModeRecordByRecord) {
  const std::filesystem::path source(KORVA_SOURCE_DIR);
  const std::filesystem::path scenes[] = {
      source / "examples" / "wall" / "defaults_wall.txt",
      source / "bench" / "scenes" / "standard.txt",
      source / "bench" / "scenes" / "petzold.txt",
      source / "bench" / "scenes" / "fournier_forand.txt",
  };
  auto run = [](const std::filesystem::path& scene, bool per_ray, std::int64_t rays,
                const std::vector<Setting>& settings = {}) {
    return test::run_scene(scene, settings, rays, per_ray, Estimator::kAnalog, per_ray ? 2 : 1);
  };
  for (const auto& scene : scenes) {
    SCOPED_TRACE(scene.filename().string());
    const RunRecord reference = run(scene, false, 400000);
    const RunRecord per_ray = run(scene, true, 400000);
    test::expect_agreement(reference, per_ray, 0.5, 1.5);
  }
  // Deep in water of single-scattering albedo 0.8: most of the light that
  // reaches the sky has scattered 30 to 60 times, which leaves a ray
  // between 1e-3 and 1e-6 of its weight: it comes by rays below the
  // roulette's threshold, and above the reference mode's floor.
  SCOPED_TRACE("plane irradiance at 8 optical depths, omega0 0.8");
  const std::vector<Setting> deep = {{"isensor", "3"}, {"thetaD", "180"}, {"xD", "5"},
                                     {"zD", "8"},      {"a", "0.2"},      {"b", "0.8"},
                                     {"iphase", "1"}};
  const RunRecord reference = run(scenes[0], false, 400000, deep);
  const RunRecord per_ray = run(scenes[0], true, 400000, deep);
  test::expect_agreement(reference, per_ray, 0.5, 1.5);
}

TEST(PerRay, NoRaysAndStopsAtAChunkBoundary) {
  PerRayRun none = run_per_ray(2, 0);
  EXPECT_EQ(none.s.results.cnphot.nstarted, 0);

  RunState s = test::wall_scene(0.9F);
  s.citype.nRays = 15 * Units::kMaxRays;
  test::derive(s);
  request_stop(true);  // as if SIGINT had come before the first chunk was merged
  Samplers samplers;
  const TraceEnd end = raytrace_per_ray(s, TraceSinks{}, samplers, 2);
  request_stop(false);
  EXPECT_EQ(end, TraceEnd::kStopped);
  EXPECT_EQ(s.results.cnphot.nstarted % chunk_rays(s.citype.nRays), 0);
  EXPECT_LT(s.results.cnphot.nstarted, s.citype.nRays);
}

// Process 0 of a two-process run whose partner sends nothing: a partner that
// says it stopped early ends tracing at the chunk before, as a time limit, or
// as a stop when a signal stopped it; one that ended after its last chunk
// traced another set-up, and the run fails rather than passing off half the
// rays as a time limit.
class SilentPartner final : public ChunkExchange {
 public:
  explicit SilentPartner(PartnerEnd how) : how_(how) {}
  int rank() const override { return 0; }
  int size() const override { return 2; }
  std::optional<std::vector<char>> receive(int) override { return std::nullopt; }
  void send(const std::vector<char>&) override {}
  void end(PartnerEnd) override {}
  PartnerEnd ended(int) const override { return how_; }
  std::vector<std::uint64_t> all_digests(std::uint64_t mine) override { return {mine, mine}; }
  void finish() override {}
  bool stop_said() override { return false; }
  void wait_stop() override {}

 private:
  PartnerEnd how_;
};

TEST(PerRay, APartnerEndingWithoutStoppingIsAnError) {
  const std::pair<PartnerEnd, TraceEnd> cases[] = {
      {PartnerEnd::kEarly, TraceEnd::kTimeLimit},
      {PartnerEnd::kStopped, TraceEnd::kStopped},
      {PartnerEnd::kLastChunk, TraceEnd::kCompleted},  // an error, not an ending
  };
  for (const auto& [how, ending] : cases) {
    SCOPED_TRACE(static_cast<int>(how));
    RunState s = test::wall_scene(0.9F);
    s.citype.nRays = 4 * chunk_rays(s.citype.nRays);
    test::derive(s);
    Samplers samplers;
    SilentPartner partner(how);
    if (how != PartnerEnd::kLastChunk) {
      EXPECT_EQ(raytrace_per_ray(s, TraceSinks{}, samplers, 1, &partner), ending);
      EXPECT_EQ(s.results.cnphot.nstarted, chunk_rays(s.citype.nRays));  // chunk 0, process 0's own
      continue;
    }
    try {
      raytrace_per_ray(s, TraceSinks{}, samplers, 1, &partner);
      ADD_FAILURE() << "a partner's missing chunks were taken as a time limit";
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find("process 1 of the distributed run ended before chunk 2"),
                std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace korva
