// Spectral runs end to end: one trace against the closed form of clear water
// in every band, every band against a separate run of its own optics, and
// PAR's standard error against the spread of PAR over seeds.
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
#include "platform/errors.hpp"

namespace korva {
namespace {

namespace fs = std::filesystem;
constexpr double kDeg = std::numbers::pi / 180.0;

const fs::path& scene_file() {
  static const fs::path p = fs::path(KORVA_SOURCE_DIR) / "examples" / "wall" / "defaults_wall.txt";
  return p;
}

// A folder of this test's own for the tables it writes.
class Tables {
 public:
  Tables() : dir_(fs::temp_directory_path() / ("korva_spectral_" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~Tables() { fs::remove_all(dir_); }
  fs::path write(const std::string& name, const std::string& text) const {
    const fs::path p = dir_ / name;
    std::ofstream(p) << text;
    return p;
  }

 private:
  fs::path dir_;
};

struct Band {
  double nm, a, b, rtop, rwall;
};

std::string iops_csv(const std::vector<Band>& bands) {
  std::string t = "wavelength,a,b\n";
  for (const Band& b : bands) {
    t += std::to_string(b.nm) + "," + std::to_string(b.a) + "," + std::to_string(b.b) + "\n";
  }
  return t;
}

std::string reflectance_csv(const std::vector<Band>& bands, bool top) {
  std::string t = "wavelength,R\n";
  for (const Band& b : bands) {
    t += std::to_string(b.nm) + "," + std::to_string(top ? b.rtop : b.rwall) + "\n";
  }
  return t;
}

RunOptions per_ray(Estimator estimator, SunModel sun, const std::vector<SunDirection>& suns) {
  RunOptions o;
  o.per_ray_streams = true;
  o.threads = 2;
  o.estimator = estimator;
  o.sun_model = sun;
  o.suns = suns;
  return o;
}

std::vector<double> nms(const std::vector<Band>& bands) {
  std::vector<double> out;
  for (const Band& b : bands) out.push_back(b.nm);
  return out;
}

// Water that only absorbs, a level sea, the Sun alone: plane irradiance at
// depth z is Ed(lambda) T(theta) exp(-a(lambda) z / cos theta_w) in every band,
// whichever band traced the ray, and PAR is the photon integral of that.
TEST(SpectralRun, ClearWaterMatchesItsClosedFormInEveryBandAndInPar) {
  Tables tables;
  // Bands absorbing 60 times less and 10 times more than the middle one.
  std::vector<Band> bands;
  for (int k = 0; k <= 6; ++k) {
    const double nm = 400.0 + 50.0 * k;
    bands.push_back({nm, 0.01 + 0.1 * k * k / 6.0, 0.0, 0.0, 0.0});
  }
  std::string sky = "wavelength,direct,diffuse\n";
  for (const Band& b : bands)
    sky += std::to_string(b.nm) + "," + std::to_string(1.0 + b.nm / 500.0) + ",0\n";
  RunOptions o = per_ray(Estimator::kLocal, SunModel::kPoint, {{30.0F, 0.0F}, {60.0F, 90.0F}});
  o.wavelengths = nms(bands);
  o.iops_file = tables.write("iops.csv", iops_csv(bands));
  o.sky_spectrum_file = tables.write("sky.csv", sky);
  const double zd = 6.0;
  RunState s;
  const RunRecord r = test::run_quiet(s, scene_file(),
                                      {{"Rsky", "0"},
                                       {"iskymodel", "1"},
                                       {"iphase", "0"},
                                       {"windspeed", "0"},
                                       {"isensor", "3"},
                                       {"thetaD", "180"},
                                       {"xD", "1e6"},
                                       {"zD", std::to_string(zd)}},
                                      4000, o);
  ASSERT_EQ(r.table.size(), 2U);
  const double n = s.crnreal.nwater;
  for (const SunRecord& rec : r.table) {
    SCOPED_TRACE("Sun " + std::to_string(rec.thetasun));
    const double t = rec.thetasun * kDeg;
    const double tw = std::asin(std::sin(t) / n);
    ASSERT_EQ(rec.spectrum.size(), bands.size());
    std::vector<double> expected;
    for (std::size_t k = 0; k < bands.size(); ++k) {
      const double ed0 = 1.0 + bands[k].nm / 500.0;
      expected.push_back(ed0 * test::fresnel_t(t, n) * std::exp(-bands[k].a * zd / std::cos(tw)));
      const double tolerance = 4.0 * rec.spectrum_standard_error[k] + 1e-5 * expected.back();
      EXPECT_NEAR(rec.spectrum[k], expected.back(), tolerance) << bands[k].nm << " nm";
      // The light is the launch's point-Sun estimate alone, the same for
      // every ray of a hero band: its spread over the units is rounding.
      EXPECT_LT(rec.spectrum_standard_error[k], 1e-5 * expected.back()) << bands[k].nm << " nm";
    }
    // PAR: h c / lambda a photon, the trapezoid over lambda E.
    double par = 0.0;
    for (std::size_t k = 0; k + 1 < bands.size(); ++k) {
      par += 0.5 * (bands[k].nm * expected[k] + bands[k + 1].nm * expected[k + 1]) *
             (bands[k + 1].nm - bands[k].nm);
    }
    par *= 1e-9 / (6.62607015e-34 * 299792458.0) / 6.02214076e23 * 1e6;
    ASSERT_TRUE(rec.par.has_value());
    EXPECT_NEAR(*rec.par, par, 4.0 * *rec.par_standard_error + 1e-5 * par);
  }
}

// One band with the run's own optics and sky: its rays are the run's own
// (the heroes' draws are a stream of their own), so its spectrum is the
// estimate of a run of one wavelength with the same seed, and its error
// that run's, to rounding, for both Sun models; its sky is formed apart, from
// the diffuse and direct skies of unit irradiance. The table of the spectral
// run shows that band.
TEST(SpectralRun, OneBandOfTheRunsOwnOpticsIsARunOfOneWavelength) {
  Tables tables;
  const std::vector<Setting> scene = {
      {"a", "0.1"}, {"b", "0.3"}, {"Edtotl", "1.25"}, {"Rsky", "0.3"}, {"wavenm", "550"}};
  for (const SunModel sun : {SunModel::kQuad, SunModel::kPoint}) {
    SCOPED_TRACE(sun == SunModel::kQuad ? "quad Sun" : "point Sun");
    RunOptions o = per_ray(Estimator::kLocal, sun, {{0.0F, 0.0F}, {30.0F, 0.0F}, {60.0F, 90.0F}});
    RunState s0;
    const RunRecord plain = test::run_quiet(s0, scene_file(), scene, 20000, o);
    o.wavelengths = {550.0};
    o.iops_file = tables.write("iops.csv", "wavelength,a,b\n500,0.1,0.3\n600,0.1,0.3\n");
    o.sky_spectrum_file =
        tables.write("sky.csv", "wavelength,direct,diffuse\n500,0.875,0.375\n600,0.875,0.375\n");
    RunState s;
    const RunRecord r = test::run_quiet(s, scene_file(), scene, 20000, o);
    ASSERT_EQ(r.table.size(), plain.table.size());
    for (std::size_t k = 0; k < r.table.size(); ++k) {
      const SunRecord& rec = r.table[k];
      SCOPED_TRACE("Sun " + std::to_string(rec.thetasun));
      ASSERT_EQ(rec.spectrum.size(), 1U);
      const double want = plain.table[k].estimate;
      EXPECT_NEAR(rec.spectrum[0], want, 2e-6 * want);
      EXPECT_NEAR(rec.spectrum_standard_error[0], plain.table[k].standard_error,
                  1e-4 * plain.table[k].standard_error);
      EXPECT_EQ(rec.estimate, static_cast<float>(rec.spectrum[0]));
    }
  }
}

// Timed Sun records: the daily light integral is PAR's trapezoid over the
// times, in the water and above it, and each record carries its time.
TEST(SpectralRun, DailyLightIntegralIsParOverTheRecordsTimes) {
  Tables tables;
  RunOptions o = per_ray(Estimator::kLocal, SunModel::kPoint,
                         {{60.0F, 90.0F}, {30.0F, 90.0F}, {20.0F, 270.0F}, {50.0F, 270.0F}});
  o.sun_times = {3600.0 * 24 * 365, 3600.0 * 24 * 365 + 1800.0, 3600.0 * 24 * 365 + 5400.0,
                 3600.0 * 24 * 365 + 7200.0};
  o.wavelengths = {400.0, 500.0, 600.0, 700.0};
  o.bio_optical = BioOpticalParameters{};
  o.bio_optical->chl = 0.2;
  o.sky_spectrum_file =
      tables.write("sky.csv", "wavelength,direct,diffuse\n400,0.7,0.3\n700,0.8,0.2\n");
  RunState s;
  const RunRecord r = test::run_quiet(s, scene_file(), {{"iskymodel", "1"}}, 4000, o);
  ASSERT_TRUE(r.spectral.dli.has_value());
  double dli = 0.0;
  double air = 0.0;
  for (std::size_t k = 0; k + 1 < r.table.size(); ++k) {
    const double dt = o.sun_times[k + 1] - o.sun_times[k];
    dli += 0.5 * dt * (*r.table[k].par + *r.table[k + 1].par);
    air += 0.5 * dt * (*r.table[k].par_air + *r.table[k + 1].par_air);
  }
  EXPECT_NEAR(*r.spectral.dli, 1e-6 * dli, 1e-9 * dli);
  EXPECT_NEAR(*r.spectral.dli_air, 1e-6 * air, 1e-9 * air);
  EXPECT_GT(*r.spectral.dli_standard_error, 0.0);
  const char* times[] = {"1971-01-01T00:00Z", "1971-01-01T00:30Z", "1971-01-01T01:30Z",
                         "1971-01-01T02:00Z"};
  for (std::size_t k = 0; k < r.table.size(); ++k) EXPECT_EQ(r.table[k].time, times[k]);
}

struct SceneCase {
  const char* name;
  std::vector<Setting> settings;
  std::vector<Band> bands;
  Estimator estimator;
  SunModel sun;
  std::int64_t rays;
};

// Rays for 20 units of 8192: errors from 19 degrees of freedom, so that a
// z-score of 4 is a fault, not a chance.
constexpr std::int64_t kTwentyUnits = 20 * 8192;

// Every band of one spectral trace against a run of that band's optics
// alone, record by record: z-scores of the difference over both errors.
TEST(SpectralRun, EveryBandAgreesWithARunOfItsOwnOptics) {
  const std::vector<SunDirection> suns = {{0.0F, 0.0F}, {30.0F, 0.0F}, {50.0F, 180.0F}};
  const std::vector<SceneCase> cases = {
      // Scattering from half to twice the middle band's, ten scattering
      // optical depths above the detector there.
      {"b spans 0.5 to 2 over 10 optical depths",
       {{"xD", "1e6"},
        {"isensor", "3"},
        {"thetaD", "180"},
        {"zD", "10"},
        {"iphase", "2"},
        {"g", "0.9"}},
       {{450, 0.03, 0.5, 0.1, 0.1}, {550, 0.03, 1.0, 0.1, 0.1}, {650, 0.03, 2.0, 0.1, 0.1}},
       Estimator::kLocal,
       SunModel::kQuad,
       kTwentyUnits},
      // One band absorbing 25 times less than the others.
      {"a band absorbing far less",
       {{"xD", "1e6"},
        {"isensor", "3"},
        {"thetaD", "180"},
        {"zD", "8"},
        {"iphase", "2"},
        {"g", "0.8"}},
       {{450, 0.02, 0.2, 0.1, 0.1}, {550, 0.5, 0.2, 0.1, 0.1}, {650, 0.5, 0.3, 0.1, 0.1}},
       Estimator::kAnalog,
       SunModel::kQuad,
       kTwentyUnits},
      // Beside the wall, reflectances changing across the bands, the point Sun.
      {"beside the reef with spectral reflectances",
       {{"xD", "1"},
        {"zD", "5"},
        {"ztop", "3"},
        {"isensor", "1"},
        {"thetaD", "90"},
        {"phiD", "180"},
        {"iphase", "2"},
        {"g", "0.9"}},
       {{450, 0.05, 0.3, 0.05, 0.5}, {550, 0.08, 0.3, 0.3, 0.2}, {650, 0.3, 0.3, 0.6, 0.05}},
       Estimator::kLocal,
       SunModel::kPoint,
       kTwentyUnits},
  };
  Tables tables;
  const std::string sky = "wavelength,direct,diffuse\n400,0.7,0.3\n700,0.7,0.3\n";
  for (const SceneCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Setting> base = c.settings;
    base.push_back({"iskymodel", "1"});
    base.push_back({"Edtotl", "1"});
    base.push_back({"Rsky", "0.3"});
    base.push_back({"iseed", "21"});
    RunOptions o = per_ray(c.estimator, c.sun, suns);
    o.wavelengths = nms(c.bands);
    o.iops_file = tables.write("iops.csv", iops_csv(c.bands));
    o.reflectance_top_file = tables.write("top.csv", reflectance_csv(c.bands, true));
    o.reflectance_wall_file = tables.write("wall.csv", reflectance_csv(c.bands, false));
    o.sky_spectrum_file = tables.write("sky.csv", sky);
    RunState s;
    const RunRecord spectral = test::run_quiet(s, scene_file(), base, c.rays, o);
    for (std::size_t k = 0; k < c.bands.size(); ++k) {
      const Band& b = c.bands[k];
      std::vector<Setting> single = base;
      single.push_back({"a", std::to_string(b.a)});
      single.push_back({"b", std::to_string(b.b)});
      single.push_back({"Rtop", std::to_string(b.rtop)});
      single.push_back({"Rwall", std::to_string(b.rwall)});
      single.push_back({"iseed", "22"});
      RunState s1;
      const RunRecord one =
          test::run_quiet(s1, scene_file(), single, c.rays, per_ray(c.estimator, c.sun, suns));
      for (std::size_t r = 0; r < suns.size(); ++r) {
        const SunRecord& x = spectral.table[r];
        const SunRecord& y = one.table[r];
        SCOPED_TRACE(std::to_string(b.nm) + " nm, Sun " + std::to_string(y.thetasun));
        const double z = (x.spectrum[k] - y.estimate) /
                         std::hypot(x.spectrum_standard_error[k], y.standard_error);
        EXPECT_LT(std::fabs(z), 4.0) << x.spectrum[k] << " +- " << x.spectrum_standard_error[k]
                                     << " against " << y.estimate << " +- " << y.standard_error;
      }
    }
  }
}

// Water and particles as two scatterers whose shares change across the
// bands: bands of one trace against traces of each band alone (which draw
// their scatterings from that band's own mixture, no ratio at all).
TEST(SpectralRun, TwoScatterersAgreeWithEachBandTracedAlone) {
  const std::vector<SunDirection> suns = {{0.0F, 0.0F}, {40.0F, 90.0F}};
  const std::vector<Setting> scene = {{"xD", "1"},      {"zD", "5"},      {"ztop", "3"},
                                      {"isensor", "1"}, {"thetaD", "90"}, {"phiD", "180"},
                                      {"iphase", "2"},  {"g", "0.95"},    {"iskymodel", "1"},
                                      {"Edtotl", "1"},  {"Rsky", "0.3"},  {"iseed", "31"}};
  Tables tables;
  RunOptions o = per_ray(Estimator::kLocal, SunModel::kQuad, suns);
  o.bio_optical = BioOpticalParameters{};
  o.bio_optical->chl = 0.05;  // clear water: the water's own share of b from 60 % to 10 %
  o.sky_spectrum_file =
      tables.write("sky.csv", "wavelength,direct,diffuse\n400,0.7,0.3\n700,0.7,0.3\n");
  // 13 bands: past 12 a vertex shares out its local work and roulettes its
  // faint legs; the bands at 400, 550 and 700 nm are set beside runs alone.
  for (double nm = 400.0; nm <= 700.0; nm += 25.0) o.wavelengths.push_back(nm);
  const std::vector<double> nm = {400.0, 550.0, 700.0};
  const std::vector<std::size_t> at = {0, 6, 12};
  RunState s;
  const RunRecord all = test::run_quiet(s, scene_file(), scene, kTwentyUnits, o);
  for (std::size_t k = 0; k < nm.size(); ++k) {
    RunOptions one = o;
    one.wavelengths = {nm[k]};
    std::vector<Setting> settings = scene;
    settings.push_back({"iseed", "32"});
    RunState s1;
    const RunRecord alone = test::run_quiet(s1, scene_file(), settings, kTwentyUnits, one);
    for (std::size_t r = 0; r < suns.size(); ++r) {
      SCOPED_TRACE(std::to_string(nm[k]) + " nm, Sun " + std::to_string(suns[r].zenith));
      const SunRecord& x = all.table[r];
      const SunRecord& y = alone.table[r];
      const std::size_t b = at[k];
      const double z = (x.spectrum[b] - y.spectrum[0]) /
                       std::hypot(x.spectrum_standard_error[b], y.spectrum_standard_error[0]);
      EXPECT_LT(std::fabs(z), 4.0) << x.spectrum[b] << " against " << y.spectrum[0];
    }
  }
}

// A table's fourth column, the particles' g by band: each band against a run
// of one wavelength with that g.
TEST(SpectralRun, TheTablesGByBandAgreesWithRunsOfEachG) {
  const std::vector<SunDirection> suns = {{0.0F, 0.0F}, {45.0F, 180.0F}};
  const std::vector<Setting> scene = {
      {"xD", "1"},     {"zD", "5"},     {"ztop", "3"}, {"isensor", "1"},   {"thetaD", "90"},
      {"phiD", "180"}, {"iphase", "2"}, {"g", "0.8"},  {"iskymodel", "1"}, {"Edtotl", "1"},
      {"Rsky", "0.3"}, {"a", "0.1"},    {"b", "0.4"}};
  const double g[] = {0.5, 0.8, 0.95};
  Tables tables;
  RunOptions o = per_ray(Estimator::kLocal, SunModel::kQuad, suns);
  o.wavelengths = {450.0, 550.0, 650.0};
  o.iops_file = tables.write(
      "iops.csv", "wavelength,a,b,g\n450,0.1,0.4,0.5\n550,0.1,0.4,0.8\n650,0.1,0.4,0.95\n");
  o.sky_spectrum_file =
      tables.write("sky.csv", "wavelength,direct,diffuse\n400,0.7,0.3\n700,0.7,0.3\n");
  RunState s;
  const RunRecord all = test::run_quiet(s, scene_file(), scene, kTwentyUnits, o);
  for (std::size_t k = 0; k < 3; ++k) {
    std::vector<Setting> settings = scene;
    settings.push_back({"g", std::to_string(g[k])});
    settings.push_back({"iseed", "42"});
    RunState s1;
    const RunRecord one = test::run_quiet(s1, scene_file(), settings, kTwentyUnits,
                                          per_ray(Estimator::kLocal, SunModel::kQuad, suns));
    for (std::size_t r = 0; r < suns.size(); ++r) {
      SCOPED_TRACE("g " + std::to_string(g[k]) + ", Sun " + std::to_string(suns[r].zenith));
      const SunRecord& x = all.table[r];
      const SunRecord& y = one.table[r];
      const double z =
          (x.spectrum[k] - y.estimate) / std::hypot(x.spectrum_standard_error[k], y.standard_error);
      EXPECT_LT(std::fabs(z), 4.0) << x.spectrum[k] << " against " << y.estimate;
    }
  }
  // Another phase function with a g column is refused.
  std::vector<Setting> petzold = scene;
  petzold.push_back({"iphase", "3"});
  RunState s2;
  EXPECT_THROW(test::run_quiet(s2, scene_file(), petzold, 100, o), InputError);
}

// The bands share their rays, so PAR's error is the spread of the units' own
// PAR: over 20 seeds, PAR within two of its standard errors of the seeds'
// mean at least 93 % of the time, over the 201 Sun records. With 40 units a
// run (39 degrees of freedom) an honest error covers 94.8 %; the mean's own
// spread, a twentieth of the variance, is small beside it.
TEST(SpectralRun, ParStandardErrorCoversTheSpreadOverSeeds) {
  const std::vector<Setting> scene = {
      {"xD", "1e6"}, {"zD", "2"},        {"isensor", "3"}, {"thetaD", "180"}, {"iphase", "2"},
      {"g", "0.9"},  {"iskymodel", "1"}, {"Edtotl", "1"},  {"Rsky", "0.3"},   {"windspeed", "5"}};
  // The crossings alone: the error's calibration does not depend on the
  // estimator, and they are the cheapest rays.
  RunOptions o = per_ray(Estimator::kAnalog, SunModel::kQuad, {});
  o.wavelengths = {400, 475, 550, 625, 700};
  o.bio_optical = BioOpticalParameters{};
  o.bio_optical->chl = 0.5;
  Tables tables;
  o.sky_spectrum_file =
      tables.write("sky.csv", "wavelength,direct,diffuse\n400,0.7,0.3\n700,0.7,0.3\n");
  constexpr int kSeeds = 20;
  std::vector<std::vector<double>> par, error;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    std::vector<Setting> settings = scene;
    settings.push_back({"iseed", std::to_string(seed)});
    RunState s;
    const RunRecord r = test::run_quiet(s, scene_file(), settings, 40 * 8192, o);
    par.resize(r.table.size());
    error.resize(r.table.size());
    for (std::size_t k = 0; k < r.table.size(); ++k) {
      par[k].push_back(*r.table[k].par);
      error[k].push_back(*r.table[k].par_standard_error);
    }
  }
  int within = 0;
  int all = 0;
  for (std::size_t k = 0; k < par.size(); ++k) {
    double mean = 0.0;
    for (const double p : par[k]) mean += p / kSeeds;
    for (int i = 0; i < kSeeds; ++i) {
      within += std::fabs(par[k][static_cast<std::size_t>(i)] - mean) <=
                2.0 * error[k][static_cast<std::size_t>(i)];
      ++all;
    }
  }
  EXPECT_GE(within, 0.93 * all) << within << " of " << all;
}

// What a spectral run refuses, each in one line naming what to do.
TEST(SpectralRun, RefusesWhatItCannotTrace) {
  Tables tables;
  struct Case {
    const char* name;
    bool per_ray;
    std::string iops;
    bool bio;
    const char* says;
  };
  const Case cases[] = {
      {"the reference stream", false, "", false, "per-ray mode"},
      {"a table and the model", true, "wavelength,a,b\n350,0.1,0.1\n800,0.1,0.1\n", true,
       "give one of them"},
      {"a band outside the table", true, "wavelength,a,b\n450,0.1,0.1\n800,0.1,0.1\n", false,
       "400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o = per_ray(Estimator::kLocal, SunModel::kQuad, {});
    o.per_ray_streams = c.per_ray;
    o.threads = c.per_ray ? 2 : 1;
    o.wavelengths = {400, 500};
    if (!c.iops.empty()) o.iops_file = tables.write("iops.csv", c.iops);
    if (c.bio) o.bio_optical = BioOpticalParameters{};
    o.sky_spectrum_file = tables.write("sky.csv", "wavelength,direct,diffuse\n350,1,0\n800,1,0\n");
    RunState s;
    try {
      test::run_quiet(s, scene_file(), {{"iskymodel", "1"}}, 100, o);
      ADD_FAILURE() << "traced";
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace korva
