// Bad inputs end the run before tracing with one line naming what is wrong,
// the documented exit status, and every file the user had as it was; a run
// that never ends on its own stops on a signal in both modes; the anomalies
// file stays small.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "korva_process.hpp"

namespace {

namespace fs = std::filesystem;
using korva::test::make_layout;
using korva::test::run_in;
using korva::test::slurp;

// Every file under root with its content.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = slurp(e.path());
  }
  return files;
}

class Hardening : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_layout(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path work() const { return root_ / "work"; }
  fs::path root_;
};

TEST_F(Hardening, BadInputsEndBeforeTracingWithOneLineAndNoFileChanged) {
  // The outputs of an earlier run, which a failed run must leave as they are.
  for (const char* f : {"Printout/wall_example_Printout.txt", "Efiles/wall_example_table.txt",
                        "Ray_tracks/wall_example_ray_tracks.txt"}) {
    std::ofstream(root_ / "output" / f) << "an earlier run\n";
  }
  std::ofstream(root_ / "results.json") << "{}\n";
  std::ofstream(root_ / "not_a_folder") << "a file\n";
  fs::create_directories(root_ / "a_folder");
  {
    std::istringstream data(slurp(fs::path(KORVA_SOURCE_DIR) / "data" / "gcirrad.txt"));
    std::ofstream bad(root_ / "huge_gcirrad.txt");
    int n = 0;
    for (std::string line; std::getline(data, line); ++n) {
      if (n == 5) line.replace(11, 7, "0.15D54");  // finite as a double, not as a float
      bad << line << '\n';
    }
  }
  {
    std::string defaults = slurp(work() / "defaults_wall.txt");
    defaults.replace(0, defaults.find('\n'), " . .");
    std::ofstream(root_ / "dots.txt") << defaults;
  }
  {
    std::istringstream data(slurp(fs::path(KORVA_SOURCE_DIR) / "data" / "gcirrad.txt"));
    std::ofstream bad(root_ / "negative_gcirrad.txt");
    int n = 0;
    for (std::string line; std::getline(data, line); ++n) {
      if (n == 5) line.replace(18, 7, " -0.100");  // a negative mixed-gas absorption
      bad << line << '\n';
    }
  }
  std::ofstream(root_ / "no_line_end.txt") << std::string(100000, 'x');
  fs::create_directories(root_ / "a_folder.json");
  std::ofstream(root_ / "suns.txt") << "35 12\n0 0\n";
  std::ofstream(root_ / "hex_suns.txt") << "10 0\n0x10 0\n";
  std::ofstream(root_ / "unit_suns.txt") << "30 45deg\n";
  std::ofstream(root_ / "horizon_suns.txt") << "# the horizon\n10 0\n90 0\n";
  {
    // A direction more than the reader takes; the point Sun takes fewer.
    std::ofstream many(root_ / "many_suns.txt");
    for (int k = 0; k <= 100000; ++k) many << "30 " << k % 360 << '\n';
    std::ofstream point(root_ / "point_suns.txt");
    for (int k = 0; k <= 4096; ++k) point << k % 90 << " 15\n";
  }

  struct Case {
    std::string args;
    int status;
    std::string line;  // the start of the one line on standard error
  };
  const Case cases[] = {
      {"--results ../nowhere/run.json", 3,
       "korva: file error: cannot create ../nowhere/run.json; check that the folder ../nowhere "
       "exists"},
      {"--results ../results.json --output-dir ../not_a_folder", 3,
       "korva: file error: cannot create ../not_a_folder/Printout/wall_example_Printout.txt"},
      {"--defaults ../a_folder", 3, "korva: file error: cannot open the defaults file ../a_folder"},
      {"--set iskymodel=2 --data ../a_folder", 3,
       "korva: file error: cannot open the clear-sky data file ../a_folder"},
      {"--set iskymodel=2 --data ../huge_gcirrad.txt", 2,
       "korva: input error: ../huge_gcirrad.txt, line 6: columns 12-18: the number 0.15D54 for "
       "oza is out of the range of a real"},
      {"--set 'nRays=5 words'", 2,
       "korva: input error: --set nRays=5 words: give one number, without blanks, commas, / or *"},
      {"--set nRays=1,2", 2, "korva: input error: --set nRays=1,2: give one number"},
      {"--set 'nRays=3*7'", 2, "korva: input error: --set nRays=3*7: give one number"},
      {"--threads -1", 2,
       "korva: input error: --threads: the number of threads must be 0 (all cores) or more, not "
       "-1"},
      {"--set rootname=...", 2,
       "korva: input error: --set rootname=...: the root name must hold more than blanks and "
       "dots"},
      {"--defaults ../dots.txt", 2,
       "korva: input error: ../dots.txt, line 1: the root name must hold more than blanks and "
       "dots"},
      {"--results ../a_folder.json", 3,
       "korva: file error: cannot write ../a_folder.json: it is a folder; name a file instead"},
      {"--set iskymodel=2 --data ../negative_gcirrad.txt", 2,
       "korva: input error: ../negative_gcirrad.txt, line 6: columns 19-25: ag = -0.100 is out "
       "of its range 0 to 100"},
      {"--set Edtotl=1e38", 2, "korva: input error: --set Edtotl=1e38: Edtotl must be above 0"},
      {"--set a=3e38 --set b=3e38", 2,
       "korva: input error: --set: a + b must be a finite attenuation coefficient c"},
      {"--defaults /dev/zero", 2,
       "korva: input error: /dev/zero, line 1 is longer than 4096 characters"},
      {"--defaults ../no_line_end.txt", 2,
       "korva: input error: ../no_line_end.txt, line 1 is longer than 4096 characters"},
      {"--set iskymodel=2 --data /dev/zero", 2,
       "korva: input error: /dev/zero, line 1 is longer than 4096 characters"},
      {"--threads 100000", 2, "korva: input error: --threads 100000: at most "},
      {"--thread 4", 2,
       "korva: input error: --thread is not an option; did you mean --threads? (korva --help "
       "lists the options)\n"},
      {"--estimater=local --Quiet", 2,
       "korva: input error: --estimater is not an option; did you mean --estimator? (korva "
       "--help lists the options)\n"},
      {"--target-error 0.1 --target-sun 10,15,20", 2,
       "korva: input error: --target-sun 10,15,20: give two values, the zenith and the azimuth"},
      {"--set nRays=-2147483648", 2,
       "korva: input error: --set nRays=-2147483648: nRays must be at least 1"},
      {"--sun-track 2026-06-21,0x10,0,0,30 ../track.txt", 2,
       "korva: input error: --sun-track 2026-06-21,0x10,0,0,30: the latitude \"0x10\" is not a "
       "decimal number"},
      {"--sun-track 2026-06-21,16,0,inf,30 ../track.txt", 2,
       "korva: input error: --sun-track 2026-06-21,16,0,inf,30: the bearing \"inf\" is not a "
       "decimal number"},
      {"--sun-track '2026-06-21,16,0,0, 30' ../track.txt", 2,
       "korva: input error: --sun-track 2026-06-21,16,0,0, 30: the step \" 30\" is not a "
       "decimal number"},
      {"--sun-track 9999-12-31,0,-180,0,30 ../track.txt", 2,
       "korva: input error: --sun-track 9999-12-31,0,-180,0,30: the date 9999-12-31 at "
       "longitude -180 has times in the year 10000"},
      {"--suns /dev/zero", 2,
       "korva: input error: --suns /dev/zero, line 1 is longer than 4096 characters"},
      {"--suns ../no_line_end.txt", 2,
       "korva: input error: --suns ../no_line_end.txt, line 1 is longer than 4096 characters"},
      {"--suns ../hex_suns.txt", 2,
       "korva: input error: --suns ../hex_suns.txt line 2: \"0x10\" is not a number (the zenith "
       "angle in degrees)"},
      {"--suns ../unit_suns.txt", 2,
       "korva: input error: --suns ../unit_suns.txt line 1: \"45deg\" is not a number (the "
       "azimuth in degrees)"},
      {"--suns ../horizon_suns.txt", 2,
       "korva: input error: --suns ../horizon_suns.txt line 3: the zenith angle 90 is not in [0, "
       "90) degrees"},
      {"--suns ../many_suns.txt", 2,
       "korva: input error: --suns ../many_suns.txt line 100001: more than 100000 Sun "
       "directions; split them over several runs"},
      {"--estimator local --sun point --threads 1 --suns ../point_suns.txt", 2,
       "korva: input error: --sun point with 4097 Sun directions: at most 4096"},
      {"--threads 1 --suns ../suns.txt --target-error 0.5 --target-sun 40,180", 2,
       "korva: input error: --target-sun 40,180: not one of the Sun directions given (--suns)"},
  };
  const auto before = snapshot(root_);
  for (const Case& c : cases) {
    const auto r = run_in(work(), "", "--batch --quiet --set nRays=2000 " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.errors;
    EXPECT_EQ(r.errors.rfind(c.line, 0), 0U) << c.args << "\n" << r.errors;
    EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1) << c.args << ": one line\n" << r.errors;
    EXPECT_EQ(snapshot(root_), before) << c.args;
  }
}

// A console without line ends (korva < /dev/zero) ends the dialogue at its
// first line's bound, naming it; a byte-order mark opening the defaults file
// is no part of the root name.
TEST_F(Hardening, ConsoleLinesAreBoundedAndAByteOrderMarkIsSkipped) {
  const auto r = run_in(work(), std::string(20000, '\0'));
  EXPECT_EQ(r.status, 2) << r.errors;
  EXPECT_EQ(r.errors.rfind("korva: input error: console, line 1 is longer than 4096 characters", 0),
            0U)
      << r.errors;
  std::ofstream(work() / "bom.txt") << "\xEF\xBB\xBF" << slurp(work() / "defaults_wall.txt");
  const auto bom = run_in(work(), "", "--batch --quiet --defaults bom.txt --set nRays=100");
  EXPECT_EQ(bom.status, 0) << bom.errors;
  EXPECT_TRUE(fs::exists(root_ / "output" / "Efiles" / "wall_example_table.txt"));
  // The Sun directions file is read as the defaults file is.
  std::ofstream(work() / "bom_suns.txt") << "\xEF\xBB\xBF"
                                         << "40 180\r\n0 0\r\n";
  const auto suns = run_in(work(), "",
                           "--batch --quiet --suns bom_suns.txt --set nRays=100 "
                           "--results suns.json");
  EXPECT_EQ(suns.status, 0) << suns.errors;
  const auto records = nlohmann::json::parse(slurp(work() / "suns.json"))["records"];
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0]["thetasun"], 40.0);
}

// Threads that cannot start end the run with one line and no temporary file
// left: with stacks no memory can hold the first fails; with 256 MB stacks in
// 1 GB of address space a few start (and are stopped and joined) before one
// fails. A sanitizer needs far more address space for itself than the second
// case allows, so its builds leave that case out.
TEST_F(Hardening, ThreadsThatCannotStartEndTheRunWithOneLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const bool limited_memory = false;
#else
  const bool limited_memory = true;
#endif
  // ThreadSanitizer's runtime cannot lay out its shadow memory beside a
  // stack limit of terabytes: the program dies before it starts.
#if defined(__SANITIZE_THREAD__)
  const bool huge_stacks = false;
#else
  const bool huge_stacks = true;
#endif
  struct Case {
    std::string limits;
    bool run;
  };
  for (const Case& c : {Case{"ulimit -s 4000000000", huge_stacks},
                        Case{"ulimit -s 262144 && ulimit -v 1048576", limited_memory}}) {
    if (!c.run) continue;
    SCOPED_TRACE(c.limits);
    const std::string cmd = "cd '" + work().string() + "' && " + c.limits + " && '" +
                            std::string(KORVA_BINARY) +
                            "' --batch --quiet --threads 8 --set nRays=400000 "
                            ">console_out.txt 2>console_err.txt </dev/null";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    const std::string errors = slurp(work() / "console_err.txt");
    EXPECT_EQ(WEXITSTATUS(raw), 2) << errors;
    EXPECT_EQ(errors.rfind("korva: input error: cannot start thread ", 0), 0U) << errors;
    EXPECT_NE(errors.find(" of 8 ("), std::string::npos) << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    }
  }
}

// Starts korva with `args` in `work`, waits until it traces and sends `sig`.
int signal_while_tracing(const fs::path& work, const std::string& args, int sig) {
  const std::string cmd = "cd '" + work.string() + "' && exec '" + std::string(KORVA_BINARY) +
                          "' " + args + " >console_out.txt 2>console_err.txt </dev/null";
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (slurp(work / "console_out.txt").find("Please wait...") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Tracing starts shortly after; the ray never ends, so waiting longer costs
  // nothing but makes sure the signal finds it (a slow sanitizer build, a busy
  // machine).
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(child, sig);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// No absorption, no scattering, no weight floor and a kill depth out of
// reach: a ray that has turned downward (off the wall, or back from the sea
// surface) goes down for ever at a fixed weight, which the per-ray mode's
// roulette for faint rays does not end either. A signal still ends tracing
// inside it, in both modes, and the run completes: with that one ray in the
// reference mode, with no finished chunk in the per-ray mode. SIGHUP counts
// as SIGTERM.
TEST_F(Hardening, ANeverEndingRayStopsOnASignalInBothModes) {
  const std::string scene =
      "--batch --set a=0 --set b=1 --set iphase=0 --set epsRaywt=0 --set z2deep=1e30 "
      "--set nRays=100000 --results ../run.json ";
  struct Case {
    std::string mode;
    int sig;
    int rays;  // rays reported
  };
  for (const Case& c : {Case{"", SIGTERM, 1}, Case{"--threads 2", SIGHUP, 0}}) {
    SCOPED_TRACE(c.mode);
    const int status = signal_while_tracing(work(), scene + c.mode, c.sig);
    EXPECT_EQ(status, 0) << slurp(work() / "console_err.txt");
    const auto j = nlohmann::json::parse(slurp(root_ / "run.json"));
    EXPECT_EQ(j["statistics"]["ended"], "stopped");
    EXPECT_EQ(j["statistics"]["rays_started"], c.rays);
    ASSERT_EQ(j["records"].size(), 201U);
    // The endless ray's track is bounded.
    std::istringstream tracks(
        slurp(root_ / "output" / "Ray_tracks" / "wall_example_ray_tracks.txt"));
    int lines = 0;
    for (std::string line; std::getline(tracks, line);) ++lines;
    EXPECT_LE(lines, 10000 + 10);
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    }
  }
}

// A detector on the wall plane above the reef top looking straight down: its
// rays run inside the plane, nearly all anomalous. The anomalies file keeps
// the first 1000 lines and says how many more there were.
TEST_F(Hardening, TheAnomaliesFileIsCapped) {
  const auto r = run_in(work(), "",
                        "--batch --quiet --set xD=0 --set zD=1 --set thetaD=0 --set FOVhalf=0 "
                        "--set nRays=3000 --results ../run.json");
  ASSERT_EQ(r.status, 0) << r.errors;
  std::istringstream in(slurp(root_ / "output" / "Printout" / "wall_example_anomalies.txt"));
  int anom = 0;
  std::string last;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(" anom ray: ", 0) == 0) ++anom;
    last = line;
  }
  EXPECT_EQ(anom, 1000);
  const std::string head = " ... ";
  ASSERT_EQ(last.rfind(head, 0), 0U) << last;
  const long left_out = std::stol(last.substr(head.size()));
  const auto j = nlohmann::json::parse(slurp(root_ / "run.json"));
  EXPECT_GT(left_out, 0L);
  EXPECT_LE(1000 + left_out, j["statistics"]["anomalous"].get<long>());
}

// A console that cannot be written (standard output on a full disk) fails
// the run with the file-error status and one line, once its files are whole:
// the table is the one a run with a console writes.
TEST_F(Hardening, AConsoleThatCannotBeWrittenFailsTheRunAfterItsFiles) {
  const fs::path table = root_ / "output" / "Efiles" / "wall_example_table.txt";
  const std::string args = "--batch --set nRays=3000";
  ASSERT_EQ(run_in(work(), "", args).status, 0);
  const std::string whole = slurp(table);
  std::ofstream(table) << "an earlier run\n";
  const std::string cmd = "cd '" + work().string() + "' && '" + KORVA_BINARY + "' " + args +
                          " </dev/null >/dev/full 2>console_err.txt";
  const int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 3);
  const std::string errors = slurp(work() / "console_err.txt");
  EXPECT_EQ(errors.rfind("korva: file error: standard output could not be written", 0), 0U)
      << errors;
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
  EXPECT_EQ(slurp(table), whole);
}

}  // namespace
