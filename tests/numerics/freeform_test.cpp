/*
 * Feeds short texts to FreeFormReader and compares the values, the lines and the error messages
 * that come back. One reader serves whole lines, fixed-width texts and groups of numbers from the
 * same stream, so what one call consumes decides what the next one sees. A group may run over
 * several lines, and once it has ended, reading goes on at the line after its last value. The name
 * given to the reader is the one its errors quote. Most checks are tables of cases run through a
 * helper or a loop.
 */
#include "numerics/freeform.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace korva {
namespace {

struct GroupCase {
  std::string input;
  std::vector<float> want;  // three fields, each starting at -1
  std::string next_line;    // what the next read_line returns ("" = input ended)
};

void check_group(const GroupCase& c) {
  SCOPED_TRACE(c.input);
  std::istringstream in(c.input);
  FreeFormReader reader(in, "case");
  // No case supplies -1, so a -1 left at the end shows a field that the group did not touch.
  std::vector<float> got(3, -1.0F);
  {
    // The group must go out of scope before the next read_line, which then has to return the
    // following line and not the rest of this one.
    FreeFormReader::Group g(reader);
    for (float& v : got) g.get("v", v);
  }
  EXPECT_EQ(got, c.want);
  // An empty next_line stands for the end of the input, so a case cannot use it to expect an empty
  // line.
  if (c.next_line.empty()) {
    EXPECT_THROW(reader.read_line("more"), InputError);
  } else {
    EXPECT_EQ(reader.read_line("more"), c.next_line);
  }
}

TEST(ReadGroup, FillsItsFieldsAndStopsAtTheRightLine) {
  // In "2*,5" two empty values leave the first two fields at -1 and 5 goes to the third. In "5*4"
  // three of the five copies fill the fields and two are dropped.
  const GroupCase cases[] = {
      GroupCase{"1 2 3\nnext", {1, 2, 3}, "next"},
      GroupCase{"1,2,3\nnext", {1, 2, 3}, "next"},
      GroupCase{"  1 ,  2 ,3\nnext", {1, 2, 3}, "next"},
      GroupCase{"1\t2\t3\nnext", {1, 2, 3}, "next"},
      GroupCase{"1,,3\nnext", {1, -1, 3}, "next"},   // empty value keeps
      GroupCase{",2,3\nnext", {-1, 2, 3}, "next"},   // leading comma
      GroupCase{"3*7\nnext", {7, 7, 7}, "next"},     // repeat
      GroupCase{"2*,5\nnext", {-1, -1, 5}, "next"},  // repeated empties
      GroupCase{"5*4\nnext", {4, 4, 4}, "next"},     // surplus copies dropped
      GroupCase{"1 /\nnext", {1, -1, -1}, "next"},   // slash ends the group
      GroupCase{"1 2/3\nnext", {1, 2, -1}, "next"},
      GroupCase{"1 2\n3 and a comment\nnext", {1, 2, 3}, "next"},  // continues
      GroupCase{"\n\n  \n1 2 3\nnext", {1, 2, 3}, "next"},         // blank lines skipped
      GroupCase{"1\n,2 3\nnext", {1, 2, 3}, "next"},               // comma after a line end
      GroupCase{"1 2 3 4 5 words\nnext", {1, 2, 3}, "next"},       // rest of line ignored
      GroupCase{"1.5d2 -2.5E-1 +.5\nnext", {150, -0.25F, 0.5F}, "next"},
      GroupCase{"1. 2e0 3D+00\r\nnext\r\n", {1, 2, 3}, "next"},  // CR LF
      GroupCase{"1 2 3", {1, 2, 3}, ""}};
  for (const GroupCase& c : cases) check_group(c);
}

TEST(ReadGroup, IntegersAndCountsSizeTheRest) {
  std::istringstream in("3 10 20\n 30 -4 tail\n");
  FreeFormReader reader(in, "case");
  FreeFormReader::Group g(reader);
  std::int32_t n = 0;
  g.get("n", n);
  std::vector<std::int32_t> v(static_cast<std::size_t>(n) + 1, 0);
  for (auto& x : v) g.get("x", x);
  EXPECT_EQ(v, (std::vector<std::int32_t>{10, 20, 30, -4}));
  EXPECT_EQ(reader.line(), 2);
}

struct ErrorCase {
  std::string input;
  // Chooses which get is tested: the one for 32-bit integers or the one for floats.
  bool integer;
  std::string message_part;
};

void check_error(const ErrorCase& c) {
  SCOPED_TRACE(c.input);
  std::istringstream in(c.input);
  FreeFormReader reader(in, "defaults_wall.txt");
  FreeFormReader::Group g(reader);
  try {
    // Three values are asked for, so the bad one may stand anywhere among them, and "1 2" fails on
    // the third, for which there is no input.
    for (int k = 0; k < 3; ++k) {
      if (c.integer) {
        std::int32_t v = 0;
        g.get("nRays", v);
      } else {
        float v = 0;
        g.get("ztop", v);
      }
    }
    FAIL() << "no error for " << c.input;
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
  }
}

TEST(ReadGroup, ErrorsNameSourceLineFieldAndValue) {
  const ErrorCase cases[] = {
      ErrorCase{"\n1 abc 3\n", false,
                "defaults_wall.txt, line 2: expected a number for ztop, found \"abc\""},
      ErrorCase{"1 2.5 3\n", true, "line 1: expected a whole number for nRays, found \"2.5\""},
      ErrorCase{"1 99999999999 3\n", true, "99999999999 for nRays is out of the range"},
      ErrorCase{"1 1e50 3\n", false, "1e50 for ztop is out of the range of a real"},
      ErrorCase{"0*5\n", false, "bad repeat count in \"0*5\""},
      ErrorCase{"1 nan 3\n", false, "found \"nan\""},
      ErrorCase{"1 2\n", false,
                "defaults_wall.txt: the input ended after line 1 while a value for ztop"}};
  for (const ErrorCase& c : cases) check_error(c);
}

// A number given whole as text is read by the number groups' rule: decimal
// only, the whole text, finite.
TEST(DecimalReal, IsTheWholeTextAsADecimalNumber) {
  const std::pair<const char*, double> numbers[] = {
      {"16", 16.0},   {"-0.5", -0.5}, {"+2.", 2.0},     {".25", 0.25},
      {"1e2", 100.0}, {"1D-1", 0.1},  {"-180", -180.0},
  };
  for (const auto& [text, value] : numbers) {
    // The comparison is exact: "1D-1" must give the very double that 0.1 is.
    EXPECT_EQ(decimal_real<double>(text), value) << text;
  }
  EXPECT_EQ(decimal_real<float>("0.1"), 0.1F);
  for (const char* text : {"0x10", "0X1p4", "inf", "-infinity", "nan", "", " 16", "16 ", "16x",
                           "1e", "--1", ".", "1e400", "1,5"}) {
    // 1e400 has the right form but is beyond a double, whose largest value is about 1.8e308; it is
    // refused, not turned into infinity.
    EXPECT_EQ(decimal_real<double>(text), std::nullopt) << text;
  }
  EXPECT_EQ(decimal_real<float>("1e39"), std::nullopt);  // beyond a float
}

TEST(ReadText, CutsOrBlankFillsToItsWidth) {
  std::istringstream in("abcdefg\nab\r\n");
  FreeFormReader reader(in, "case");
  EXPECT_EQ(reader.read_text(5, "name"), "abcde");
  // The "fg" cut from the first line is gone, as each call takes a whole line. The carriage return
  // is dropped before the blanks are added.
  EXPECT_EQ(reader.read_text(5, "name"), "ab   ");
  EXPECT_THROW(reader.read_text(5, "name"), InputError);
}

// A line is read up to a bound (a file without line ends would fill the
// memory), naming the line; a UTF-8 byte-order mark opening the input is
// dropped; elsewhere those bytes are text.
TEST(ReadLine, IsBoundedAndDropsAnOpeningByteOrderMark) {
  const std::size_t max = FreeFormReader::kMaxLineChars;
  struct Case {
    std::string input;
    std::vector<std::string> lines;  // read before the error, or all
    std::string error;               // "" when every line reads
  };
  // The bound counts the carriage return: 4096 characters before a bare line end pass, the same
  // with CR LF are 4097 and fail. The messages spell out 4096, so they must change together with
  // kMaxLineChars. A mark alone on its line gives an empty line, not the end of the input.
  const Case cases[] = {
      {std::string(max, 'x') + "\n", {std::string(max, 'x')}, ""},
      {std::string(max, 'x') + "\r\n", {}, "src, line 1 is longer than 4096 characters"},
      {"a\n" + std::string(max + 1, '\0'), {"a"}, "src, line 2 is longer than 4096 characters"},
      {"b\n" + std::string(10 * max, 'y'), {"b"}, "src, line 2 is longer than 4096 characters"},
      {"\xEF\xBB\xBFroot\n\xEF\xBB\xBFtwo\n", {"root", "\xEF\xBB\xBFtwo"}, ""},
      {"\xEF\xBB\xBF\n", {""}, ""},
  };
  for (const Case& c : cases) {
    // Some inputs run to 40960 characters, so the trace shows only their start.
    SCOPED_TRACE(c.input.substr(0, 20));
    std::istringstream in(c.input);
    FreeFormReader reader(in, "src");
    for (const std::string& line : c.lines) EXPECT_EQ(reader.read_line("a line"), line);
    try {
      reader.read_line("a line");
      ADD_FAILURE() << "a line too many";
    } catch (const InputError& e) {
      // Every case ends in an exception: where no error is expected, one more read must meet the
      // end of the input.
      const std::string want = c.error.empty() ? "src: the input ended" : c.error;
      EXPECT_EQ(std::string(e.what()).rfind(want, 0), 0U) << e.what();
    }
  }
}

}  // namespace
}  // namespace korva
