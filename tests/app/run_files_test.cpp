// Runs in process: nothing written unless asked, the files written afterwards
// are the command line's, the caller's stop request, runs on threads at once.
#include "app/run_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/lines.hpp"
#include "setup/accepted_defaults.hpp"
#include "setup/defaults_file.hpp"
#include "setup/settings.hpp"

namespace korva {
namespace {

namespace fs = std::filesystem;

// The example's defaults with `settings`, set up as --batch sets them up.
RunState example(const std::vector<Setting>& settings) {
  // The order matters: the file's values go over the built-ins and the settings over the file's.
  // The same list is handed over again after accept_defaults, so late settings have the last word.
  RunState s;
  store_builtins(s);
  read_defaults_file(fs::path(KORVA_SOURCE_DIR) / "examples" / "wall" / "defaults_wall.txt", s);
  apply_settings(s, settings);
  accept_defaults(s);
  apply_late_settings(s, settings);
  return s;
}

// The second scene builds every first-use table the example does not.
const std::vector<Setting> kOther = {{"iphase", "3"}, {"isensor", "2"}, {"iskymodel", "2"}};

// The process id keeps test processes running side by side apart, and remove_all clears what an
// earlier process with the same id may have left. The three tops hold a run's own files, a run
// that must write none, and files written afterwards. Their subfolders are made here because a run
// that writes needs them in place.
fs::path layout(const std::string& name) {
  const fs::path root =
      fs::temp_directory_path() / ("korva_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (const char* top : {"files", "memory", "later"}) {
    for (const char* sub : {"Printout", "Ray_tracks", "Efiles"})
      fs::create_directories(root / top / sub);
  }
  return root;
}

using test::slurp;
using test::untimed;

// Rows are compared by position and without tolerance. A NaN estimate would count as different
// even from itself; only the standard error may be NaN on both sides and still agree.
bool same_table(const std::vector<SunRecord>& a, const std::vector<SunRecord>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    // Bitwise, so that two undefined standard errors (NaN) agree.
    if (a[k].estimate != b[k].estimate || a[k].nsunquad != b[k].nsunquad ||
        a[k].edair != b[k].edair ||
        std::memcmp(&a[k].standard_error, &b[k].standard_error, sizeof(double)) != 0)
      return false;
  }
  return true;
}

TEST(InProcessRun, WritesNothingAndItsFilesLaterAreTheCommandLines) {
  const fs::path root = layout("in_process_files");
  // A stream without a buffer discards what is written to it, so the console text goes nowhere.
  std::ostream quiet(nullptr);
  for (const bool per_ray : {false, true}) {
    SCOPED_TRACE(per_ray ? "per-ray" : "reference");
    RunOptions options;
    options.batch = true;
    options.per_ray_streams = per_ray;
    options.output_root = root / "files";
    RunState with_files = example({{"nRays", "2000"}});
    const RunRecord written = run_set_up(options, with_files, quiet);

    // The root still points at a real, empty tree, so a file written in spite of write_files =
    // false would land where the loop below finds it.
    options.output_root = root / "memory";
    options.write_files = false;
    RunState in_memory = example({{"nRays", "2000"}});
    const RunRecord kept = run_set_up(options, in_memory, quiet);
    EXPECT_TRUE(same_table(kept.table, written.table));
    for (const auto& entry : fs::recursive_directory_iterator(root / "memory"))
      EXPECT_FALSE(entry.is_regular_file()) << entry.path();

    // Takes the state as the run left it, not a fresh one, together with the record the run
    // returned.
    write_run_files(kept, in_memory, root / "later", root / "later" / "run.json");
    for (const char* file :
         {"Efiles/wall_example_table.txt", "Ray_tracks/wall_example_ray_tracks.txt"}) {
      EXPECT_EQ(slurp(root / "later" / file), slurp(root / "files" / file)) << file;
    }
    const std::string printout = "Printout/wall_example_Printout.txt";
    // The printouts are compared through untimed on both sides, while the table and ray tracks
    // above must match byte for byte.
    EXPECT_EQ(untimed(slurp(root / "later" / printout)), untimed(slurp(root / "files" / printout)));
    EXPECT_NE(slurp(root / "later" / "run.json")
                  .find("\"mode\": \"" + std::string(per_ray ? "per-ray" : "reference")),
              std::string::npos);
  }
  fs::remove_all(root);
}

TEST(InProcessRun, WrongOutputFolderIsFoundBeforeTracing) {
  const RunState s = example({});
  try {
    check_output_folders(s, "/nonexistent/korva");
    ADD_FAILURE();
  } catch (const FileError& e) {
    EXPECT_TRUE(e.missing());
    // Named as itself, not by the Printout/ it would hold.
    EXPECT_EQ(std::string(e.what()),
              "the output folder /nonexistent/korva does not exist; create it or name an "
              "existing one (only its Printout/, Ray_tracks/ and Efiles/ are made)");
  }
  // A file in its place is named by the first file it cannot take.
  const fs::path file =
      fs::temp_directory_path() / ("korva_not_a_folder_" + std::to_string(getpid()));
  std::ofstream(file) << "a file\n";
  try {
    check_output_folders(s, file);
    ADD_FAILURE();
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("cannot create " + file.string() + "/Printout/", 0), 0U)
        << e.what();
  }
  fs::remove(file);
}

TEST(InProcessRun, TheCallersStopEndsTracing) {
  std::ostream quiet(nullptr);
  for (const bool per_ray : {false, true}) {
    // Already true before the run starts, so the outcome does not depend on timing. The run holds
    // a pointer to it, so it has to outlive run_set_up.
    std::atomic<bool> stop{true};
    RunOptions options;
    options.batch = true;
    options.write_files = false;
    options.per_ray_streams = per_ray;
    options.stop = &stop;
    RunState s = example({{"nRays", "100000"}});
    const RunRecord r = run_set_up(options, s, quiet);
    EXPECT_EQ(r.ended, TraceEnd::kStopped) << per_ray;
    EXPECT_LT(s.results.cnphot.nstarted, 100000) << per_ray;
    // A stopped run still goes through the whole Sun loop with the rays it has.
    EXPECT_EQ(r.table.size(), 201U);
    EXPECT_NE(r.printout.find(" Ray tracing was stopped on request"), std::string::npos);
  }
}

// A run leaves its inputs as they were set up (angles in degrees, the seed,
// the track switch, the irradiance of the sky line), whatever the sky and the
// streams: what it derives and what it tallies have places of their own.
TEST(InProcessRun, LeavesTheInputsAsSetUp) {
  std::ostream quiet(nullptr);
  for (const bool per_ray : {false, true}) {
    for (std::vector<Setting> settings : {std::vector<Setting>{}, kOther}) {
      SCOPED_TRACE(::testing::Message() << "per-ray " << per_ray << ", " << settings.size());
      // Appended to the loop's own copy, so kOther stays as it is for the next pass; the trace
      // above therefore shows 0 or 3 settings.
      settings.push_back({"nRays", "2000"});
      RunOptions options;
      options.batch = true;
      options.write_files = false;
      options.per_ray_streams = per_ray;
      RunState s = example(settings);
      // Copied after set-up and before the run, so any difference below comes from run_set_up
      // alone.
      const RunState before = s;
      // Writing the state back as a defaults file compares in one go whatever such a file holds;
      // the field groups are then compared in memory as well.
      auto as_file = [](const RunState& st) {
        std::ostringstream out;
        write_defaults(out, st, DefaultsKept{});
        return out.str();
      };
      run_set_up(options, s, quiet);
      // Guards against an empty success: inputs left alone by a run that traced nothing would
      // prove little.
      EXPECT_GT(s.results.cnphot.nstarted, 0);
      EXPECT_EQ(as_file(s), as_file(before));
      EXPECT_EQ(s.crdetect, before.crdetect);
      EXPECT_EQ(s.criop, before.criop);
      EXPECT_EQ(s.citype, before.citype);
      EXPECT_EQ(s.crgrid, before.crgrid);
      EXPECT_EQ(s.crsurf, before.crsurf);
      EXPECT_EQ(s.cisurf, before.cisurf);
      EXPECT_EQ(s.cfiles.itrack, before.cfiles.itrack);
      EXPECT_EQ(s.ctitle, before.ctitle);
    }
  }
}

// Runs share no state: each run on its own thread, all at once, gives what it
// gives alone.
TEST(Threads, InProcessRunsAtOnceGiveTheirResultsAlone) {
  struct Job {
    std::vector<Setting> settings;
    bool per_ray;
  };
  std::vector<Job> jobs;
  // Gives four jobs, the example and the other scene in each stream mode, with the example at 0
  // and the other scene at 1 for the reference stream.
  for (const bool per_ray : {false, true}) {
    jobs.push_back({{{"nRays", "3000"}}, per_ray});
    std::vector<Setting> other = kOther;
    other.push_back({"nRays", "3000"});
    jobs.push_back({other, per_ray});
  }
  // Builds its stream, options and state anew on each call, so concurrent calls have nothing of
  // the test's in common but the constant jobs.
  auto run = [](const Job& job) {
    std::ostream quiet(nullptr);
    RunOptions options;
    options.batch = true;
    options.write_files = false;
    options.per_ray_streams = job.per_ray;
    // The per-ray jobs start workers of their own, so threads within a run and runs on threads are
    // tested together.
    options.threads = job.per_ray ? 2 : 1;
    RunState s = example(job.settings);
    return run_set_up(options, s, quiet).table;
  };
  std::vector<std::vector<SunRecord>> alone;
  for (const Job& job : jobs) alone.push_back(run(job));
  // Sized before any thread starts: each thread assigns its own element and the vector never
  // reallocates under them.
  std::vector<std::vector<SunRecord>> together(jobs.size());
  std::vector<std::thread> threads;
  // k is captured by value because the loop changes it while threads are running; the rest is
  // captured by reference and outlives them, since they are joined below.
  for (std::size_t k = 0; k < jobs.size(); ++k)
    threads.emplace_back([&, k] { together[k] = run(jobs[k]); });
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < jobs.size(); ++k) EXPECT_TRUE(same_table(together[k], alone[k])) << k;
  // Two different scenes must differ, which shows that same_table can fail at all.
  EXPECT_FALSE(same_table(alone[0], alone[1]));
}

}  // namespace
}  // namespace korva
