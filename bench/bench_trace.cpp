// Tracing speed on the standard scene (bench/scenes/standard.txt): a radiance
// sensor 1 m from the reef wall at 5 m depth looking at the wall, reef top at
// 3 m, a = 0.1, b = 0.3 1/m, Henyey-Greenstein g = 0.9, wind 5 m/s, 100000 rays
// per iteration, reference random stream, no ray tracks.
#include <benchmark/benchmark.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "numerics/freeform.hpp"
#include "run/driver.hpp"
#include "run/skygrid.hpp"
#include "setup/defaults_file.hpp"
#include "trace/raytrace.hpp"

namespace {

korva::RunState standard_scene() {
  const std::string path = std::string(KORVA_SOURCE_DIR) + "/bench/scenes/standard.txt";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  korva::FreeFormReader reader(in, path);
  korva::RunState s;
  korva::store_builtins(s);
  korva::read_defaults(reader, s);
  s.crtemp.maxhours = 10.0F;
  korva::derive_sky_grid(s);
  korva::derive_optics(s);
  return s;
}

void BM_TraceStandardScene(benchmark::State& state) {
  const korva::RunState scene = standard_scene();
  std::int64_t rays = 0;
  std::int64_t paths = 0;
  for (auto _ : state) {
    korva::RunState s = scene;
    korva::raytrace(s, korva::TraceSinks{});
    rays += s.cnphot.nstarted;
    paths += s.cnphot.npaths_count;
    benchmark::DoNotOptimize(s.crweight.wsum(1, 1));
  }
  state.counters["rays/s"] =
      benchmark::Counter(static_cast<double>(rays), benchmark::Counter::kIsRate);
  state.counters["paths/s"] =
      benchmark::Counter(static_cast<double>(paths), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TraceStandardScene)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
