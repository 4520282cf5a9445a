// The two estimators of the per-ray mode side by side, by figure of merit:
// FOM = 1 / (relative standard error^2 x CPU seconds), per record of the 201
// Sun geometries, on the example and the three benchmark scenes (see
// bench_trace.cpp), one thread, 1600000 rays a run: a record's relative
// error is estimated from the spread of its units (8192 rays each, 196 a
// run). The smallest of 201 per-record ratios of such estimates is only as
// good as the units are many: it is the least of 201 noisy ratios. With 49
// units (400000 rays) the Fournier-Forand scene's smallest was 0.72 to 0.99
// over three seeds, each time at another record, with 196 units 1.1 to 1.5;
// the medians moved by a few percent.
//
// Each benchmark reports, over the records with an estimate:
//   fom_median, fom_min   the figure of merit [1/s]
//   rel_se_median         the relative standard error
//   cpu_us_per_ray        processor time per ray: the lowest so far of the
//                         kPasses passes over all benchmarks (a run's errors
//                         are the same each pass; a shared machine slows
//                         single runs by 10-30 %, seldom in every pass)
//   paths_per_ray, cpu_ns_per_path  free paths traced, and their cost
//   tallied_per_ray       weights added to the quad tallies per ray: the
//                         analog crossings, and with local estimates also
//                         the local samples and forced flights that reached
//                         the sky (a local ray's work, apart from its walk)
// Each estimator also runs without the roulette for faint rays (the weight
// floor epsRaywt ends them instead, as before the roulette): the closing
// lines print what the roulette gains.
// The ratio of a scene's local and analog fom_median is the local
// estimator's gain; the closing lines print it per record. The example and
// the Henyey-Greenstein scene run a third time with the point Sun (--sun
// point), whose extra cost per ray and per Sun direction the closing lines
// print too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "app/named_parameters.hpp"
#include "run/skygrid.hpp"
#include "setup/defaults_file.hpp"
#include "setup/settings.hpp"

namespace {

constexpr std::int64_t kRays = 1600000;
constexpr int kPasses = 3;  // over all benchmarks; the lowest CPU time of each counts

double process_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::filesystem::path scene_file(const std::string& name) {
  const std::filesystem::path source(KORVA_SOURCE_DIR);
  return name == "example" ? source / "examples" / "wall" / "defaults_wall.txt"
                           : source / "bench" / "scenes" / (name + ".txt");
}

// Per record FOM of the last run of each (scene, estimator), for the ratio.
std::map<std::string, std::vector<double>>& foms() {
  static std::map<std::string, std::vector<double>> m;
  return m;
}

// The Sun of each record [deg], by table order (the same in every run).
std::vector<std::pair<float, float>>& suns() {
  static std::vector<std::pair<float, float>> v;
  return v;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The lowest CPU seconds per ray over the passes of each (scene, estimator, Sun model).
std::map<std::string, double>& cpu_per_ray() {
  static std::map<std::string, double> m;
  return m;
}

void BM_FigureOfMerit(benchmark::State& state, const std::string& name, korva::Estimator estimator,
                      korva::SunModel sun = korva::SunModel::kQuad, bool roulette = true) {
  const std::string key = name + (estimator == korva::Estimator::kLocal ? " local" : " analog") +
                          (sun == korva::SunModel::kPoint ? " point" : "") +
                          (roulette ? "" : " no roulette");
  std::vector<double> err;  // per record; 0: no estimate
  double cpu = 0.0;
  double paths = 0.0;
  double tallied = 0.0;
  for (auto _ : state) {
    korva::RunState s;
    korva::store_builtins(s);
    korva::read_defaults_file(scene_file(name), s);
    korva::apply_named(s, {{"nRays", std::to_string(kRays)}});
    s.roulette = roulette;
    korva::RunOptions options;
    options.batch = true;
    options.per_ray_streams = true;
    options.threads = 1;
    options.write_files = false;
    options.estimator = estimator;
    options.sun_model = sun;
    std::ostream quiet(nullptr);
    const double cpu0 = process_cpu_s();
    const korva::RunRecord r = korva::run_set_up(options, s, quiet);
    const double run_cpu = process_cpu_s() - cpu0;
    const auto seen = cpu_per_ray().find(key);
    cpu = seen != cpu_per_ray().end() ? std::min(seen->second * static_cast<double>(kRays), run_cpu)
                                      : run_cpu;
    paths = static_cast<double>(s.results.cnphot.npaths_count);
    tallied = 0.0;
    korva::for_each_quad(s.cigrid, [&](int i, int j) {
      tallied += static_cast<double>(s.results.ciweight.nsum(i, j));
    });
    err.assign(r.table.size(), 0.0);
    suns().clear();
    for (const korva::SunRecord& rec : r.table) suns().emplace_back(rec.thetasun, rec.phisun);
    for (std::size_t k = 0; k < r.table.size(); ++k) {
      const korva::SunRecord& rec = r.table[k];
      if (!(rec.estimate > 0.0F) || !(rec.standard_error > 0.0)) continue;
      err[k] = rec.standard_error / rec.estimate;
    }
  }
  std::vector<double> fom(err.size(), 0.0);
  std::vector<double> rel;
  for (std::size_t k = 0; k < err.size(); ++k) {
    if (!(err[k] > 0.0)) continue;
    fom[k] = 1.0 / (err[k] * err[k] * cpu);
    rel.push_back(err[k]);
  }
  std::vector<double> positive;
  for (double f : fom) {
    if (f > 0.0) positive.push_back(f);
  }
  foms()[key] = fom;
  cpu_per_ray()[key] = cpu / static_cast<double>(kRays);
  state.counters["fom_median"] = median(positive);
  state.counters["fom_min"] =
      positive.empty() ? 0.0 : *std::min_element(positive.begin(), positive.end());
  state.counters["rel_se_median"] = median(rel);
  state.counters["cpu_us_per_ray"] = 1e6 * cpu / static_cast<double>(kRays);
  state.counters["paths_per_ray"] = paths / static_cast<double>(kRays);
  state.counters["cpu_ns_per_path"] = paths > 0.0 ? 1e9 * cpu / paths : 0.0;
  state.counters["tallied_per_ray"] = tallied / static_cast<double>(kRays);
}

#define KORVA_FOM_BENCH(label, scene)                                                              \
  BENCHMARK_CAPTURE(BM_FigureOfMerit, label##_analog, std::string(scene),                          \
                    korva::Estimator::kAnalog)                                                     \
      ->Unit(benchmark::kMillisecond)                                                              \
      ->Iterations(1);                                                                             \
  BENCHMARK_CAPTURE(BM_FigureOfMerit, label##_local, std::string(scene), korva::Estimator::kLocal) \
      ->Unit(benchmark::kMillisecond)                                                              \
      ->Iterations(1);                                                                             \
  BENCHMARK_CAPTURE(BM_FigureOfMerit, label##_analog_no_roulette, std::string(scene),              \
                    korva::Estimator::kAnalog, korva::SunModel::kQuad, false)                      \
      ->Unit(benchmark::kMillisecond)                                                              \
      ->Iterations(1);                                                                             \
  BENCHMARK_CAPTURE(BM_FigureOfMerit, label##_local_no_roulette, std::string(scene),               \
                    korva::Estimator::kLocal, korva::SunModel::kQuad, false)                       \
      ->Unit(benchmark::kMillisecond)                                                              \
      ->Iterations(1)

KORVA_FOM_BENCH(example, "example");
BENCHMARK_CAPTURE(BM_FigureOfMerit, example_local_point_sun, std::string("example"),
                  korva::Estimator::kLocal, korva::SunModel::kPoint)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_FigureOfMerit, henyey_greenstein_local_point_sun, std::string("standard"),
                  korva::Estimator::kLocal, korva::SunModel::kPoint)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
KORVA_FOM_BENCH(henyey_greenstein, "standard");
KORVA_FOM_BENCH(petzold, "petzold");
KORVA_FOM_BENCH(fournier_forand, "fournier_forand");

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (int pass = 0; pass < kPasses; ++pass) {
    // One a pass: the library's own reporter serves one run.
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_None);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  benchmark::Shutdown();
  // The gain per record: FOM(local) / FOM(analog), median and smallest.
  std::cout << "\nFOM(local) / FOM(analog) over the records, per scene:\n";
  for (const char* scene : {"example", "standard", "petzold", "fournier_forand"}) {
    const auto a = foms().find(std::string(scene) + " analog");
    const auto l = foms().find(std::string(scene) + " local");
    if (a == foms().end() || l == foms().end()) continue;
    std::vector<double> ratio;
    double smallest = 0.0;
    std::size_t least = 0;  // its record
    for (std::size_t k = 0; k < a->second.size() && k < l->second.size(); ++k) {
      if (!(a->second[k] > 0.0) || !(l->second[k] > 0.0)) continue;
      ratio.push_back(l->second[k] / a->second[k]);
      if (ratio.size() == 1 || ratio.back() < smallest) {
        smallest = ratio.back();
        least = k;
      }
    }
    if (ratio.empty()) continue;
    std::cout << "  " << scene << ": median " << median(ratio) << ", smallest " << smallest;
    if (least < suns().size()) {
      std::cout << " (Sun at " << suns()[least].first << " deg, azimuth " << suns()[least].second
                << " deg)";
    }
    std::cout << " over " << ratio.size() << " records\n";
  }
  // What the roulette for faint rays gains: FOM with it / FOM without it
  // (the weight floor epsRaywt instead), per estimator.
  std::cout << "\nFOM(roulette) / FOM(weight floor) over the records, per scene:\n";
  for (const char* scene : {"example", "standard", "petzold", "fournier_forand"}) {
    for (const char* estimator : {" analog", " local"}) {
      const auto on = foms().find(std::string(scene) + estimator);
      const auto off = foms().find(std::string(scene) + estimator + " no roulette");
      if (on == foms().end() || off == foms().end()) continue;
      std::vector<double> ratio;
      for (std::size_t k = 0; k < on->second.size() && k < off->second.size(); ++k) {
        if (on->second[k] > 0.0 && off->second[k] > 0.0) {
          ratio.push_back(on->second[k] / off->second[k]);
        }
      }
      if (ratio.empty()) continue;
      std::cout << "  " << scene << estimator << ": median " << median(ratio) << ", smallest "
                << *std::min_element(ratio.begin(), ratio.end()) << "; CPU per ray "
                << 1e6 * cpu_per_ray()[on->first] << " us (roulette), "
                << 1e6 * cpu_per_ray()[off->first] << " us (floor)\n";
    }
  }
  std::cout << "\nThe point Sun against the quad Sun (local estimates), per scene:\n";
  for (const char* scene : {"example", "standard"}) {
    const auto q = foms().find(std::string(scene) + " local");
    const auto p = foms().find(std::string(scene) + " local point");
    if (q == foms().end() || p == foms().end()) continue;
    std::vector<double> ratio;
    for (std::size_t k = 0; k < q->second.size() && k < p->second.size(); ++k) {
      if (q->second[k] > 0.0 && p->second[k] > 0.0) ratio.push_back(p->second[k] / q->second[k]);
    }
    const double extra = cpu_per_ray()[p->first] - cpu_per_ray()[q->first];
    std::cout << "  " << scene << ": " << 1e6 * cpu_per_ray()[q->first] << " us per ray (quad), "
              << 1e6 * cpu_per_ray()[p->first]
              << " (point): " << 1e6 * extra / static_cast<double>(p->second.size())
              << " us per ray per Sun direction; FOM(point) / FOM(quad) median " << median(ratio)
              << "\n";
  }
  return 0;
}
