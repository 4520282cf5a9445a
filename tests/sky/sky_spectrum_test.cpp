/*
 * Checks three functions that give the direct and diffuse sky irradiance of a list of bands: one
 * interpolates them from a CSV table, one takes them from the clear-sky model, and one prints
 * them. The table tests write a small temporary file and compare against values worked out by
 * hand. The model tests run sunang and then RadTran directly on the same RunState and compare
 * their results with what clear_sky_spectrum returns, so they check scaling, interpolation and
 * messages rather than the model's physics. Rejected input is checked by its message text, which
 * makes the wording part of what is tested.
 */
#include "sky/sky_spectrum.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/fixed_format.hpp"
#include "platform/errors.hpp"
#include "sky/radtran.hpp"
#include "sky/sunang.hpp"
#include "sky_test_support.hpp"

namespace korva {
namespace {

namespace fs = std::filesystem;

// Loaded on the first call and kept until the process ends, so the tests share one parse of the
// data file.
const ClearSkyTable& table() {
  static const ClearSkyTable t = lidata(std::string(KORVA_SOURCE_DIR) + "/data/gcirrad.txt");
  return t;
}

// Returns the message of the InputError that f throws, or "no error" when f returns normally. An
// exception that is not an InputError passes through and fails the calling test.
template <class F>
std::string input_error(F&& f) {
  try {
    f();
  } catch (const InputError& e) {
    return e.what();
  }
  return "no error";
}

class SkyTableFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side from overwriting each other's
    // table.
    path_ = fs::temp_directory_path() / ("korva_sky_" + std::to_string(::getpid()) + ".csv");
  }
  void TearDown() override { fs::remove(path_); }
  SkySpectrum read(const std::string& text, const std::vector<double>& nm) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading. A named stream would still be open at that point and
    // could leave the text in its buffer.
    std::ofstream(path_) << text;
    return read_sky_spectrum(path_, nm);
  }
  fs::path path_;
};

TEST_F(SkyTableFile, InterpolatesBetweenRowsAndTakesTheValuesAsGiven) {
  // 475 nm lies three quarters of the way from 400 to 500, so direct is 1.0 + 0.75 * 1.0 = 1.75
  // and diffuse is 0.5 - 0.75 * 0.2 = 0.35. The line starting with # must be skipped for the
  // header to be found.
  const SkySpectrum sky = read("# measured\nwavelength,direct,diffuse\n400,1.0,0.5\n500,2.0,0.3\n",
                               {400, 450, 475, 500});
  EXPECT_EQ(sky.source, "table " + path_.string());
  ASSERT_EQ(sky.bands.size(), 4U);
  EXPECT_EQ(sky.bands[0].nm, 400);
  EXPECT_EQ(sky.bands[0].direct, 1.0);
  EXPECT_EQ(sky.bands[0].diffuse, 0.5);
  EXPECT_NEAR(sky.bands[1].direct, 1.5, 1e-15);
  EXPECT_NEAR(sky.bands[1].diffuse, 0.4, 1e-15);
  EXPECT_NEAR(sky.bands[2].direct, 1.75, 1e-15);
  EXPECT_NEAR(sky.bands[2].edtotl(), 1.75 + 0.35, 1e-15);
  EXPECT_NEAR(sky.bands[2].rsky(), 0.35 / 2.1, 1e-15);
  EXPECT_EQ(sky.bands[3].direct, 2.0);
}

TEST_F(SkyTableFile, RefusesBandsOutsideItAndMalformedFilesNamingTheFile) {
  const std::string good = "wavelength,direct,diffuse\n400,1,0.5\n500,2,0.3\n";
  // One wavelength on each side of the table. Each is asked for after 450, which lies inside, so
  // the message has to name the band at fault and not the first one.
  for (const double nm : {399.5, 501.0}) {
    std::ostringstream expected;
    expected << path_.string() << ": the wavelength " << nm
             << " nm lies outside the table's 400 to 500 nm";
    EXPECT_EQ(input_error([&] { read(good, {450, nm}); }), expected.str());
  }
  struct Case {
    std::string text, message;
  };
  const std::vector<Case> cases = {
      {"wavelength,direct\n400,1\n",
       "line 1: expected the header wavelength,direct,diffuse, found \"wavelength,direct\""},
      {"nm,direct,diffuse\n400,1,0.5\n", "line 1: expected the header wavelength,direct,diffuse"},
      {"wavelength,direct,diffuse\n400,1,-0.5\n", "line 2: diffuse = -0.5 must not be negative"},
  };
  for (const Case& c : cases) {
    const std::string error = input_error([&] { read(c.text, {400}); });
    EXPECT_NE(error.find(path_.string() + ", " + c.message), std::string::npos) << error;
  }
  EXPECT_THROW(read_sky_spectrum(path_.string() + ".none", {400}), FileError);
}

// A clear June noon at 45 N on the Greenwich meridian.
RunState noon(std::int32_t iskymodel, float wavenm) {
  // Edtotl and Rsky matter only to the idealized sky, which is scaled to them; the computed sky
  // must come out the same as the model whatever they hold.
  RunState s = test::standard_sky();
  s.cisurf.iskymodel = iskymodel;
  s.cisurf.jday = 172;
  s.crsurf.gmt = 12.0F;
  s.crsurf.latitude = 45.0F;
  s.crsurf.longitude = 0.0F;
  s.crsurf.windspeed = 5.0F;
  s.crsurf.wavenm = wavenm;
  s.crsurf.Edtotl = 1.25F;
  s.crsurf.Rsky = 0.3F;
  return s;
}

// RadTran's own spectra for the run's computed Sun, and its diffuse and
// direct irradiances at wavenm.
struct Model {
  RadTran rt{table()};
  float dif = 0;
  float dir = 0;
};
// gcirrad has to run before the spectra of rt are read, and it takes the zenith angle from sunang,
// whose arguments put longitude before latitude.
Model model_for(const RunState& s) {
  const SunPosition sun = sunang(s.cisurf.jday, s.crsurf.gmt, Constants::rad2deg,
                                 s.crsurf.longitude, s.crsurf.latitude);
  Model m;
  m.rt.gcirrad(s, sun.zenith, m.dif, m.dir, nullptr);
  return m;
}

TEST(ClearSkySpectrum, IdealizedSkyKeepsTheRunsSkyAtWavenmAndTheModelsShape) {
  // 551.25 falls between whole nanometres, so the scaling must also hold where the model's value
  // is itself interpolated.
  for (const float wavenm : {550.0F, 551.25F}) {
    const RunState s = noon(Iskymodel::kIdealized, wavenm);
    const SkySpectrum sky = clear_sky_spectrum(s, table(), {450, 450.5, wavenm, 700});
    ASSERT_EQ(sky.bands.size(), 4U);
    EXPECT_EQ(sky.bands[2].edtotl(), static_cast<double>(s.crsurf.Edtotl)) << wavenm;
    EXPECT_EQ(sky.bands[2].rsky(), static_cast<double>(s.crsurf.Rsky)) << wavenm;
    // The shape between two bands is RadTran's own, part by part.
    const Model m = model_for(s);
    const RadTran& rt = m.rt;
    // The spectra start at 350 nm with one entry per nanometre: 450 nm is entry 100. The
    // subtraction is unsigned, so nm must be at least 350.
    const auto entry = [](double nm) { return static_cast<std::size_t>(nm) - 350; };
    // Direct and diffuse each have their own scale factor, fixed at wavenm; a ratio of two bands
    // within one part cancels it and leaves the model's shape.
    EXPECT_NEAR(sky.bands[0].direct / sky.bands[3].direct,
                static_cast<double>(rt.edir()[entry(450)]) / rt.edir()[entry(700)], 1e-12);
    EXPECT_NEAR(sky.bands[0].diffuse / sky.bands[3].diffuse,
                static_cast<double>(rt.edif()[entry(450)]) / rt.edif()[entry(700)], 1e-12);
    // Half-way between whole nanometres, half-way between their values.
    EXPECT_NEAR(sky.bands[1].direct,
                (sky.bands[0].direct / rt.edir()[entry(450)]) * 0.5 *
                    (static_cast<double>(rt.edir()[entry(450)]) + rt.edir()[entry(451)]),
                1e-12);
  }
  const std::string source =
      clear_sky_spectrum(noon(Iskymodel::kIdealized, 550.0F), table(), {550}).source;
  EXPECT_EQ(source, "clear-sky model for day 172, 12 h GMT, latitude 45, longitude 0 (Sun zenith " +
                        fmt_f(sunang(172, 12.0F, Constants::rad2deg, 0.0F, 45.0F).zenith, 5, 2) +
                        " degrees), scaled to Edtotl = 1.25 and Rsky = 0.3 at 550 nm");
}

TEST(ClearSkySpectrum, SemiEmpiricalSkyIsTheModelsAsTheRunsOwnWavelengthIs) {
  RunState s = noon(Iskymodel::kComputedSun, 550.0F);
  // With 60 % cloud the expected diffuse share is 0.3 + 0.7 * 0.6^2 = 0.552, the same at 400, 550
  // and 700 nm.
  for (const float cloudcover : {0.0F, 60.0F}) {
    s.crsurf.cloudcover = cloudcover;
    const SkySpectrum sky = clear_sky_spectrum(s, table(), {400, 550, 700});
    const Model m = model_for(s);
    // Exact equality, since this sky is not rescaled to the run's Edtotl of 1.25.
    EXPECT_EQ(sky.bands[1].direct, static_cast<double>(m.dir)) << cloudcover;
    EXPECT_EQ(sky.bands[1].diffuse, static_cast<double>(m.dif)) << cloudcover;
    if (cloudcover == 0.0F) {
      // Rayleigh scattering: the blue sky holds more of the light than the red.
      const double blue = sky.bands[0].direct / sky.bands[0].edtotl();
      const double red = sky.bands[2].direct / sky.bands[2].edtotl();
      EXPECT_LT(blue, red - 0.1);
      EXPECT_GT(blue, 0.3);
    } else {
      // Kasten and Czeplak: the overcast sets the diffuse share in every band.
      for (const BandSky& b : sky.bands) EXPECT_NEAR(b.rsky(), 0.3 + 0.7 * 0.36, 1e-6) << b.nm;
      EXPECT_NE(sky.source.find(", adjusted for 60 % cloud"), std::string::npos) << sky.source;
    }
  }
}

TEST(ClearSkySpectrum, RefusesBandsOutsideTheModelAndANightSky) {
  const RunState s = noon(Iskymodel::kIdealized, 550.0F);
  EXPECT_EQ(input_error([&] {
              clear_sky_spectrum(s, table(), {400, 349.5});
            }),
            "the band 349.5 nm lies outside the clear-sky model's 350 to 800 nm; give the bands' "
            "sky by --sky-spectrum");
  EXPECT_NE(input_error([&] { clear_sky_spectrum(s, table(), {800.5}); }).find("the band 800.5 nm"),
            std::string::npos);
  // Both ends of the range are accepted.
  EXPECT_NO_THROW(clear_sky_spectrum(s, table(), {350, 800}));
  RunState night = s;
  // On the Greenwich meridian 0 h GMT is local midnight.
  night.crsurf.gmt = 0.0F;
  const std::string error = input_error([&] { clear_sky_spectrum(night, table(), {550}); });
  // A position of 0 means that the message begins with this text.
  EXPECT_EQ(
      error.find("the Sun is below the horizon on day 172, 0 h GMT, latitude 45, longitude 0"), 0U)
      << error;
  EXPECT_NE(error.find("--sky-spectrum"), std::string::npos) << error;
}

TEST(SkySpectrumTable, OneFixedLineABand) {
  std::ostringstream out;
  // The second band has no light at all, so its ratio would be 0/0; it must print as 0.0000. The
  // first gives 0.5 / 2.0 = 0.2500.
  write_sky_spectrum(out, {.source = "table sky.csv",
                           .bands = {{.nm = 400, .direct = 1.5, .diffuse = 0.5},
                                     {.nm = 412.5, .direct = 0, .diffuse = 0}}});
  EXPECT_EQ(out.str(),
            " Sky just above the sea surface by band, from the table sky.csv\n"
            "       nm     direct    diffuse     Edtotl    Rsky   [W/(m^2 nm)]\n"
            "   400.00  1.500E+00  5.000E-01  2.000E+00  0.2500\n"
            "   412.50  0.000E+00  0.000E+00  0.000E+00  0.0000\n");
}

}  // namespace
}  // namespace korva
