#include "sky/clear_sky_data.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/errors.hpp"

namespace korva {
namespace {

namespace fs = std::filesystem;

const std::string kShipped = std::string(KORVA_SOURCE_DIR) + "/data/gcirrad.txt";

TEST(ClearSkyData, ShippedTableHoldsThePublishedValues) {
  const ClearSkyTable t = lidata(kShipped);
  EXPECT_EQ(t.lambda[0], 350);
  EXPECT_EQ(t.lambda[451], 801);
  // ASTM G173 Etr at 500 nm is 1.916 W/(m^2 nm) (stored as 0.19160).
  EXPECT_NEAR(t.fo[150], 1.916, 1e-6);
  // SPCTRAL2 coefficients interpolated to whole nm.
  EXPECT_NEAR(t.oza[250], 0.119412, 1e-5);  // 600 nm
  EXPECT_NEAR(t.aw[370], 2.01875, 1e-6);    // 720 nm
  EXPECT_NEAR(t.ag[412], 3.6, 1e-6);        // 762 nm
  EXPECT_NEAR(t.aw[451], 0.13375, 1e-6);    // 801 nm
}

class BadDataFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() / ("korva_gcirrad_" + std::to_string(::getpid()) + ".txt");
    std::ifstream in(kShipped);
    for (std::string line; std::getline(in, line);) lines_.push_back(line);
  }
  void TearDown() override { fs::remove(path_); }
  std::string error_for(const std::vector<std::string>& lines) {
    std::ofstream out(path_);
    for (const std::string& l : lines) out << l << '\n';
    out.close();
    try {
      lidata(path_);
    } catch (const InputError& e) {
      return e.what();
    }
    return "no error";
  }
  fs::path path_;
  std::vector<std::string> lines_;
};

TEST_F(BadDataFile, ErrorsNameTheFileAndLine) {
  std::vector<std::string> bad = lines_;
  bad[20].replace(11, 7, "  x.123");
  EXPECT_NE(error_for(bad).find(path_.string() + ", line 21: columns 12-18: expected a number for "
                                                 "oza, found \"x.123\""),
            std::string::npos);

  bad = lines_;
  std::swap(bad[10], bad[11]);
  EXPECT_NE(error_for(bad).find("line 11: expected the entry for 360 nm, found 362 nm"),
            std::string::npos);

  bad = lines_;
  bad.resize(100);
  EXPECT_NE(error_for(bad).find("the input ended after line 100 while a data line"),
            std::string::npos);

  // Digits without a point carry four implied decimals; a blank field is 0.
  std::vector<std::string> implied = lines_;
  implied[5].replace(4, 7, "   1012");
  implied[5].replace(18, 7, "       ");
  std::ofstream(path_) << [&] {
    std::string all;
    for (const std::string& l : implied) all += l + "\n";
    return all;
  }();
  const ClearSkyTable t = lidata(path_);
  EXPECT_NEAR(t.fo[0], 1.012, 1e-6);
  EXPECT_EQ(t.ag[0], 0.0F);

  EXPECT_THROW(lidata(path_.string() + ".missing"), FileError);
  EXPECT_THROW(lidata(fs::temp_directory_path()), FileError);  // a folder cannot be read
}

// A value is checked as the float it is stored in: finite as a double is not
// enough (Fo is stored times 10).
TEST_F(BadDataFile, ValuesOutOfTheRangeOfAFloatAreRejected) {
  struct Case {
    std::size_t col;
    const char* text;
  };
  for (const Case& c :
       {Case{11, "0.15D54"}, Case{4, "3.5E38 "}, Case{4, "4.0E37 "}, Case{25, "-1.E39 "}}) {
    std::vector<std::string> bad = lines_;
    bad[5].replace(c.col, 7, c.text);
    EXPECT_NE(error_for(bad).find("line 6: columns " + std::to_string(c.col + 1) + "-" +
                                  std::to_string(c.col + 7) + ": the number"),
              std::string::npos)
        << c.text << ": " << error_for(bad);
  }
}

// Values outside physical bounds (a negative absorption, an irradiance no sun
// gives) make the sky NaN or infinite: rejected naming the column and range.
TEST_F(BadDataFile, ValuesOutOfPhysicalBoundsAreRejected) {
  struct Case {
    std::size_t col;
    const char* text;
    const char* message;  // "" when the value is accepted
  };
  const Case cases[] = {
      {18, " -0.010", "columns 19-25: ag = -0.010 is out of its range 0 to 100"},
      {11, "-9.9E30", "columns 12-18: oza = -9.9E30 is out of its range 0 to 100"},
      {4, "3.0E37 ", "columns 5-11: Fo/10 = 3.0E37 is out of its range 0 to 1"},
      {4, "-.0001 ", "columns 5-11: Fo/10 = -.0001 is out of its range 0 to 1"},
      {25, "100.001", "columns 26-32: aw = 100.001 is out of its range 0 to 100"},
      {41, "   1.00", ""},  // the second entry's Fo/10 at its bound
      {62, "100.000", ""},  // the second entry's aw at its bound
  };
  for (const Case& c : cases) {
    std::vector<std::string> bad = lines_;
    bad[5].replace(c.col, 7, c.text);
    const std::string error = error_for(bad);
    if (*c.message == '\0') {
      EXPECT_EQ(error, "no error") << c.text;
    } else {
      EXPECT_NE(error.find("line 6: " + std::string(c.message)), std::string::npos)
          << c.text << ": " << error;
    }
  }
}

TEST(ClearSkyData, TheWorkingLayoutCopyComesFirst) {
  const fs::path dir = fs::temp_directory_path() / ("korva_find_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path second = dir / "second.txt";
  std::ofstream(second) << "x";
  EXPECT_EQ(find_data_file({dir / "missing.txt", second}), second);
  EXPECT_EQ(find_data_file({dir / "missing.txt"}), dir / "missing.txt");
  const auto candidates = default_data_candidates();
  EXPECT_EQ(candidates.front(), fs::path("../source/gcirrad.txt"));
  EXPECT_EQ(find_data_file({dir / "none.txt", candidates.back()}), candidates.back());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korva
