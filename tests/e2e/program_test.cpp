// The korva program as a user runs it: in a working folder, exit status and
// the one line it prints on failure.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string output;  // stdout and stderr together
};

Result run_in(const fs::path& folder) {
  const std::string cmd =
      "cd '" + folder.string() + "' && '" + std::string(KORVA_BINARY) + "' </dev/null 2>&1";
  Result r;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return r;
  std::array<char, 512> buf{};
  while (fgets(buf.data(), static_cast<int>(buf.size()), pipe) != nullptr) r.output += buf.data();
  const int raw = pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("korva_e2e_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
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
  const Result r = run_in(root_ / "work");
  EXPECT_EQ(r.status, 0) << r.output;
  std::string progress;
  for (int p = 10; p <= 100; p += 10) {
    progress += (p < 100 ? "   " : "  ") + std::to_string(p) + " percent done\n";
  }
  // Progress, the sky check, then the estimate table's heading and records.
  EXPECT_EQ(
      r.output.rfind(progress + "\n  Check on the sky radiance initialization (zenith Sun):\n", 0),
      0U)
      << r.output;
  EXPECT_NE(r.output.find("\n  Table of the estimated radiance for each Sun geometry\n"),
            std::string::npos);
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 10 + 4 + 7 + 201);
  std::ifstream table(root_ / "output" / "Efiles" / "wall_example_table.txt");
  int table_lines = 0;
  for (std::string line; std::getline(table, line);) ++table_lines;
  EXPECT_EQ(table_lines, 9 + 201);
  std::ifstream tracks(root_ / "output" / "Ray_tracks" / "wall_example_ray_tracks.txt");
  std::string first;
  std::getline(tracks, first);
  EXPECT_EQ(first,
            "Ray track file for run:  " +
                std::string(
                    "Radiance sensor 1 m from a reef wall at 5 m depth, coastal water, clear sky"));
  int ray_lines = 0;
  for (std::string line; std::getline(tracks, line);) ray_lines += line.rfind("Ray =", 0) == 0;
  EXPECT_EQ(ray_lines, 20);
}

// The semi-empirical sky reads ../source/gcirrad.txt when the working layout
// has one, and the copy shipped with the program otherwise.
TEST_F(Program, SemiEmpiricalSkyFindsItsDataFile) {
  std::ifstream in(fs::path(KORVA_SOURCE_DIR) / "examples" / "wall" / "defaults_wall.txt");
  std::ofstream out(root_ / "work" / "defaults_wall.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.find("windspeed wavenm iskymodel") != std::string::npos) line = "   5.0  550.0  2";
    if (line.find("Rsky Edtotl") != std::string::npos) line = "   0.0  0.0  0.0";
    if (line.find("nRays iseed epsRaywt") != std::string::npos) line = "   2000  12345  1.0E-06";
    out << line << '\n';
  }
  out.close();
  Result r = run_in(root_ / "work");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("       0.0      0.0"), std::string::npos) << r.output;

  fs::create_directories(root_ / "source");
  std::ofstream(root_ / "source" / "gcirrad.txt") << "header\n";
  r = run_in(root_ / "work");
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_EQ(r.output,
            "korva: input error: ../source/gcirrad.txt: the input ended after line 1 while a "
            "header line was expected\n");
}

TEST_F(Program, MissingOutputFolderIsNamed) {
  const fs::path example = fs::path(KORVA_SOURCE_DIR) / "examples" / "wall";
  fs::copy_file(example / "defaults_wall.txt", root_ / "work" / "defaults_wall.txt");
  fs::remove_all(root_ / "output" / "Ray_tracks");
  const Result r = run_in(root_ / "work");
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_EQ(r.output,
            "korva: file error: cannot create ../output/Ray_tracks/wall_example_ray_tracks.txt; "
            "check that the folder ../output/Ray_tracks exists and is writable\n");
}

TEST_F(Program, FailsWithOneLineNamingTheProblem) {
  struct Case {
    std::string defaults;  // empty: no defaults file at all
    int status;
    std::string line;
  };
  const Case cases[] = {
      {"", 3, "korva: file error: cannot open the defaults file defaults_wall.txt"},
      {"name\ntitle\naux\n 1 2 3 x\n", 2,
       "korva: input error: defaults_wall.txt, line 4: expected a number for Rwall, found \"x\""},
      {"name\ntitle\n", 2, "korva: input error: defaults_wall.txt: the input ended after line 2"},
  };
  for (const Case& c : cases) {
    const fs::path file = root_ / "work" / "defaults_wall.txt";
    fs::remove(file);
    if (!c.defaults.empty()) std::ofstream(file) << c.defaults;
    const Result r = run_in(root_ / "work");
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(r.output.rfind(c.line, 0), 0U) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  }
}

}  // namespace
