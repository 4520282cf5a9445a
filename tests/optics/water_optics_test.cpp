/*
 * Checks the shipped water optics table, the bio-optical model built on it, and the reader of a
 * user's own table of a and b. Expected values come from the published CSV tables, parsed here
 * without the reader under test, and from sums worked by hand. The table tests share one parsed
 * data object, and the model tests combine it with their own parameters. The reader tests write a
 * small temporary file, read it back and compare values or error text.
 */
#include "optics/water_optics.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors.hpp"
#include "shipped_water_optics.hpp"

namespace korva {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = KORVA_SOURCE_DIR;

const WaterOpticsData& shipped() {
  return test::shipped_water_optics();
}

// The (wavelength, values...) rows of a published table, as its text gives them.
std::vector<std::vector<double>> published(const std::string& name) {
  // A file that fails to open yields no rows rather than an error, so callers must check how many
  // rows they got.
  std::ifstream in(kSource / "data" / "water" / name);
  std::vector<std::vector<double>> out;
  bool header = true;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The first line that is neither blank nor a comment holds the column names. std::exchange
    // returns true for that line alone and false afterwards.
    if (std::exchange(header, false)) continue;
    std::vector<double> row;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) row.push_back(std::stod(cell));
    out.push_back(row);
  }
  return out;
}

TEST(WaterOpticsData, HoldsThePublishedValuesAtTheirOwnWavelengths) {
  const auto pope_fry = published("pope_fry_1997_aw.csv");
  // ASSERT rather than EXPECT: with an empty table the loop below would check nothing and still
  // pass.
  ASSERT_EQ(pope_fry.size(), 140U);
  // Exact equality is meant: at a row's own wavelength the lookup must return the stored number,
  // with no rounding left over from interpolation.
  for (const auto& r : pope_fry) EXPECT_EQ(shipped().a_w(r[0]), r[1]) << r[0] << " nm";
  // Smith & Baker only outside Pope & Fry's 380-727.5 nm.
  int outside = 0;
  for (const auto& r : published("smith_baker_1981_aw_bsw.csv")) {
    if (r[0] < 350 || r[0] > 800 || (r[0] >= 380 && r[0] <= 727.5)) continue;
    EXPECT_EQ(shipped().a_w(r[0]), r[1]) << r[0] << " nm";
    ++outside;
  }
  // The count shows that the loop really compared rows: 350, 360 and 370 nm, then 730 to 800 nm in
  // steps of 10.
  EXPECT_EQ(outside, 3 + 8);  // 350-370 and 730-800 nm
  const auto bricaud = published("bricaud_1998_aph.csv");
  ASSERT_EQ(bricaud.size(), 151U);
  for (const auto& r : bricaud) {
    // Column 3 holds the coefficient and column 4 the exponent; columns 1 and 2 are not compared.
    EXPECT_EQ(shipped().a_phi_coefficient(r[0]), r[3]) << r[0] << " nm";
    EXPECT_EQ(shipped().a_phi_exponent(r[0]), r[4]) << r[0] << " nm";
  }
  // Values quoted with the tables: Pope & Fry's minimum and a_w(440), a_w(700).
  EXPECT_EQ(shipped().a_w(417.5), 0.00442);
  EXPECT_EQ(shipped().a_w(440), 0.00635);
  EXPECT_EQ(shipped().a_w(700), 0.624);
}

TEST(WaterOpticsData, InterpolatesLinearlyBetweenTheTablesRows) {
  struct Case {
    double nm, a_w, a_phi;  // a_phi: A_phi, by hand from the published rows
  };
  // The two tables have different spacing, so one wavelength gives two fractions. 441.25 nm lies
  // 1.25/2.5 = 0.5 of the way between the water rows, but 1.25/2 = 0.625 between the phytoplankton
  // rows.
  const std::vector<Case> cases = {
      {441.25, (0.00635 + 0.00696) / 2, 0.037824 + (0.0374489 - 0.037824) * 0.625},
      {401.0, 0.00663 + (0.00579 - 0.00663) * 0.4, (0.0240515 + 0.0248166) / 2},
      // Between the two sources: Smith & Baker at 370, Pope & Fry at 380 nm.
      {375.0, (0.03 + 0.01137) / 2, NAN},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(shipped().a_w(c.nm), c.a_w, 1e-15) << c.nm << " nm";
    // NaN marks a wavelength without phytoplankton data. It never equals itself, so it needs isnan
    // rather than a comparison.
    if (std::isnan(c.a_phi)) {
      EXPECT_TRUE(std::isnan(shipped().a_phi_coefficient(c.nm)));
    } else {
      EXPECT_NEAR(shipped().a_phi_coefficient(c.nm), c.a_phi, 1e-15) << c.nm << " nm";
    }
  }
  // Morel's pure-seawater scattering, 0.00288 at 500 nm.
  EXPECT_NEAR(shipped().b_sw(500), 0.00288, 1e-9);
  // The ratio 400/500 = 0.8 raised to -4.32 is about 2.622, giving about 0.00755 per metre.
  EXPECT_NEAR(shipped().b_sw(400), 0.00288 * std::pow(0.8, -4.32), 5e-9);
}

TEST(BioOptical, GivesThePublishedModelsAtAFewWavelengths) {
  BioOpticalParameters p;
  p.chl = 0.5;
  p.ag440 = 0.05;
  p.cdom_slope = 0.014;
  const BioOptical water(shipped(), p);
  const double bp550 = 0.416 * std::pow(0.5, 0.766);  // Loisel & Morel
  struct Case {
    double nm, a, b_w, b_p;
  };
  // Absorption is the sum of water, A Chl^E and the ag440 term, which decays from 440 nm: 0.05
  // there, about 0.0107 at 550. At 441 nm the coefficient and exponent are each interpolated
  // before the power is taken.
  const std::vector<Case> cases = {
      {440, 0.00635 + 0.037824 * std::pow(0.5, 0.626633) + 0.05, 0.00288 * std::pow(0.88, -4.32),
       bp550 * 550 / 440},
      {550, 0.0565 + 0.00702755 * std::pow(0.5, 0.9311673) + 0.05 * std::exp(-0.014 * 110),
       0.00288 * std::pow(1.1, -4.32), bp550},
      // Midway between Bricaud's 440 and 442 nm rows; 0.4 of the way from
      // Pope & Fry's 440 to 442.5 nm.
      {441,
       0.00635 + 0.4 * (0.00696 - 0.00635) +
           (0.037824 + 0.0374489) / 2 * std::pow(0.5, (0.626633 + 0.619551) / 2) +
           0.05 * std::exp(-0.014),
       0.00288 * std::pow(0.882, -4.32), bp550 * 550 / 441},
  };
  for (const Case& c : cases) {
    const WaterIops w = water.at(c.nm);
    EXPECT_NEAR(w.a, c.a, 1e-12) << c.nm << " nm";
    EXPECT_NEAR(w.b_w, c.b_w, 1e-5 * c.b_w) << c.nm << " nm";  // the file's 6 digits
    EXPECT_NEAR(w.b_p, c.b_p, 1e-14) << c.nm << " nm";
  }
}

TEST(BioOptical, GivenParticleScatteringAndItsSlope) {
  BioOpticalParameters p;
  p.bp550 = 0.2;
  p.bp_exponent = 0.5;
  const BioOptical water(shipped(), p);
  // A given bp550 replaces the value derived from chlorophyll: 0.2 times the root of 1.375 is
  // about 0.2345.
  EXPECT_NEAR(water.at(400).b_p, 0.2 * std::sqrt(550.0 / 400.0), 1e-15);
  // Clear water, no chlorophyll: pure water alone, also beyond 700 nm.
  EXPECT_EQ(water.at(720).a, 1.231);
}

TEST(BioOptical, RefusesWhatItCannotModel) {
  BioOpticalParameters p;
  // Chlorophyll above zero makes the phytoplankton table necessary, so 720 nm is refused although
  // the water table covers it.
  p.chl = 1.0;
  const BioOptical water(shipped(), p);
  const std::string file = test::water_optics_path().string();
  struct Case {
    double nm;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {720, file + ": no phytoplankton absorption at 720 nm (Bricaud et al. 1998 give 400 "
                        "to 700 nm)"},
           {349.5, file + ": the wavelength 349.5 nm lies outside the table's 350 to 800 nm"}}) {
    try {
      water.at(c.nm);
      ADD_FAILURE() << c.nm << " nm accepted";
    } catch (const InputError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  p.chl = -0.1;
  // A bad parameter is refused on construction, a bad wavelength only when at() is called.
  try {
    BioOptical bad(shipped(), p);
    ADD_FAILURE() << "Chl -0.1 accepted";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), "the bio-optical parameter Chl = -0.1 must be a number 0 or above");
  }
}

class IopFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time from overwriting each other's
    // file.
    path_ = fs::temp_directory_path() / ("korva_iops_" + std::to_string(::getpid()) + ".csv");
  }
  void TearDown() override { fs::remove(path_); }
  IopTable write(const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path_) << text;
    return IopTable::read(path_);
  }
  std::string error_for(const std::string& text) {
    try {
      write(text);
    } catch (const InputError& e) {
      return e.what();
    }
    return "no error";
  }
  fs::path path_;
};

TEST_F(IopFile, InterpolatesBetweenRowsAndRefusesOutsideThem) {
  const IopTable t =
      write("# a user's water\nwavelength,a,b,g\n400,0.1,0.2,0.9\n500,0.3,0.1,0.8\n");
  EXPECT_EQ(t.at(400).a, 0.1);
  EXPECT_EQ(t.at(500).b, 0.1);
  const IopTable::Iop mid = t.at(450);
  EXPECT_NEAR(mid.a, 0.2, 1e-15);
  EXPECT_NEAR(mid.b, 0.15, 1e-15);
  // Stops the test here if the optional is empty, since the next line dereferences it.
  ASSERT_TRUE(mid.parameter.has_value());
  EXPECT_NEAR(*mid.parameter, 0.85, 1e-15);
  EXPECT_NEAR(t.at(475).a, 0.25, 1e-15);
  for (const double nm : {399.0, 500.5}) {
    try {
      t.at(nm);
      ADD_FAILURE() << nm << " nm accepted";
    } catch (const InputError& e) {
      // Streaming prints 399 and 500.5, where std::to_string would pad with zeros and not match
      // the message.
      std::ostringstream expected;
      expected << path_.string() << ": the wavelength " << nm
               << " nm lies outside the table's 400 to 500 nm";
      EXPECT_EQ(e.what(), expected.str());
    }
  }
  // A single row is a valid table at its own wavelength, and without a fourth column the parameter
  // stays empty.
  EXPECT_FALSE(write("wavelength,a,b\n400,0.1,0.2\n").at(400).parameter.has_value());
}

TEST_F(IopFile, MalformedLinesAreNamedByFileAndLine) {
  struct Case {
    std::string text, message;
  };
  const std::vector<Case> cases = {
      {"400,0.1,0.2\n", "line 1: expected the header wavelength,a,b, found \"400,0.1,0.2\""},
      {"wavelength,a\n400,0.1\n", "line 1: expected the header wavelength,a,b"},
      {"# comment\nwavelength,a,b\n400,0.1,0.2\n400,0.1,0.2\n",
       "line 4: the wavelength 400 nm does not follow 400 nm; wavelengths must increase strictly"},
      {"wavelength,a,b\n500,0.1,0.2\n450,0.1,0.2\n",
       "line 3: the wavelength 450 nm does not follow"},
      {"wavelength,a,b\n\n# c\n400,0.1,x\n", "line 4: expected a number for b, found \"x\""},
      {"wavelength,a,b\n400,0.1\n", "line 2: expected 3 comma-separated values, found 2"},
      {"wavelength,a,b\n400,-0.1,0.2\n", "line 2: a = -0.1 must not be negative"},
      {"wavelength,a,b\n400,0.1,-\n", "line 2: expected a number for b, found \"-\""},
  };
  for (const Case& c : cases) {
    // A substring search lets a case give only the start of the message.
    EXPECT_NE(error_for(c.text).find(path_.string() + ", " + c.message), std::string::npos)
        << error_for(c.text);
  }
  EXPECT_EQ(error_for("wavelength,a,b\n"), path_.string() + ": the table has no data rows");
}

TEST_F(IopFile, AMissingFileIsAFileError) {
  EXPECT_THROW(IopTable::read(path_.string() + ".none"), FileError);
}

}  // namespace
}  // namespace korva
