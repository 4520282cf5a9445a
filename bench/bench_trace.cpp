// Tracing speed on the benchmark scenes in bench/scenes/: a radiance sensor
// 1 m from the reef wall at 5 m depth looking at the wall, reef top at 3 m,
// a = 0.1, b = 0.3 1/m, wind 5 m/s, 100000 rays per iteration, no ray tracks;
// the scattering is Henyey-Greenstein g = 0.9 (standard.txt), Petzold
// (petzold.txt) or Fournier-Forand n = 1.1, mu = 3.5 (fournier_forand.txt).
//
// Every scene runs in the reference mode (one stream, one thread) and in the
// per-ray mode on 1 and 2 threads; each reports rays_per_s and ns_per_path
// in wall time and cpu_ns_per_path in processor time. Beside them: the bare event arithmetic of a
// direction-cosine tracer as a yardstick (ns_per_event), the scattering-angle
// samplers alone (ns_per_draw), and the one-off cost of building the tables.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "numerics/freeform.hpp"
#include "optics/phase_functions.hpp"
#include "run/skygrid.hpp"
#include "setup/defaults_file.hpp"
#include "trace/per_ray.hpp"
#include "trace/raytrace.hpp"
#include "trace/streams.hpp"

namespace {

korva::RunState scene(const std::string& name) {
  const std::string path = std::string(KORVA_SOURCE_DIR) + "/bench/scenes/" + name;
  korva::RunState s;
  korva::store_builtins(s);
  korva::read_defaults_file(path, s);
  s.crtemp.maxhours = 10.0F;
  korva::derive(s);
  return s;
}

// Processor time of the whole process (every thread), in ns.
double process_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// rays_per_s and ns_per_path in wall time (what a run takes), and
// cpu_ns_per_path in processor time of all threads (what a path costs,
// which stays meaningful when other work shares the machine).
void report(benchmark::State& state, std::int64_t rays, std::int64_t paths, double cpu_ns) {
  state.counters["rays_per_s"] =
      benchmark::Counter(static_cast<double>(rays), benchmark::Counter::kIsRate);
  state.counters["ns_per_path"] = benchmark::Counter(
      static_cast<double>(paths), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["cpu_ns_per_path"] = benchmark::Counter(cpu_ns / static_cast<double>(paths));
}

// threads 0: the reference mode; otherwise the per-ray mode on that many
// threads.
void BM_Trace(benchmark::State& state, const std::string& name, int threads) {
  const korva::RunState base = scene(name);
  korva::Samplers samplers;  // built once, outside the timing, as a run does
  {
    korva::RunState warm = base;
    warm.citype.nRays = 0;
    korva::raytrace(warm, korva::TraceSinks{}, samplers);
  }
  std::int64_t rays = 0;
  std::int64_t paths = 0;
  const double cpu0 = process_cpu_ns();
  for (auto _ : state) {
    korva::RunState s = base;
    if (threads == 0) {
      korva::raytrace(s, korva::TraceSinks{}, samplers);
    } else {
      korva::raytrace_per_ray(s, korva::TraceSinks{}, samplers, threads);
    }
    rays += s.results.cnphot.nstarted;
    paths += s.results.cnphot.npaths_count;
    benchmark::DoNotOptimize(s.results.crweight.wsum(1, 1));
  }
  report(state, rays, paths, process_cpu_ns() - cpu0);
}

// With --benchmark_repetitions, each trace run also reports its lowest
// figures (the "_min" rows): on a shared machine the lowest of interleaved
// repetitions is the steadiest measure of what the code costs.
double lowest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

#define KORVA_TRACE_BENCH(label, file)                                        \
  BENCHMARK_CAPTURE(BM_Trace, label##_reference, std::string(file), 0)        \
      ->Unit(benchmark::kMillisecond)                                         \
      ->MinTime(2.0)                                                          \
      ->ComputeStatistics("min", lowest)                                      \
      ->UseRealTime();                                                        \
  BENCHMARK_CAPTURE(BM_Trace, label##_per_ray_1thread, std::string(file), 1)  \
      ->Unit(benchmark::kMillisecond)                                         \
      ->MinTime(2.0)                                                          \
      ->ComputeStatistics("min", lowest)                                      \
      ->UseRealTime();                                                        \
  BENCHMARK_CAPTURE(BM_Trace, label##_per_ray_2threads, std::string(file), 2) \
      ->Unit(benchmark::kMillisecond)                                         \
      ->MinTime(2.0)                                                          \
      ->ComputeStatistics("min", lowest)                                      \
      ->UseRealTime()

KORVA_TRACE_BENCH(henyey_greenstein, "standard.txt");
KORVA_TRACE_BENCH(petzold, "petzold.txt");
KORVA_TRACE_BENCH(fournier_forand, "fournier_forand.txt");

// The yardstick: what one scattering event of a direction-cosine tracer costs
// with nothing else around it. Per event: a free path -log(u)/c and the step
// along it, a Henyey-Greenstein cosine by the inverse CDF (clamped), an
// azimuth by one sincos, and the rotation of (ux, uy, uz) by the standard
// formula, with a separate branch near |uz| = 1. Uniforms come from the
// per-ray Philox streams; a new ray every 32 events.
void BM_EventArithmetic(benchmark::State& state) {
  constexpr double kC = 0.4;  // 1/m, the scenes' a + b
  constexpr double kG = 0.9;
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  constexpr int kEventsPerRay = 32;
  constexpr int kRays = 4096;
  korva::PerRayStreams streams(12345);
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  std::int64_t ray = 0;
  for (auto _ : state) {
    for (int r = 0; r < kRays; ++r) {
      streams.start_ray(++ray);
      double ux = 0.0;
      double uy = 0.0;
      double uz = 1.0;
      for (int e = 0; e < kEventsPerRay; ++e) {
        const double s = -std::log(streams.uniform()) / kC;
        x += s * ux;
        y += s * uy;
        z += s * uz;
        const double h = (1.0 - kG * kG) / (1.0 - kG + 2.0 * kG * streams.uniform());
        double ct = (1.0 + kG * kG - h * h) / (2.0 * kG);
        ct = ct < -1.0 ? -1.0 : (ct > 1.0 ? 1.0 : ct);
        const double phi = kTwoPi * streams.uniform();
        const double cp = std::cos(phi);
        const double sp = std::sin(phi);
        const double st2 = 1.0 - ct * ct;
        if (std::fabs(uz) > 0.99999) {
          const double st = std::sqrt(st2);
          ux = st * cp;
          uy = st * sp;
          uz = uz > 0.0 ? ct : -ct;
        } else {
          // sin(theta) / sqrt(1 - uz^2) in one root and one division.
          const double w = 1.0 - uz * uz;
          const double q = std::sqrt(st2 / w);
          const double nx = q * (ux * uz * cp - uy * sp) + ux * ct;
          const double ny = q * (uy * uz * cp + ux * sp) + uy * ct;
          uz = -q * w * cp + uz * ct;
          ux = nx;
          uy = ny;
        }
      }
      benchmark::DoNotOptimize(ux);
    }
  }
  benchmark::DoNotOptimize(x + y + z);
  state.counters["ns_per_event"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRays * kEventsPerRay,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EventArithmetic)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Deviates as the tracer passes them to the samplers: single precision in
// [0, 1).
std::vector<float> sampler_deviates() {
  korva::PerRayStreams streams(7);
  streams.start_ray(1);
  std::vector<float> u(1 << 16);
  for (float& v : u) {
    v = static_cast<float>(streams.uniform());
    if (v >= 1.0F) v = 0.0F;
  }
  return u;
}

template <class Sampler, class Draw>
void draw_loop(benchmark::State& state, const Sampler& sampler, Draw draw) {
  const std::vector<float> u = sampler_deviates();
  double sum = 0.0;
  for (auto _ : state) {
    for (const float v : u) sum += draw(sampler, v);
  }
  benchmark::DoNotOptimize(sum);
  state.counters["ns_per_draw"] =
      benchmark::Counter(static_cast<double>(state.iterations() * u.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PetzoldDraw(benchmark::State& state) {
  const korva::PetzoldPhase phase(nullptr);
  const korva::PetzoldSampler sampler(phase, nullptr, nullptr);
  draw_loop(state, sampler, [](const korva::PetzoldSampler& p, float v) { return p(v); });
}
BENCHMARK(BM_PetzoldDraw)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void BM_FournierForandDraw(benchmark::State& state) {
  const korva::FournierForandSampler sampler(1.1F, 3.5F, nullptr);
  draw_loop(state, sampler, [](const korva::FournierForandSampler& f, float v) { return f(v); });
}
BENCHMARK(BM_FournierForandDraw)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// The cosine of the same draws, as a direction-cosine tracer asks for it.
void BM_PetzoldCosine(benchmark::State& state) {
  const korva::PetzoldPhase phase(nullptr);
  const korva::PetzoldSampler sampler(phase, nullptr, nullptr);
  draw_loop(state, sampler, [](const korva::PetzoldSampler& p, float v) { return p.cosine(v); });
}
BENCHMARK(BM_PetzoldCosine)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void BM_FournierForandCosine(benchmark::State& state) {
  const korva::FournierForandSampler sampler(1.1F, 3.5F, nullptr);
  draw_loop(state, sampler,
            [](const korva::FournierForandSampler& f, float v) { return f.cosine(v); });
}
BENCHMARK(BM_FournierForandCosine)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void BM_BuildPetzoldTable(benchmark::State& state) {
  for (auto _ : state) {
    const korva::PetzoldPhase phase(nullptr);
    const korva::PetzoldSampler sampler(phase, nullptr, nullptr);
    benchmark::DoNotOptimize(sampler.cdf(2009));
  }
}
BENCHMARK(BM_BuildPetzoldTable)->Unit(benchmark::kMillisecond);

void BM_BuildFournierForandTable(benchmark::State& state) {
  for (auto _ : state) {
    const korva::FournierForandSampler sampler(1.1F, 3.5F, nullptr);
    benchmark::DoNotOptimize(sampler.cdf(248));
  }
}
BENCHMARK(BM_BuildFournierForandTable)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
