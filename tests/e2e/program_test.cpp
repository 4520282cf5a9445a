// The korva program as a user runs it: in a working folder, exit status and
// the one line it prints on failure.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include "korva_process.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using korva::test::Result;
using korva::test::run_in;
using korva::test::slurp;

// Gives each test its own folder tree, shaped as the program's relative paths expect: korva runs
// in work/ and writes to ../output. No defaults file is put there, so a test that needs one must
// place it in work/ itself before it calls run_in.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes that run at the same time out of each
    // other's folders.
    root_ = fs::temp_directory_path() /
            ("korva_e2e_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run killed before TearDown can leave a folder of the same name; a defaults file still in
    // it would make copy_file fail, as it does not overwrite.
    fs::remove_all(root_);
    fs::create_directories(root_ / "work");
    for (const char* sub : {"Printout", "Ray_tracks", "Efiles"}) {
      fs::create_directories(root_ / "output" / sub);
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(Program, RunsTheShippedExampleAndStopsCleanly) {
  const fs::path example = fs::path(KORVA_SOURCE_DIR) / "examples" / "wall";
  fs::copy_file(example / "defaults_wall.txt", root_ / "work" / "defaults_wall.txt");
  // With no input given, run_in types forty empty lines, so the whole dialogue is answered with
  // bare line ends.
  const Result r = run_in(root_ / "work");
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  std::string progress;
  for (int p = 10; p <= 100; p += 10) {
    // The padding keeps the numbers right-aligned: three blanks before 10 to 90, two before 100.
    progress += (p < 100 ? "   " : "  ") + std::to_string(p) + " percent done\n";
  }
  // The dialogue, the inputs, progress, the sky check, the estimate table
  // and the summary, in that order.
  const std::string parts[] = {"  Input for Korvana (KORVA) Code\n",
                               " ---->Do you want to overwrite the old defaults file (y/n)?\n",
                               "  Program running (max time =    10.00 hours) Please wait...\n\n" +
                                   progress +
                                   "\n  Check on the sky radiance initialization (zenith Sun):\n",
                               "\n  Table of the estimated radiance for each Sun geometry\n",
                               "\n  SUMMARY STATISTICS:\n",
                               "  Total ray tracing (wall clock) time = "};
  // Each search starts where the part before was found, so a part printed too early counts as
  // missing even though the output holds it.
  std::size_t at = 0;
  for (const std::string& part : parts) {
    const std::size_t next = r.output.find(part, at);
    ASSERT_NE(next, std::string::npos) << part << "\n----\n" << r.output;
    at = next;
  }
  const std::string printout = slurp(root_ / "output" / "Printout" / "wall_example_Printout.txt");
  EXPECT_EQ(printout.rfind("   ____", 0), 0U) << printout;
  EXPECT_NE(printout.find(" Total ray tracing (wall clock) computation time = "),
            std::string::npos);
  std::ifstream table(root_ / "output" / "Efiles" / "wall_example_table.txt");
  int table_lines = 0;
  for (std::string line; std::getline(table, line);) ++table_lines;
  // 201 is also the number of records this example gives in its JSON results; the other nine lines
  // come on top of them.
  EXPECT_EQ(table_lines, 9 + 201);
  std::ifstream tracks(root_ / "output" / "Ray_tracks" / "wall_example_ray_tracks.txt");
  std::string first;
  std::getline(tracks, first);
  EXPECT_EQ(first,
            "Ray track file for run:  " +
                std::string(
                    "Radiance sensor 1 m from a reef wall at 5 m depth, coastal water, clear sky"));
  // The title line was already taken by the getline above, so the count covers what follows it.
  // Each comparison adds 1 for a line that opens with "Ray =" and 0 for any other.
  int ray_lines = 0;
  for (std::string line; std::getline(tracks, line);) ray_lines += line.rfind("Ray =", 0) == 0;
  EXPECT_EQ(ray_lines, 20);
}

// The semi-empirical sky reads ../source/gcirrad.txt when the working layout
// has one, and the copy shipped with the program otherwise.
TEST_F(Program, SemiEmpiricalSkyFindsItsDataFile) {
  std::ifstream in(fs::path(KORVA_SOURCE_DIR) / "examples" / "wall" / "defaults_wall.txt");
  std::ofstream out(root_ / "work" / "defaults_wall.txt");
  // Lines of the example are recognised by the value names written behind their numbers and
  // replaced whole. If those names change in the example, the line is copied as it is and the test
  // silently runs another scene.
  for (std::string line; std::getline(in, line);) {
    if (line.find("windspeed wavenm iskymodel") != std::string::npos) line = "   5.0  550.0  2";
    if (line.find("Rsky Edtotl") != std::string::npos) line = "   0.0  0.0  0.0";
    if (line.find("nRays iseed epsRaywt") != std::string::npos) line = "   2000  12345  1.0E-06";
    out << line << '\n';
  }
  // The stream lives until the test ends, so it must be closed here; otherwise korva could read a
  // file whose last part is still in the buffer.
  out.close();
  // No ../source folder exists yet, so this run must fall back on the shipped copy.
  Result r = run_in(root_ / "work");
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(r.output.find("       0.0      0.0"), std::string::npos) << r.output;

  fs::create_directories(root_ / "source");
  // A file of one line is too short to be used, and that is the point: the error names the file
  // that was read. If the working copy were passed over, the run would succeed as the first one
  // did.
  std::ofstream(root_ / "source" / "gcirrad.txt") << "header\n";
  r = run_in(root_ / "work");
  EXPECT_EQ(r.status, 2) << r.errors;
  EXPECT_EQ(r.errors,
            "korva: input error: ../source/gcirrad.txt: the input ended after line 1 while a "
            "header line was expected\n");
}

TEST_F(Program, MissingOutputFoldersAreMadeInsideAnExistingOne) {
  const fs::path example = fs::path(KORVA_SOURCE_DIR) / "examples" / "wall";
  fs::copy_file(example / "defaults_wall.txt", root_ / "work" / "defaults_wall.txt");
  const std::string args = "--batch --quiet --set nRays=200";
  // SetUp made these three folders; only the empty output/ stays.
  for (const char* sub : {"Printout", "Ray_tracks", "Efiles"})
    fs::remove_all(root_ / "output" / sub);
  Result r = run_in(root_ / "work", "", args);
  EXPECT_EQ(r.status, 0) << r.errors;
  for (const char* file :
       {"Printout/wall_example_Printout.txt", "Ray_tracks/wall_example_ray_tracks.txt",
        "Efiles/wall_example_table.txt"}) {
    EXPECT_TRUE(fs::is_regular_file(root_ / "output" / file)) << file;
  }

  // A missing output folder itself is not made: a typo in its name is named.
  fs::remove_all(root_ / "output");
  // The same arguments worked a moment ago, so the missing output folder is the only cause of this
  // failure.
  r = run_in(root_ / "work", "", args);
  EXPECT_EQ(r.status, 3) << r.errors;
  EXPECT_EQ(r.errors,
            "korva: file error: the output folder ../output does not exist; create it or name "
            "an existing one (only its Printout/, Ray_tracks/ and Efiles/ are made)\n");
  EXPECT_FALSE(fs::exists(root_ / "output"));
}

TEST_F(Program, FailsWithOneLineNamingTheProblem) {
  struct Case {
    std::string defaults;  // empty: no defaults file at all
    int status;
    // Compared as a prefix. As exactly one line end is allowed, a case that ends in \n pins the
    // whole message, and one without it pins only the beginning.
    std::string line;
  };
  // The value quoted in a message stops at a separator. In "<depth>5</depth>" the slash ends it,
  // which leaves "<depth>5<"; in the JSON text the blank after the colon does. In the second case
  // 1, 2 and 3 fill ztop, z2deep and Rtop, so the x falls to Rwall.
  const Case cases[] = {
      {"", 3, "korva: file error: cannot open the defaults file defaults_wall.txt"},
      {"name\ntitle\naux\n 1 2 3 x\n", 2,
       "korva: input error: defaults_wall.txt, line 4: expected a number for Rwall, found \"x\""},
      {"name\ntitle\n", 2, "korva: input error: defaults_wall.txt: the input ended after line 2"},
      // Another program's file: its texts pass as the first three lines, its
      // fourth holds no number at all.
      {"<?xml version=\"1.0\"?>\n<scene>\n  <name>reef</name>\n  <depth>5</depth>\n</scene>\n", 2,
       "korva: input error: defaults_wall.txt is not a Korva defaults file (line 4: expected a "
       "number for ztop, found \"<depth>5<\"); give one whose first line of numbers holds ztop "
       "z2deep Rtop Rwall\n"},
      {"{\n  \"run\": {\n    \"title\": \"reef\",\n    \"depth\": [5, 10],\n", 2,
       "korva: input error: defaults_wall.txt is not a Korva defaults file (line 4: expected a "
       "number for ztop, found \"\"depth\":\")"},
      // A defaults file with a typo in a value of that line is one.
      {"name\ntitle\naux\n 3.O 30.0 0.10 0.15\n", 2,
       "korva: input error: defaults_wall.txt, line 4: expected a number for ztop, found "
       "\"3.O\"\n"},
      {"name\ntitle\naux\n three 30.0 0.10 0.15\n", 2,
       "korva: input error: defaults_wall.txt, line 4: expected a number for ztop, found "
       "\"three\"\n"},
  };
  for (const Case& c : cases) {
    const fs::path file = root_ / "work" / "defaults_wall.txt";
    // Without this the case with empty text would find the file of an earlier case instead of
    // none.
    fs::remove(file);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // korva starts.
    if (!c.defaults.empty()) std::ofstream(file) << c.defaults;
    const Result r = run_in(root_ / "work");
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(r.errors.rfind(c.line, 0), 0U) << r.errors;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
  }
}

}  // namespace

// --help lists every exit status the manual's table gives, 130 included.
TEST_F(Program, HelpListsEveryExitStatusOfTheManual) {
  // The work folder is empty here, so --help must succeed without a defaults file.
  const Result r = run_in(root_ / "work", "", "--help");
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::size_t at = r.output.find("Exit status:");
  ASSERT_NE(at, std::string::npos) << r.output;
  // Only the rest of the line that holds "Exit status:" is kept, so the statuses must all stand on
  // that one line of the help.
  const std::string help = r.output.substr(at, r.output.find("\n", at) - at);
  std::istringstream page(
      slurp(fs::path(KORVA_SOURCE_DIR) / "docs" / "reference" / "exit-status.md"));
  int statuses = 0;
  for (std::string line; std::getline(page, line);) {
    // The table wanted stands before the first second-level heading; rows of later tables must not
    // be counted.
    if (line.rfind("## ", 0) == 0) break;
    // A status row has its first digit right after "| ". This drops the table's heading and rule
    // rows, and rows whose first cell starts with a word.
    if (line.rfind("| ", 0) != 0 || line.find_first_of("0123456789") != 2) continue;
    // For "| 130 | ..." the next blank is at index 5, so three characters from index 2 give "130".
    const std::string code = line.substr(2, line.find(' ', 2) - 2);
    ++statuses;
    // The blanks on both sides keep a short code from matching inside a longer one, such as 3 in
    // 130.
    EXPECT_TRUE(help.find(" " + code + " ") != std::string::npos) << code << " in " << help;
  }
  // Guards against a loop that matched nothing, for instance after a change of the table's layout.
  // A status added to the manual needs this number raised as well.
  EXPECT_EQ(statuses, 6);
}
