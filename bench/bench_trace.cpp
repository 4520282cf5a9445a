// Tracing speed on the benchmark scenes in bench/scenes/: a radiance sensor
// 1 m from the reef wall at 5 m depth looking at the wall, reef top at 3 m,
// a = 0.1, b = 0.3 1/m, wind 5 m/s, 100000 rays per iteration, reference
// random stream, no ray tracks; the scattering is Henyey-Greenstein g = 0.9
// (standard.txt), Petzold (petzold.txt) or Fournier-Forand n = 1.1, mu = 3.5
// (fournier_forand.txt). Also the one-off cost of building the tables.
#include <benchmark/benchmark.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "numerics/freeform.hpp"
#include "optics/phase_functions.hpp"
#include "run/driver.hpp"
#include "run/skygrid.hpp"
#include "setup/defaults_file.hpp"
#include "trace/parallel.hpp"
#include "trace/raytrace.hpp"

namespace {

korva::RunState scene(const std::string& name) {
  const std::string path = std::string(KORVA_SOURCE_DIR) + "/bench/scenes/" + name;
  korva::RunState s;
  korva::store_builtins(s);
  korva::read_defaults_file(path, s);
  s.crtemp.maxhours = 10.0F;
  korva::derive_sky_grid(s);
  korva::derive_optics(s);
  return s;
}

void BM_Trace(benchmark::State& state, const std::string& name) {
  const korva::RunState base = scene(name);
  korva::Samplers samplers;  // built once, outside the timing, as a run does
  {
    korva::RunState warm = base;
    warm.citype.nRays = 0;
    korva::raytrace(warm, korva::TraceSinks{}, samplers);
  }
  std::int64_t rays = 0;
  std::int64_t paths = 0;
  for (auto _ : state) {
    korva::RunState s = base;
    korva::raytrace(s, korva::TraceSinks{}, samplers);
    rays += s.cnphot.nstarted;
    paths += s.cnphot.npaths_count;
    benchmark::DoNotOptimize(s.crweight.wsum(1, 1));
  }
  state.counters["rays/s"] =
      benchmark::Counter(static_cast<double>(rays), benchmark::Counter::kIsRate);
  state.counters["paths/s"] =
      benchmark::Counter(static_cast<double>(paths), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_Trace, henyey_greenstein, std::string("standard.txt"))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Trace, petzold, std::string("petzold.txt"))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Trace, fournier_forand, std::string("fournier_forand.txt"))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

// The parallel mode on the standard scene with 1 and 2 threads (per-ray
// streams, 8192-ray chunks merged in order).
void BM_TraceParallel(benchmark::State& state) {
  const korva::RunState base = scene("standard.txt");
  korva::Samplers samplers;
  std::int64_t rays = 0;
  for (auto _ : state) {
    korva::RunState s = base;
    korva::raytrace_parallel(s, korva::TraceSinks{}, samplers, static_cast<int>(state.range(0)));
    rays += s.cnphot.nstarted;
    benchmark::DoNotOptimize(s.crweight.wsum(1, 1));
  }
  state.counters["rays/s"] =
      benchmark::Counter(static_cast<double>(rays), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TraceParallel)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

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
