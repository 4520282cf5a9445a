/*
 * Turns wavelength text into bands, gives each band its absorption, scattering and reflectances,
 * and compares the numbers, error messages and printout with values worked out by hand. Band
 * optics come from a bio-optical model or a table of a and b, reflectances from spectra, and the
 * run's own values fill whatever has no source. The sources are passed as pointers to locals of
 * each test, so these must outlive the calls that use them. A last test inverts a backscatter
 * fraction to a Fournier-Forand index and integrates the sampler's density to get the fraction
 * back.
 */
#include "optics/band_optics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "../support/lines.hpp"
#include "optics/phase_functions.hpp"
#include "platform/errors.hpp"
#include "shipped_water_optics.hpp"

namespace korva {
namespace {

const WaterOpticsData& shipped() {
  return test::shipped_water_optics();
}

// Text that parses returns "no error", so a wrongly accepted case fails the comparison with a
// readable value. Exceptions other than InputError pass through and fail the test.
std::string error_of(const std::string& text) {
  try {
    parse_wavelengths(text);
  } catch (const InputError& e) {
    return e.what();
  }
  return "no error";
}

TEST(ParseWavelengths, RangesListsAndSingleValues) {
  struct Case {
    std::string text;
    std::size_t count;
    double first, second, last;
  };
  // Each row gives the text, the number of bands, then the first, second and last band. For a
  // single band the second value is not checked.
  const std::vector<Case> cases = {
      {"400:700:10", 31, 400, 410, 700},
      // 40 steps of 7.5 reach the end; 7 nm stops at the last step below it.
      {"400:700:7.5", 41, 400, 407.5, 700},
      {"400:700:7", 43, 400, 407, 400 + 42 * 7},
      // A step that binary fractions do not hold still ends on the end.
      {" 400.1 : 400.4 : 0.1 ", 4, 400.1, 400.2, 400.4},
      {"500:500:5", 1, 500, 500, 500},
      {"412,443,490", 3, 412, 443, 490},
      {"412 , 4.43D2", 2, 412, 443, 443},
      {"550", 1, 550, 550, 550},
      {"300,1000", 2, 300, 1000, 1000},
      // kMostSpectralBands exactly: 1023 steps.
      {"400:911.5:0.5", kMostSpectralBands, 400, 400.5, 911.5},
  };
  // The first and last bands must match to the bit, because they are numbers the user typed or
  // whole steps from them. The second may carry rounding, as 400.1 + 0.1 need not equal 400.2
  // exactly, hence the 1e-12.
  for (const Case& c : cases) {
    const std::vector<double> nm = parse_wavelengths(c.text);
    ASSERT_EQ(nm.size(), c.count) << c.text;
    EXPECT_EQ(nm.front(), c.first) << c.text;
    if (nm.size() > 1) {
      EXPECT_NEAR(nm[1], c.second, 1e-12) << c.text;
    }
    EXPECT_EQ(nm.back(), c.last) << c.text;
    for (std::size_t k = 1; k < nm.size(); ++k) ASSERT_GT(nm[k], nm[k - 1]) << c.text;
  }
  // Every band of a range is start + k step, not a running sum.
  const std::vector<double> fine = parse_wavelengths("400:700:0.3");
  // 300 / 0.3 is 1000 steps, so 1001 bands, although 0.3 has no exact binary form.
  ASSERT_EQ(fine.size(), 1001U);
  // The last band is left out because a range that reaches its end is held to the end as typed,
  // which start + k step need not equal to the bit.
  for (std::size_t k = 0; k + 1 < fine.size(); ++k) ASSERT_EQ(fine[k], 400 + k * 0.3) << k;
}

TEST(ParseWavelengths, ErrorsNameTheTextAndTheFault) {
  struct Case {
    std::string text, message;
  };
  // A colon decides before a comma, so "400:700:1,5" is a range with the bad step "1,5". Near 400
  // doubles lie about 5.7e-14 apart, so a step of 1e-14 would repeat bands, and with only about
  // 100 steps the band limit would not catch it. From 400 to 912 by 0.5 is 1024 steps, hence 1025
  // bands, one too many.
  const std::vector<Case> cases = {
      {"", "no wavelength given; give start:end:step, values apart by commas or one value"},
      {"  ", "no wavelength given; give start:end:step, values apart by commas or one value"},
      {"412,abc", "\"abc\" is not a number"},
      {"412,,443", "a value is missing"},
      {"412,", "a value is missing"},
      {"400:700:1,5", "\"1,5\" is not a number"},
      {"400:700", "a range is start:end:step"},
      {"400:700:10:5", "a range is start:end:step"},
      {"400:700:0", "the step 0 nm must be above 0"},
      {"400:700:-5", "the step -5 nm must be above 0"},
      {"700:400:10", "the end 400 nm lies below the start 700 nm"},
      {"443,412", "412 nm does not follow 443 nm; wavelengths must increase strictly"},
      {"443,443", "443 nm does not follow 443 nm; wavelengths must increase strictly"},
      {"250", "250 nm lies outside 300 to 1000 nm"},
      {"400:1100:10", "1100 nm lies outside 300 to 1000 nm"},
      {"nan", "\"nan\" is not a number"},
      {"1e999", "\"1e999\" is not a number"},
      {"400:400.000000000001:1e-14", "the step 1e-14 nm is too small to tell the bands apart"},
      {"400:912:0.5", "1025 bands, more than the 1024 a run may have"},
      {"400:700:0.0001", "3000001 bands, more than the 1024 a run may have"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.text), "the wavelengths \"" + c.text + "\": " + c.message);
  }
}

SpectralReflectance reflectance(const std::string& text, const std::string& source) {
  std::istringstream in(text);
  return SpectralReflectance(in, source);
}

TEST(SpectralReflectance, LinearBetweenRowsAndRefusedOutsideOrAboveOne) {
  // The comment row before the header is skipped. At 450 nm, a quarter of the way from 400 to 600,
  // R is 0.2 + 0.25 x 0.4 = 0.3.
  const SpectralReflectance r = reflectance("# sand\nwavelength,R\n400,0.2\n600,0.6\n", "sand.csv");
  EXPECT_EQ(r.at(400), 0.2);
  EXPECT_NEAR(r.at(450), 0.3, 1e-15);
  EXPECT_EQ(r.at(600), 0.6);
  struct Case {
    std::string text, message;
  };
  const std::vector<Case> cases = {
      {"wavelength,R\n400,0.2\n500,1.2\n",
       "sand.csv: R = 1.2 at 500 nm; a reflectance is at most 1"},
      {"wavelength,R\n400,-0.1\n", "sand.csv, line 2: R = -0.1 must not be negative"},
      {"wavelength,a\n400,0.1\n", "sand.csv, line 1: expected the header wavelength,R"},
  };
  for (const Case& c : cases) {
    try {
      reflectance(c.text, "sand.csv");
      ADD_FAILURE() << c.text << " accepted";
    } catch (const InputError& e) {
      // Only the start of the message is compared, so more text may follow it.
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
  }
  // The directory is that of the shipped data, so only the file itself is missing. That raises
  // FileError, not the InputError of bad contents.
  EXPECT_THROW(SpectralReflectance::read(test::water_optics_path().parent_path() / "no-such.csv"),
               FileError);
}

TEST(BandOpticsBuilder, BioOpticalClearWaterIsThePureWaterOfTheData) {
  // Chlorophyll and ag440 keep their defaults, which must add nothing to the absorption of water;
  // only particle scattering is set.
  BioOpticalParameters p;
  p.bp550 = 0.2;
  p.bp_exponent = 1.5;
  const BioOptical model(shipped(), p);
  // Rows of Pope & Fry (417.5, 440 nm) and of Smith & Baker (750 nm).
  const std::vector<double> nm = {417.5, 440, 750};
  // The values 9 for a and b are decoys that would show up in a band if the run's own optics were
  // used despite the model.
  const RunOptics run{.a = 9, .b = 9, .Rtop = 0.3, .Rwall = 0.1};
  const std::vector<BandOptics> bands = band_optics(nm, {.model = &model}, run);
  ASSERT_EQ(bands.size(), nm.size());
  for (std::size_t k = 0; k < nm.size(); ++k) {
    const BandOptics& b = bands[k];
    EXPECT_EQ(b.nm, nm[k]);
    EXPECT_EQ(b.a, shipped().a_w(nm[k])) << nm[k];
    EXPECT_EQ(b.b_w, shipped().b_sw(nm[k])) << nm[k];
    // At 440 nm this is 0.2 x 1.25^1.5, about 0.2795.
    EXPECT_NEAR(b.b_p, 0.2 * std::pow(550 / nm[k], 1.5), 1e-15) << nm[k];
    EXPECT_FALSE(b.parameter.has_value());
    EXPECT_EQ(b.Rtop, 0.3);
    EXPECT_EQ(b.Rwall, 0.1);
  }
  EXPECT_EQ(bands[0].a, 0.00442);  // Pope & Fry's minimum
}

TEST(BandOpticsBuilder, UserTableAndSpectraInterpolateAndTheRunFillsTheRest) {
  std::istringstream text("wavelength,a,b,g\n400,0.1,0.3,0.9\n500,0.3,0.1,0.8\n");
  const IopTable table(text, "water.csv");
  const SpectralReflectance wall = reflectance("wavelength,R\n350,0.1\n550,0.5\n", "wall.csv");
  const RunOptics run{.a = 9, .b = 9, .Rtop = 0.35, .Rwall = 9};
  const std::vector<BandOptics> bands =
      band_optics({400, 425, 500}, {.table = &table, .wall = &wall}, run);
  ASSERT_EQ(bands.size(), 3U);
  const BandOptics& mid = bands[1];
  // 425 nm is a quarter of the way from 400 to 500: a = 0.1 + 0.05, b = 0.3 - 0.05 and g = 0.9 -
  // 0.025. The table's b all goes to the particles, so c = 0.15 + 0 + 0.25.
  EXPECT_NEAR(mid.a, 0.15, 1e-15);
  EXPECT_EQ(mid.b_w, 0.0);
  EXPECT_NEAR(mid.b_p, 0.25, 1e-15);
  ASSERT_TRUE(mid.parameter.has_value());
  EXPECT_NEAR(*mid.parameter, 0.875, 1e-15);
  EXPECT_NEAR(mid.c(), 0.4, 1e-15);
  EXPECT_EQ(mid.Rtop, 0.35);
  // The wall spectrum has its own grid: 425 is 75/200 of the way from 350 to 550, giving 0.1 +
  // 0.375 x 0.4 = 0.25.
  EXPECT_NEAR(mid.Rwall, 0.25, 1e-15);
  EXPECT_EQ(bands[2].a, 0.3);
  EXPECT_EQ(bands[2].Rwall, 0.4);
  // No water source: the run's own a and b, all of b by particles.
  const BandOptics own = band_optics({480}, {}, {.a = 0.1, .b = 0.2, .Rtop = 0.3, .Rwall = 0.4})[0];
  EXPECT_EQ(own.a, 0.1);
  EXPECT_EQ(own.b_w, 0.0);
  EXPECT_EQ(own.b_p, 0.2);
  EXPECT_EQ(own.Rwall, 0.4);
}

TEST(BandOpticsBuilder, ErrorsNameTheSourceAndTheWavelength) {
  std::istringstream text("wavelength,a,b\n400,0.1,0.3\n500,0.3,0.1\n");
  const IopTable table(text, "water.csv");
  const SpectralReflectance top = reflectance("wavelength,R\n400,0.1\n480,0.5\n", "top.csv");
  BioOpticalParameters p;
  // Chlorophyll must be above zero for the 710 nm case to fail, since clear water is accepted at
  // 750 nm.
  p.chl = 1;
  const BioOptical model(shipped(), p);
  const std::string data = test::water_optics_path().string();
  struct Case {
    std::vector<double> nm;
    BandOpticsSources from;
    std::string message;
  };
  // In the first three cases the first wavelength is valid and the second is not, so the message
  // must name the offending band.
  const std::vector<Case> cases = {
      {{450, 490},
       {.top = &top},
       "top.csv: the wavelength 490 nm lies outside the table's 400 to 480 nm"},
      {{400, 510},
       {.table = &table},
       "water.csv: the wavelength 510 nm lies outside the table's 400 to 500 nm"},
      {{650, 710},
       {.model = &model},
       data + ": no phytoplankton absorption at 710 nm (Bricaud et al. 1998 give 400 to 700 nm)"},
      {{450},
       {.table = &table, .model = &model},
       "the water's optics come from a table of a and b (water.csv) or from the bio-optical model, "
       "not from both"},
  };
  for (const Case& c : cases) {
    try {
      band_optics(c.nm, c.from, {});
      ADD_FAILURE() << c.message;
    } catch (const InputError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(BandOpticsPrintout, SaysWhereTheOpticsCameFromAndTabulatesEveryBand) {
  BioOpticalParameters p;
  p.chl = 0.5;
  p.ag440 = 0.05;
  const BioOptical model(shipped(), p);
  const SpectralReflectance top = reflectance("wavelength,R\n400,0.1\n700,0.4\n", "top.csv");
  const BandOpticsSources from{.model = &model, .top = &top};
  std::ostringstream out;
  // The same sources go to both calls, because the heading takes its file names and model
  // parameters from them.
  write_band_optics(out, band_optics({440, 550}, from, {.Rwall = 0.2}), from);
  const std::vector<std::string> lines = test::lines_of(out.str());
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(lines[0], "  Optics of the 2 bands from the bio-optical model over " +
                          test::water_optics_path().string() +
                          ": Chl = 0.5 mg/m^3, ag440 = 0.05 1/m, S = 0.014 1/nm, bp550 from Chl, "
                          "exponent 1; Rtop from top.csv; Rwall the run's");
  EXPECT_EQ(lines[1],
            "       nm    a [1/m]  b_w [1/m]  b_p [1/m]    c [1/m]  omega0    Rtop   Rwall");
  // 440 nm: a = 0.00635 + 0.037824 0.5^0.626633 + 0.05, b_w = b_sw(440),
  // b_p = 0.416 0.5^0.766 550/440; Rtop 40/300 of the way from 0.1 to 0.4.
  EXPECT_EQ(lines[2],
            "   440.00 8.0848E-02 5.0030E-03 3.0578E-01 3.9163E-01  0.7936  0.1400  0.2000");

  std::istringstream text("wavelength,a,b,g\n400,0.1,0.3,0.9\n500,0.3,0.1,0.8\n");
  const IopTable table(text, "water.csv");
  std::ostringstream with_parameter;
  write_band_optics(with_parameter, band_optics({450}, {.table = &table}, {}), {.table = &table});
  const std::vector<std::string> t = test::lines_of(with_parameter.str());
  ASSERT_EQ(t.size(), 3U);
  EXPECT_EQ(t[0],
            "  Optics of the 1 band from the table of a and b water.csv; Rtop the run's; "
            "Rwall the run's");
  // This column appears only when the bands carry a phase function parameter; the model's heading
  // above ends at Rwall.
  EXPECT_EQ(t[1].substr(t[1].size() - 11), "  parameter");
  EXPECT_EQ(t[2],
            "   450.00 2.0000E-01 0.0000E+00 2.0000E-01 4.0000E-01  0.5000  0.0000  0.0000"
            "     0.8500");
}

}  // namespace
}  // namespace korva

namespace korva {
namespace {

// The index n found for a backscatter fraction gives that fraction when the
// Fournier-Forand phase function of the tracer is integrated over the back
// hemisphere (its own tabulated density, not the closed form solved).
TEST(FournierForandBackscatter, TheIndexFoundBackscattersTheFraction) {
  for (const double mu : {3.5, 3.7}) {
    for (const double bbp : {0.005, 0.0183, 0.03}) {
      SCOPED_TRACE("mu " + std::to_string(mu) + ", bbp " + std::to_string(bbp));
      const double n = fournier_forand_n(bbp, mu);
      // The index is narrowed to float here, one reason the comparison below is relative and not
      // to the last digits.
      const FournierForandSampler ff(static_cast<float>(n), static_cast<float>(mu), nullptr);
      // Midpoints in cos psi over [-1, 0]: density per unit cosine.
      constexpr int kSteps = 20000;
      double back = 0.0;
      // Each of the 20000 strips is 5e-5 wide in cosine, the first centred on -0.999975, so
      // dividing by kSteps multiplies the density by the strip's width.
      for (int k = 0; k < kSteps; ++k) back += ff.density(-1.0 + (k + 0.5) / kSteps) / kSteps;
      // One per cent of the fraction itself, so the smallest, 0.005, is held to 5e-5.
      EXPECT_NEAR(back, bbp, 0.01 * bbp);
    }
  }
  try {
    // Half of the light scattered backwards is beyond what the solver accepts, and the message
    // must give the refused value.
    fournier_forand_n(0.5, 3.5);
    ADD_FAILURE() << "a backscatter of one half found an index";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("bbp_ratio = 0.5"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace korva
