/*
 * Pins the printed forms of the table of estimates character by character, and the summary of
 * their relative errors. One table with a record for each of the 201 Sun geometries goes through
 * the file form and then the listing form, so the layout fixed for a single record is met again
 * inside whole outputs. The error tests build small tables from a helper and check first the
 * statistics, then the sentence made from them. Expected texts are literal, so a change of width,
 * wording or capital letter in the output has to be made here too.
 */
#include "report/estimate_table.hpp"

#include <gtest/gtest.h>

#include "../support/lines.hpp"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace korva {
namespace {

using test::lines_of;

// Columns are right-aligned in widths 10, 9, 12, 10 and 10, in the order thetasun, phisun,
// estimate, nsunquad, edair. The second record shows that a zero estimate keeps the exponent form
// and its width, so columns stay in line.
TEST(EstimateTable, RecordLayout) {
  EXPECT_EQ(estimate_record({80.0F, 360.0F, 1.25F, 1234, 1.5F}),
            "      80.0    360.0   1.250E+00      1234     1.500\n");
  EXPECT_EQ(estimate_record({0.0F, 0.0F, 0.0F, 0, 0.0F}),
            "       0.0      0.0   0.000E+00         0     0.000\n");
}

TEST(EstimateTable, FileHasNineHeadingLinesAndEveryRecord) {
  RunState s;
  s.crdetect.quantity = "plane irradiance";
  s.ctitle.title = "Test run";
  s.crdetect.xD = 1.0F;
  s.crdetect.zD = 5.0F;
  s.crsurf.wavenm = 550.0F;
  s.criop.a = 0.1F;
  s.criop.b = 0.3F;
  s.ccoral.ztop = 3.0F;
  s.ccoral.Rtop = 0.1F;
  s.ccoral.Rwall = 0.15F;
  std::vector<SunRecord> table;
  // The records follow the order of sun_geometries(), whose last entry is 80, 360; that is why the
  // last line checked below carries those angles.
  for (const SunGeometry& g : sun_geometries())
    table.push_back({g.thetasun, g.phisun, 0.5F, 7, 1.6F});
  std::ostringstream file;
  write_table_file(file, s, table, " W/(m^2 nm)    ");
  const std::vector<std::string> l = lines_of(file.str());
  ASSERT_EQ(l.size(), 9U + 201U);
  EXPECT_EQ(l[0], "  Table of the estimated plane irradiance for each Sun geometry");
  // The title is written at its full width: 8 characters and 72 blanks make 80.
  EXPECT_EQ(l[1], "Run title:  Test run" + std::string(72, ' '));
  EXPECT_EQ(l[2],
            "(Nsunquad is the number or rays received by the quad containing the sun; should be > "
            "1000 for good estimates)");
  EXPECT_EQ(l[3], "(Ed(air) is the total Sun and sky irradiance incident onto the sea surface)");
  EXPECT_EQ(l[4], "xD, yD, zD, wavenm, a, b, ztop, Rtop, Rwall:");
  // yD is not set above, so its 0.0 is the RunState default.
  EXPECT_EQ(l[5], "     1.0     0.0     5.0   550.0  0.1000  0.3000     3.0 0.10000 0.15000");
  EXPECT_EQ(l[6], "  201 = the number of data records");
  EXPECT_EQ(l[7], "  thetasun   phisun    Estimate  Nsunquad   Ed(air)");
  // The caller's unit text goes in as given, with its own leading and trailing blanks, between
  // fixed runs of 20 and 8 blanks.
  EXPECT_EQ(l[8], std::string(20, ' ') + " W/(m^2 nm)    " + std::string(8, ' ') + "W/(m^2 nm)");
  // Index 209 is the last line: 9 headings and 201 records make 210 lines, counted from 0.
  EXPECT_EQ(l[209], "      80.0    360.0   5.000E-01         7     1.600");

  std::ostringstream printout;
  std::ostringstream console;
  write_table_listing(printout, s, table, " W/(m^2 nm)    ", false);
  write_table_listing(console, s, table, " W/(m^2 nm)    ", true);
  const std::vector<std::string> p = lines_of(printout.str());
  const std::vector<std::string> c = lines_of(console.str());
  // The listing has 7 heading lines where the file has 9; its wording also differs in small ways,
  // such as the capital in "Sun", so the two sets of headings cannot share their expected texts.
  ASSERT_EQ(p.size(), 7U + 201U);
  EXPECT_EQ(p[0], "");
  EXPECT_EQ(p[2],
            "     (Nsunquad is the number or rays received by the quad containing the Sun; should "
            "be > 1000 for good estimates)");
  EXPECT_EQ(c[3],
            "     (Ed(air) is the total sun and sky irradiance incident onto the sea surface)");
  EXPECT_EQ(p[4], "");
  EXPECT_EQ(p.back(), l.back());
}

}  // namespace
}  // namespace korva

namespace korva {
namespace {

// Sets just the two fields that the relative error is made of; the others keep their defaults.
SunRecord with_error(float estimate, double standard_error) {
  SunRecord r;
  r.estimate = estimate;
  r.standard_error = standard_error;
  return r;
}

// A relative error is the standard error divided by the size of the estimate. An estimate of 0
// would divide by zero and a NaN error has no value, so both go to left_out rather than distort
// the median.
TEST(EstimateTable, RelativeErrorsLeaveOutZeroEstimatesAndErrorsOfOneUnit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 0.1, 0.3 and 0.2 counted; then 0.5, a negative estimate counting by its size.
  std::vector<SunRecord> table = {with_error(2.0F, 0.2), with_error(1.0F, 0.3),
                                  with_error(0.0F, 0.0), with_error(4.0F, 0.8),
                                  with_error(3.0F, nan)};
  RelativeErrors e = relative_errors(table);
  EXPECT_EQ(e.counted, 3U);
  EXPECT_EQ(e.left_out, 2U);
  EXPECT_DOUBLE_EQ(e.median, 0.2);
  EXPECT_DOUBLE_EQ(e.largest, 0.3);
  // 0.25 / |-0.5| = 0.5, which becomes the largest. Sorted, the values are 0.1, 0.2, 0.3, 0.5, and
  // the median is (0.2 + 0.3) / 2 = 0.25.
  table.push_back(with_error(-0.5F, 0.25));
  e = relative_errors(table);
  EXPECT_EQ(e.counted, 4U);
  EXPECT_DOUBLE_EQ(e.median, 0.25);  // between the middle two
  EXPECT_DOUBLE_EQ(e.largest, 0.5);
  // With nothing counted the median is NaN, not 0, which would read as a perfect estimate.
  e = relative_errors({with_error(0.0F, 0.0), with_error(1.0F, nan)});
  EXPECT_EQ(e.counted, 0U);
  EXPECT_EQ(e.left_out, 2U);
  EXPECT_TRUE(std::isnan(e.median));
}

// The line is built from up to four parts: the figures, a count of records left out, where the
// errors are or how to get them, and a hint on speed. An empty results name selects the --results
// advice, and the last argument turns the hint on.
TEST(EstimateTable, ErrorLineSaysWhereEachRecordsErrorIs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The records are out of order on purpose: sorted, 0.0012, 0.085 and 0.29 give the median 8.5 %,
  // while the last one is the smallest.
  const std::vector<SunRecord> table = {with_error(1.0F, 0.085), with_error(1.0F, 0.29),
                                        with_error(1.0F, 0.0012)};
  const std::string numbers =
      " Relative standard error of the estimates: median 8.5 %, largest 29 %";
  const std::string faster =
      "; --threads 0 traces faster, on every core with per-ray streams and local estimates";
  EXPECT_EQ(error_line(table, "run7.json", true),
            numbers + "; each record's is in run7.json" + faster + "\n");
  EXPECT_EQ(error_line(table, "", false), numbers + "; --results FILE writes each record's\n");
  // One error is counted, so it is both median and largest. The parenthesis on records left out
  // appears here and not above, where none were.
  EXPECT_EQ(error_line({with_error(1.0F, 0.0012), with_error(0.0F, 0.0)}, "r.csv", false),
            " Relative standard error of the estimates: median 0.12 %, largest 0.12 % (1 left "
            "out: an estimate of 0 or traced in a single unit of rays); each record's is in "
            "r.csv\n");
  // Nothing can be counted, so words take the place of the figures and no NaN is printed.
  EXPECT_EQ(error_line({with_error(0.0F, 0.0), with_error(1.0F, nan)}, "", true),
            " Relative standard error of the estimates: none to give (every estimate is 0 or was "
            "traced in a single unit of rays); --results FILE writes each record's" +
                faster + "\n");
}

}  // namespace
}  // namespace korva
