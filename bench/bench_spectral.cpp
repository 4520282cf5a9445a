// A spectral run against runs of one band each, by figure of merit per band:
// FOM = 1 / (relative standard error^2 x CPU seconds), the spectral run's
// CPU divided among the bands it serves. The example's geometry (a radiance
// sensor 1 m from the wall at 5 m) in bio-optical water of 0.2 mg/m^3
// chlorophyll, Fournier-Forand particles beside the water's own scattering,
// 31 bands from 400 to 700 nm by 10, the local estimator, the quad Sun, one
// thread, kRays rays a run. Each band's single run traces that band alone
// with the same optics (a spectral run of one band: its own optics, no
// ratio). A record's relative error is the median over the 201 records.
//
// Reports:
//   cpu_us_per_ray_spectral, cpu_us_per_ray_single   the spectral run's, and
//                         the median of the single runs'
//   cpu_ratio             their ratio
//   fom_ratio_median, fom_ratio_min   over the bands, of FOM per band of the
//                         spectral run over FOM of the band's own run
//   rel_se_median_spectral, rel_se_median_single   the median band's
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

#include "app/driver.hpp"
#include "app/named_parameters.hpp"
#include "setup/defaults_file.hpp"

namespace {

constexpr std::int64_t kRays = 400000;

double process_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct Traced {
  double cpu_s = 0;
  std::vector<double> rel_se;  // per band: the median over the records
};

Traced trace(const std::vector<double>& wavelengths) {
  korva::RunState s;
  korva::store_builtins(s);
  korva::read_defaults_file(
      std::filesystem::path(KORVA_SOURCE_DIR) / "examples" / "wall" / "defaults_wall.txt", s);
  korva::apply_named(s, {{"nRays", std::to_string(kRays)},
                         {"iphase", "4"},
                         {"n", "1.1"},
                         {"mu", "3.6"},
                         {"iskymodel", "1"}});
  korva::RunOptions options;
  options.batch = true;
  options.write_files = false;
  options.quiet = true;
  options.per_ray_streams = true;
  options.threads = 1;
  options.estimator = korva::Estimator::kLocal;
  options.wavelengths = wavelengths;
  options.bio_optical = korva::BioOpticalParameters{};
  options.bio_optical->chl = 0.2;
  // The sky's spectrum from a flat table, so that only the water differs
  // between the bands.
  const std::filesystem::path sky =
      std::filesystem::temp_directory_path() / "korva_bench_spectral_sky.csv";
  std::ofstream(sky) << "wavelength,direct,diffuse\n400,0.7,0.3\n700,0.7,0.3\n";
  options.sky_spectrum_file = sky;
  std::ostream quiet(nullptr);
  const double start = process_cpu_s();
  const korva::RunRecord r = korva::run_set_up(options, s, quiet);
  Traced t;
  t.cpu_s = process_cpu_s() - start;
  for (std::size_t k = 0; k < wavelengths.size(); ++k) {
    std::vector<double> rel;
    for (const korva::SunRecord& rec : r.table) {
      if (rec.spectrum[k] > 0.0) rel.push_back(rec.spectrum_standard_error[k] / rec.spectrum[k]);
    }
    t.rel_se.push_back(median(rel));
  }
  return t;
}

void BM_SpectralAgainstSingleBands(benchmark::State& state) {
  std::vector<double> bands;
  for (int nm = 400; nm <= 700; nm += 10) bands.push_back(nm);
  for (auto _ : state) {
    const Traced all = trace(bands);
    std::vector<double> ratio, single_cpu, single_rel;
    const double per_band_cpu = all.cpu_s / static_cast<double>(bands.size());
    for (std::size_t k = 0; k < bands.size(); ++k) {
      const Traced one = trace({bands[k]});
      single_cpu.push_back(one.cpu_s);
      single_rel.push_back(one.rel_se[0]);
      const double fom_all = 1.0 / (all.rel_se[k] * all.rel_se[k] * per_band_cpu);
      const double fom_one = 1.0 / (one.rel_se[0] * one.rel_se[0] * one.cpu_s);
      ratio.push_back(fom_all / fom_one);
      std::printf("  %3.0f nm: rel se %.4f (alone %.4f), FOM ratio %.1f\n", bands[k], all.rel_se[k],
                  one.rel_se[0], ratio.back());
    }
    const double us = 1e6 / static_cast<double>(kRays);
    state.counters["cpu_us_per_ray_spectral"] = all.cpu_s * us;
    state.counters["cpu_us_per_ray_single"] = median(single_cpu) * us;
    state.counters["cpu_ratio"] = all.cpu_s / median(single_cpu);
    state.counters["fom_ratio_median"] = median(ratio);
    state.counters["fom_ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
    state.counters["rel_se_median_spectral"] = median(all.rel_se);
    state.counters["rel_se_median_single"] = median(single_rel);
  }
}
BENCHMARK(BM_SpectralAgainstSingleBands)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
