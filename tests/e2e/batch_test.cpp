// korva run from scripts: --batch, --set, results files, the graceful stop,
// and the manual's example commands.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korva_process.hpp"

namespace {

namespace fs = std::filesystem;
using korva::test::make_layout;
using korva::test::run_in;
using korva::test::slurp;

// Runs the korva program as a child process in a temporary folder tree and checks its exit status,
// its console text and the files it leaves. The fixture builds the tree before each test and
// removes it afterwards; a test starts korva from the work folder and then reads the output folder
// beside it. Runs within one test share that tree, so a later run replaces the table and results
// of an earlier one, and anything to be compared has to be read before the next run starts. Tests
// outside the fixture build and remove a tree of their own in the same way.
class Batch : public ::testing::Test {
 protected:
  // The tree is requested under the running test's own name, so tests with different names do not
  // ask for the same one.
  void SetUp() override {
    root_ = make_layout(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // GoogleTest calls this after a failed ASSERT in the test body too, so a failing test also
  // removes its tree.
  void TearDown() override { fs::remove_all(root_); }
  // Reads the file anew on each call, so the result belongs to the latest run that wrote a table.
  // Keep the returned string if a later run is to be compared with it.
  std::string table() const {
    return slurp(root_ / "output" / "Efiles" / "wall_example_table.txt");
  }
  fs::path work() const { return root_ / "work"; }
  fs::path root_;
};

// Three runs from one tree: a refused dialogue, an accepted dialogue and a batch run. The last two
// must give the same table, character for character.
TEST_F(Batch, EqualsTheDialogueWithEveryDefaultAccepted) {
  // Read before any run, so that the comparison at the end would show a rewrite by the dialogue as
  // well as by the batch run.
  const std::string defaults = slurp(work() / "defaults_wall.txt");
  // The typed answers are the same as in the next run, which succeeds, so --set alone accounts for
  // status 2 here.
  const auto dialogue = run_in(work(), std::string(17, '\n') + "n\n", "--set nRays=20000");
  EXPECT_EQ(dialogue.status, 2);  // --set is for batch runs; the dialogue asks
  ASSERT_EQ(run_in(work(), std::string(17, '\n') + "n\n").status, 0);
  // Copied now because the batch run below writes to the same table file.
  const std::string from_dialogue = table();
  const auto batch = run_in(work(), "", "--batch");
  ASSERT_EQ(batch.status, 0) << batch.errors;
  EXPECT_EQ(table(), from_dialogue);
  EXPECT_EQ(slurp(work() / "defaults_wall.txt"), defaults);  // never rewritten
  // Standard input is empty in the batch run, so a question asked there would have no answer.
  EXPECT_EQ(batch.output.find("Is this OK?"), std::string::npos);
}

// A documented stop after the printout was opened (here the computed Sun below
// the horizon at midnight GMT, 60 N) keeps the printout that explains it, in
// place of the previous run's, and says where it is.
TEST_F(Batch, DocumentedStopKeepsItsPrintout) {
  const fs::path printout = root_ / "output" / "Printout" / "wall_example_Printout.txt";
  // A complete first run leaves a printout and a table behind. Without them the later checks could
  // not tell a replaced printout or an untouched table from files that never existed.
  ASSERT_EQ(run_in(work(), "", "--batch --quiet --set nRays=2000").status, 0);
  // Shows that the finished printout has this heading, which gives its absence after the stop a
  // meaning.
  ASSERT_NE(slurp(printout).find("SUMMARY STATISTICS"), std::string::npos);
  const std::string old_table = table();

  const auto r = run_in(work(), "",
                        "--batch --set nRays=2000 --set iskymodel=3 --set latitude=60 --set gmt=0");
  // Status 1 marks a stop inside the computation, as distinct from the 2 and 3 that the tests
  // below expect for input and file errors.
  EXPECT_EQ(r.status, 1) << r.errors;
  EXPECT_NE(r.output.find("invalid input for routine qasky\n The printout up to the stop is "
                          "../output/Printout/wall_example_Printout.txt\n"),
            std::string::npos)
      << r.output;
  const std::string kept = slurp(printout);
  const std::size_t at = kept.find("The computed solar zenith angle is");
  ASSERT_NE(at, std::string::npos) << kept;
  // The searched phrase is 34 characters long, so the six characters after it hold the angle; stod
  // skips leading blanks. A zenith angle above 90 degrees puts the Sun below the horizon.
  EXPECT_GT(std::stod(kept.substr(at + 34, 6)), 90.0);
  EXPECT_EQ(kept.find("SUMMARY STATISTICS"), std::string::npos);  // not the previous run's
  EXPECT_EQ(table(), old_table);                                  // no table was made
  // Walks the printout and table folders alike: a stopped run must not leave a temporary file in
  // either.
  for (const auto& e : fs::recursive_directory_iterator(root_ / "output")) {
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
  }
}

TEST_F(Batch, SetResultsAndQuiet) {
  const auto r = run_in(work(), "",
                        "--batch --quiet --set nRays=20000 --set iseed=7 --set isensor=3 "
                        "--results ../run.json");
  ASSERT_EQ(r.status, 0) << r.errors;
  // With --quiet a successful run prints nothing at all to standard output.
  EXPECT_EQ(r.output, "");
  const auto j = nlohmann::json::parse(slurp(root_ / "run.json"));
  // Neither --streams nor --threads was given, so the run reports the reference mode on one
  // thread.
  EXPECT_EQ(j["korva"]["mode"], "reference");
  EXPECT_EQ(j["korva"]["threads"], 1);
  EXPECT_EQ(j["korva"]["seed"], 7);
  EXPECT_EQ(j["inputs"]["nRays"], 20000);
  EXPECT_EQ(j["inputs"]["isensor"], 3);
  // This input and the next were not set on the command line; the results file must list inputs
  // taken from the defaults as well as those changed by --set.
  EXPECT_EQ(j["inputs"]["FOVhalf"], 90.0);
  EXPECT_EQ(j["inputs"]["phasename"], "Henyey-Greenstein phase function with g = 0.900");
  EXPECT_EQ(j["units"]["estimate"], "W/(m^2 nm)");
  // Units of the inputs that have one, none for those that have none.
  EXPECT_EQ(j["units"]["inputs"]["zD"], "m");
  EXPECT_EQ(j["units"]["inputs"]["Edtotl"], "W/(m^2 nm)");
  EXPECT_EQ(j["units"]["inputs"]["thetabnd"], "deg");
  EXPECT_FALSE(j["units"]["inputs"].contains("Rwall"));
  EXPECT_FALSE(j["units"]["inputs"].contains("wavenm"));  // not an input of the idealized sky
  EXPECT_EQ(j["statistics"]["ended"], "completed");
  EXPECT_EQ(j["statistics"]["rays_started"], 20000);
  EXPECT_GT(j["statistics"]["rays_per_second"].get<double>(), 0.0);
  ASSERT_EQ(j["records"].size(), 201U);
  // Index 200 is the last of the 201 records, so this pins the end of the Sun grid as well as its
  // size.
  EXPECT_EQ(j["records"][200]["thetasun"], 80.0);
  EXPECT_EQ(j["records"][200]["phisun"], 360.0);
  for (const auto& rec : j["records"]) {
    // Together the two bounds require a positive estimate and a relative error between 0 and 100 %
    // for each record.
    EXPECT_GT(rec["standard_error"].get<double>(), 0.0);
    EXPECT_LT(rec["standard_error"].get<double>(), rec["estimate"].get<double>());
  }
  // The table file holds the same estimates.
  std::istringstream lines(table());
  std::string line;
  // Nine heading lines come before the first record; the getline after the loop reads that record.
  for (int k = 0; k < 9; ++k) std::getline(lines, line);
  std::getline(lines, line);
  // The estimate stands in the 12 characters from column 19, counted from 0. The tolerance is a
  // thousandth of the JSON value, since the table shows a limited number of digits.
  EXPECT_NEAR(std::stod(line.substr(19, 12)), j["records"][0]["estimate"].get<double>(),
              1e-3 * j["records"][0]["estimate"].get<double>());

  // The ending of the file name selects the format: the same option with .csv writes
  // comma-separated rows.
  const auto csv = run_in(work(), "", "--batch --quiet --set nRays=2000 --results ../run.csv");
  ASSERT_EQ(csv.status, 0) << csv.errors;
  std::istringstream in(slurp(root_ / "run.csv"));
  int comments = 0;
  int rows = 0;
  std::string header;
  // Lines starting with # are counted wherever they stand, the first other line is the header, and
  // the rest are rows. A blank line after the header would count as a row and break the total of
  // 201.
  while (std::getline(in, line)) {
    if (line.rfind('#', 0) == 0) {
      ++comments;
    } else if (header.empty()) {
      header = line;
    } else {
      ++rows;
    }
  }
  EXPECT_EQ(header, "thetasun,phisun,estimate,standard_error,nsunquad,ed_air");
  EXPECT_EQ(rows, 201);
  EXPECT_GT(comments, 40);
}

// The line after the console's table gives the median and largest relative
// standard error of the records, as the results file's records have them,
// and where they are; after a reference-stream run, the faster mode.
TEST_F(Batch, TheConsoleTableIsFollowedByItsRelativeErrors) {
  // Expected only for the runs on the reference stream, the first and third cases; the run with
  // --threads 2 must end without it.
  const std::string faster =
      "; --threads 0 traces faster, on every core with per-ray streams and local estimates";
  struct Case {
    std::string args;
    std::string results;  // "" for none
    std::string ending;   // of the line, after the numbers
  };
  // The order matters: the third case has no results file to recompute from, so it is checked
  // against the numbers saved from the first.
  const Case cases[] = {
      {"--set nRays=20000 --results ../ref.json", "ref.json",
       "; each record's is in ../ref.json" + faster},
      {"--threads 2 --set nRays=20000 --results ../per_ray.json", "per_ray.json",
       "; each record's is in ../per_ray.json"},
      {"--set nRays=20000", "", "; --results FILE writes each record's" + faster},
  };
  const std::string start = " Relative standard error of the estimates: median ";
  std::string reference_numbers;
  for (const Case& c : cases) {
    const auto r = run_in(work(), "", "--batch " + c.args);
    ASSERT_EQ(r.status, 0) << r.errors;
    // Right after the table's last record, before the summary's empty line.
    std::string last_record = table();
    // The search starts at size - 2 to step over the file's final newline. For "a\nb\n", of size
    // 4, it starts at 2, finds the newline at 1 and leaves "b\n".
    last_record = last_record.substr(last_record.rfind('\n', last_record.size() - 2) + 1);
    // Searching for the record and the sentence joined together proves that nothing stands between
    // them on the console.
    const std::size_t at = r.output.find(last_record + start);
    ASSERT_NE(at, std::string::npos) << c.args << "\n" << r.output;
    const std::size_t from = at + last_record.size();
    const std::string line = r.output.substr(from, r.output.find('\n', from) - from);
    // The expected text is 24 characters long: the end of this line, one empty line and the
    // summary heading with its own newline.
    EXPECT_EQ(r.output.compare(from + line.size(), 24, "\n\n  SUMMARY STATISTICS:\n"), 0)
        << r.output;
    EXPECT_TRUE(line.ends_with(c.ending)) << line;
    // What remains is the fixed start, the two numbers and their percent signs; the ending was
    // checked just above, so its length can be cut off.
    const std::string numbers = line.substr(0, line.size() - c.ending.size());
    // The sentence belongs to the console alone and must not appear in the printout file.
    EXPECT_EQ(slurp(root_ / "output" / "Printout" / "wall_example_Printout.txt").find(start),
              std::string::npos);
    if (c.results.empty()) {
      // The same run as the first, without its file.
      EXPECT_EQ(numbers, reference_numbers);
      continue;
    }
    // Only the first case is saved. The per-ray run of the second case draws its rays differently,
    // so its numbers must not replace the reference ones.
    if (reference_numbers.empty()) reference_numbers = numbers;
    std::vector<double> relative;
    const auto results = nlohmann::json::parse(slurp(root_ / c.results));
    for (const auto& rec : results["records"]) {
      // A zero estimate or a missing error gives no ratio. The size check after the loop then
      // shows that no record of the example was skipped.
      if (rec["estimate"].get<double>() == 0.0 || rec["standard_error"].is_null()) continue;
      relative.push_back(rec["standard_error"].get<double>() /
                         std::abs(rec["estimate"].get<double>()));
    }
    ASSERT_EQ(relative.size(), 201U) << "every record of the example has an error";
    std::sort(relative.begin(), relative.end());
    const std::size_t n = relative.size();
    // With 201 values the median is the sorted element at index 100; an even count would take the
    // mean of the middle two. The factor 100 turns the fraction into the percentage shown.
    const double median =
        (n % 2 == 1 ? relative[n / 2] : (relative[n / 2 - 1] + relative[n / 2]) / 2) * 100;
    const double largest = relative.back() * 100;
    // The shown numbers, each within half its last shown digit.
    std::istringstream in(numbers.substr(start.size()));
    std::string shown_median;
    std::string shown_largest;
    std::string word;
    in >> shown_median >> word;
    EXPECT_EQ(word, "%,");
    in >> word >> shown_largest >> word;
    EXPECT_EQ(word, "%");
    EXPECT_FALSE(in >> word) << numbers;
    // Counts the decimals shown and allows half a unit of the last one. For "1.23" the point is at
    // 1 and the size is 4, giving 2 decimals and a tolerance of 0.005; 1e-12 covers floating-point
    // error.
    auto within = [](const std::string& shown, double value) {
      const std::size_t point = shown.find('.');
      const int decimals =
          point == std::string::npos ? 0 : static_cast<int>(shown.size() - point - 1);
      return std::abs(std::stod(shown) - value) <= 0.5 * std::pow(10.0, -decimals) + 1e-12;
    };
    EXPECT_TRUE(within(shown_median, median)) << shown_median << " " << median;
    EXPECT_TRUE(within(shown_largest, largest)) << shown_largest << " " << largest;
  }
}

// The weight that anomalies and discarded upward reflections take is reported
// as a fraction of the weight that met the surface. A level sea has neither (a
// reflection from below always goes down, a refraction always goes up). A
// wind-roughened one loses nothing at steep facets either (a part refracted
// back down meets the next wave); its upward reflections cross the surface
// again, so hardly any weight is left to discard after ten crossings.
TEST_F(Batch, ResultsReportTheWeightNotTallied) {
  // The anomalous fraction must lie strictly between its two bounds; the discarded fraction must
  // be at least 0 and strictly below its own.
  struct Case {
    const char* wind;
    double anomalous_above, anomalous_below, discarded_below;
  };
  // The lower bound of -1 lets an exact zero pass the strict comparison, and the upper bound of
  // 1e-300 in effect demands zero. Only the discarded fraction at wind speed 10 may be larger, up
  // to 1e-4.
  for (const Case c : {Case{"0", -1, 1e-300, 1e-300}, Case{"10", -1, 1e-300, 1e-4}}) {
    const auto r = run_in(work(), "",
                          std::string("--batch --quiet --set nRays=20000 --set windspeed=") +
                              c.wind + " --results ../run.json");
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto stats = nlohmann::json::parse(slurp(root_ / "run.json"))["statistics"];
    const double anomalous = stats["anomalous_weight_fraction"].get<double>();
    const double discarded = stats["discarded_reflection_weight_fraction"].get<double>();
    EXPECT_GT(anomalous, c.anomalous_above) << c.wind;
    EXPECT_LT(anomalous, c.anomalous_below) << c.wind;
    EXPECT_GE(discarded, 0.0) << c.wind;
    EXPECT_LT(discarded, c.discarded_below) << c.wind;
  }
  const auto csv = run_in(work(), "", "--batch --quiet --set nRays=2000 --results ../run.csv");
  ASSERT_EQ(csv.status, 0) << csv.errors;
  // In the CSV file the statistics are # lines, so the fraction has to be found there by its text.
  EXPECT_NE(slurp(root_ / "run.csv").find("# statistic anomalous_weight_fraction = "),
            std::string::npos);
}

// An error-targeted run stops at the same ray for any number of threads,
// says why it ended, and records the target in the results file.
TEST_F(Batch, ErrorTargetStopsAtTheSameRayOnAnyNumberOfThreads) {
  std::string first_table;
  for (const char* threads : {"1", "2", "3"}) {
    // The per-ray streams are named explicitly, so that the run with one thread uses the same
    // streams as those with two and three.
    const auto r = run_in(work(), "",
                          std::string("--batch --set nRays=400000 --target-error 0.2 "
                                      "--streams per-ray --threads ") +
                              threads + " --results ../target.json");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.output.find(" Tracing reached the target relative standard error 0.2 after "),
              std::string::npos)
        << r.output;
    const auto stats = nlohmann::json::parse(slurp(root_ / "target.json"))["statistics"];
    EXPECT_EQ(stats["ended"], "target reached");
    EXPECT_EQ(stats["target_relative_error"], 0.2);
    EXPECT_EQ(stats["target_criterion"], "the largest over the Sun geometries");
    EXPECT_LE(stats["reached_relative_error"].get<double>(), 0.2);
    // Ending below the limit of 400000 rays confirms that the target, not the limit, stopped the
    // run.
    EXPECT_LT(stats["rays_started"].get<int>(), 400000);
    if (first_table.empty()) first_table = table();
    // The first pass compares the table with itself; the later ones compare it with the table from
    // one thread. A failure prints the thread count rather than two whole tables.
    EXPECT_TRUE(table() == first_table) << threads;
  }
  // A target of 0.01 is out of reach with 20000 rays, so the limit ends the run. That still counts
  // as success, with status 0, and only the results file tells the two endings apart.
  const auto limit = run_in(
      work(), "", "--batch --quiet --set nRays=20000 --target-error 0.01 --results ../l.json");
  ASSERT_EQ(limit.status, 0) << limit.errors;
  EXPECT_EQ(nlohmann::json::parse(slurp(root_ / "l.json"))["statistics"]["ended"], "ray limit");
}

TEST_F(Batch, BadOptionsAndValuesAreOneLine) {
  struct Case {
    std::string args;
    int status;
    std::string line;
  };
  // Status 2 goes with options or values that are refused, 3 with files or folders that cannot be
  // used. The text is the start of the error output; where it ends in a newline, the whole first
  // line is fixed.
  const Case cases[] = {
      {"--batch --set thetaD=200", 2,
       "korva: input error: --set thetaD=200: thetaD must be 0 to 180\n"},
      {"--batch --set nRays", 2, "korva: input error: --set nRays: write NAME=VALUE"},
      {"--batch --results out.txt", 2,
       "korva: input error: --results out.txt: the file name must end"},
      {"--quiet", 2, "korva: input error: --set and --quiet need --batch"},
      {"--batch --defaults missing.txt", 3,
       "korva: file error: cannot open the defaults file missing.txt"},
      {"--batch --output-dir ../nowhere", 3,
       "korva: file error: the output folder ../nowhere does not exist; create it or name an "
       "existing one (only its Printout/"},
      {"--bogus", 2, "korva: input error: The following argument was not expected: --bogus"},
      {"--target-error 0.1", 2, "korva: input error: --target-error needs --batch"},
      {"--batch --target-error 0", 2,
       "korva: input error: --target-error 0: the relative error must be above 0 and below 1"},
      {"--batch --target-sun 30,45", 2, "korva: input error: --target-sun needs --target-error"},
      {"--batch --target-error 0.1 --target-sun 35,45", 2,
       "korva: input error: --target-sun 35,45: not a Sun geometry of the estimate table"},
      {"--batch --estimator local", 2,
       "korva: input error: --estimator local needs the per-ray mode (--streams per-ray or "
       "--threads N): the reference stream tallies crossings alone\n"},
      {"--batch --threads 1 --estimator next", 2,
       "korva: input error: --estimator: next not in {analog,local}"},
  };
  for (const Case& c : cases) {
    const auto r = run_in(work(), "", c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.errors;
    // A backward search from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.errors.rfind(c.line, 0), 0U) << c.args << "\n" << r.errors;
  }
  const auto version = run_in(work(), "", "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "korva 0.1.0\n");
}

// SIGINT during tracing: the run ends as at the time limit, with complete
// outputs made from the rays traced so far.
TEST_F(Batch, InterruptEndsTracingGracefully) {
  // exec makes korva replace the shell and keep its process number, so the signal sent to the
  // child reaches korva itself. The console goes to a file that the test can read while the run is
  // still going.
  const std::string cmd = "cd '" + work().string() + "' && exec '" + std::string(KORVA_BINARY) +
                          "' --batch --set nRays=200000000 --results ../run.json "
                          ">console_out.txt 2>console_err.txt </dev/null";
  // Started by hand because the test has to act while korva is running and needs its process
  // number for that.
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    // Reached only if the shell could not be started. _exit leaves the child at once, without
    // running the test program's exit handlers or flushing its copied buffers.
    _exit(127);
  }
  // Wait until tracing has started (its first progress line), then interrupt.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Looks at the console file every 50 ms, for at most 60 seconds. After that the signal is sent
  // even if the text never came, so the test does not wait here for ever.
  while (slurp(work() / "console_out.txt").find("Please wait...") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Leaves time for some rays after the progress line, since the results must show more than zero
  // started.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  // False if the signal itself killed the process, so this shows that korva caught it and ended on
  // its own.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(work() / "console_err.txt");

  const std::string printout = slurp(root_ / "output" / "Printout" / "wall_example_Printout.txt");
  EXPECT_NE(printout.find("\n Ray tracing was stopped on request after "), std::string::npos);
  EXPECT_NE(printout.find(" SUMMARY STATISTICS:"), std::string::npos);
  std::istringstream t(table());
  int lines = 0;
  for (std::string line; std::getline(t, line);) ++lines;
  // Nine heading lines and all 201 records: an interrupted run still writes the full table.
  EXPECT_EQ(lines, 9 + 201);
  const auto j = nlohmann::json::parse(slurp(root_ / "run.json"));
  EXPECT_EQ(j["statistics"]["ended"], "stopped");
  // The limit of 200 million is far more than the short wait allows, so a smaller count shows that
  // tracing was cut short.
  EXPECT_LT(j["statistics"]["rays_started"].get<long>(), 200000000L);
  EXPECT_GT(j["statistics"]["rays_started"].get<long>(), 0L);
  for (const auto& entry : fs::directory_iterator(root_ / "output" / "Efiles")) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

}  // namespace

namespace {

// The batch commands the manual shows work as shown, from the example's
// working folder.
TEST(Manual, ScriptedRunCommandsWork) {
  std::vector<std::string> commands;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(KORVA_SOURCE_DIR) / "docs")) {
    if (entry.path().extension() != ".md") continue;
    std::ifstream page(entry.path());
    for (std::string line; std::getline(page, line);) {
      // Only lines indented by four spaces count as commands. The indent, the program name and a
      // space make 10 characters, so the stored text starts at --batch.
      if (line.rfind("    korva --batch", 0) == 0) commands.push_back(line.substr(10));
    }
  }
  // Without a minimum, a changed layout of the pages could leave the list empty and the loop below
  // would pass without running anything.
  ASSERT_GE(commands.size(), 4U);
  const fs::path root = make_layout("readme");
  // The commands run one after another in the same tree, so each must also work with the outputs
  // of the earlier ones in place.
  for (const std::string& args : commands) {
    const auto r = run_in(root / "work", "", args);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.errors;
    const std::size_t at = args.find("--results ");
    ASSERT_NE(at, std::string::npos);
    // The file name starts 10 characters after the option and ends at the next blank. If it comes
    // last, find returns npos, the length becomes very large and substr stops at the end of the
    // text. The path is taken relative to the work folder.
    const fs::path results =
        root / "work" / args.substr(at + 10, args.find(' ', at + 10) - at - 10);
    EXPECT_TRUE(fs::exists(results)) << results;
  }
  fs::remove_all(root);
}

}  // namespace

namespace {

// Per-ray streams must make the result independent of how the rays are shared among threads, down
// to the last character of the table.
TEST(Threads, TableFilesAreIdenticalForOneTwoAndThreeThreads) {
  const fs::path root = make_layout("threads");
  std::string first;
  for (int threads : {1, 2, 3}) {
    const auto r = run_in(root / "work", "",
                          "--batch --quiet --streams per-ray --set nRays=20000 --threads " +
                              std::to_string(threads) + " --results ../t.json");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string table = slurp(root / "output" / "Efiles" / "wall_example_table.txt");
    // The run with one thread sets the reference for the other two.
    if (first.empty()) first = table;
    EXPECT_EQ(table, first) << threads;
    const auto j = nlohmann::json::parse(slurp(root / "t.json"));
    EXPECT_EQ(j["korva"]["mode"], "per-ray");
    EXPECT_EQ(j["korva"]["threads"], threads);
  }
  // The reverse case: the reference stream cannot be shared, so asking for two threads is refused
  // as an input error.
  const auto bad = run_in(root / "work", "", "--batch --streams reference --threads 2");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.errors.rfind("korva: input error: --streams reference runs on one thread", 0), 0U);
  fs::remove_all(root);
}

// Checkpoint options that cannot work end the run before tracing with one
// line and the exit status of their kind, writing no output.
TEST_F(Batch, CheckpointOptionsThatCannotWorkAreOneLine) {
  struct Case {
    const char* args;
    int status;
    const char* says;
  };
  // Status 2 covers options that do not fit together and a file that is not a checkpoint; 3 covers
  // paths that cannot be opened or created.
  const Case cases[] = {
      {"--checkpoint run.ckpt", 2, "--checkpoint run.ckpt needs the per-ray mode"},
      {"--resume run.ckpt", 2, "--resume run.ckpt needs the per-ray mode"},
      {"--streams per-ray --checkpoint-every 5", 2, "--checkpoint-every needs --checkpoint"},
      {"--streams per-ray --checkpoint run.ckpt --checkpoint-every -1", 2, "0 (every unit"},
      {"--streams per-ray --checkpoint nowhere/run.ckpt", 3, "cannot create nowhere/run.ckpt"},
      {"--streams per-ray --resume missing.ckpt", 3,
       "--resume missing.ckpt: the checkpoint "
       "cannot be opened"},
      // A folder or a device is no checkpoint: refused before it is read on.
      {"--streams per-ray --resume .", 3, "--resume .: a folder, not a checkpoint file"},
      {"--streams per-ray --resume /dev/zero", 2, "/dev/zero: not a korva checkpoint"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = run_in(work(), "", std::string("--batch --quiet --set nRays=2000 ") + c.args);
    EXPECT_EQ(r.status, c.status);
    // Searched for anywhere in the message, because these texts leave out its opening words.
    EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    // Exactly one newline, so neither a second message nor a usage text may follow.
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
    // The cases share one tree and none may write a table, so a file left by one case would make
    // the later ones fail here too.
    EXPECT_FALSE(fs::exists(root_ / "output" / "Efiles" / "wall_example_table.txt"));
  }
}

}  // namespace
