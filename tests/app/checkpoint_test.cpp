// Checkpoint and resume in the per-ray mode: a run stopped early (or saved as
// it goes) and continued gives bitwise the outputs of a run never stopped, on
// any thread count; a checkpoint that does not fit the run is refused with
// one line and left as it was.
#include "app/checkpoint.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../support/lines.hpp"
#include "app/driver.hpp"
#include "app/named_parameters.hpp"
#include "app/run_files.hpp"
#include "platform/errors.hpp"
#include "report/results.hpp"
#include "setup/accepted_defaults.hpp"
#include "setup/defaults_file.hpp"
#include "setup/settings.hpp"

namespace korva {
namespace {

namespace fs = std::filesystem;

// 13 units of 8192 rays, the last one short.
const std::vector<Setting> kScene = {{"nRays", "100000"}, {"iseed", "11"}};

RunState example(const std::vector<Setting>& settings) {
  RunState s;
  store_builtins(s);
  read_defaults_file(fs::path(KORVA_SOURCE_DIR) / "examples" / "wall" / "defaults_wall.txt", s);
  apply_named(s, settings);
  return s;
}

// A clock that runs with the trace, not with the machine: each line the run
// writes to its console (a percent-done line every tenth of the rays) is one
// second. A time limit of n seconds then ends tracing after the same units on
// any machine, however slow (a clock that ticked per reading would run on
// while the merging thread waits for a slow first unit).
std::atomic<std::int64_t> g_console_lines{0};
std::chrono::steady_clock::time_point console_clock() {
  return std::chrono::steady_clock::time_point(std::chrono::seconds(g_console_lines.load()));
}
class LineCounter : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (c == '\n') ++g_console_lines;
    return traits_type::not_eof(c);
  }
};

using test::slurp;
using test::untimed;

// What must not change between a run never stopped and one resumed: the
// table, the results file but its timing and thread count, the printout but
// its times, the tracks and the anomalies.
struct Outputs {
  TraceEnd ended = TraceEnd::kCompleted;
  std::string table, results, printout, tracks, anomalies;
};

Outputs run(RunOptions options, const std::vector<Setting>& settings, double limit_s = 0.0) {
  options.batch = true;
  options.per_ray_streams = true;
  options.write_files = false;
  RunState s = example(settings);
  if (limit_s > 0.0) {
    s.crtemp.maxhours = static_cast<float>(limit_s / 3600.0);
    s.timer = ElapsedTimer(&console_clock);
  }
  LineCounter lines;
  std::ostream quiet(&lines);
  const RunRecord r = run_set_up(options, s, quiet);
  Outputs o;
  o.ended = r.ended;
  std::ostringstream table;
  for (const SunRecord& rec : r.table) {
    table.write(reinterpret_cast<const char*>(&rec.estimate), sizeof rec.estimate);
    table.write(reinterpret_cast<const char*>(&rec.standard_error), sizeof rec.standard_error);
    table << ' ' << rec.nsunquad << ' ' << rec.edair << '\n';
  }
  o.table = table.str();
  std::ostringstream results;
  write_results(results, false, s, r.table, r.unitstext, results_info(r));
  nlohmann::json j = nlohmann::json::parse(results.str());
  j.erase("korva");       // version, threads, date
  j.erase("provenance");  // when and how the run was started
  for (const char* timing : {"elapsed_s", "trace_seconds", "rays_per_second"})
    j["statistics"].erase(timing);
  o.results = j.dump(1);
  o.printout = untimed(r.printout);
  o.tracks = r.tracks;
  o.anomalies = r.anomalies;
  return o;
}

void expect_same(const Outputs& a, const Outputs& b) {
  EXPECT_EQ(a.ended, b.ended);
  EXPECT_TRUE(a.table == b.table) << "the estimate tables differ";
  EXPECT_EQ(a.results, b.results);
  EXPECT_EQ(a.printout, b.printout);
  EXPECT_EQ(a.tracks, b.tracks);
  EXPECT_EQ(a.anomalies, b.anomalies);
}

fs::path scratch(const std::string& name) {
  const fs::path dir =
      fs::temp_directory_path() / ("korva_ckpt_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

enum class How { kTimeLimit, kStopAsked, kEveryUnit };

struct ResumeCase {
  const char* name;
  How how;
  int threads_before, threads_after;
  double target = 0.0;  // the error target; 0 for none
  Estimator estimator = Estimator::kAnalog;
  SunModel sun = SunModel::kQuad;
};

TEST(Checkpoint, ResumedRunGivesTheOutputsOfARunNeverStopped) {
  const fs::path dir = scratch("resume");
  const ResumeCase cases[] = {
      {"time limit, 1 thread then 2", How::kTimeLimit, 1, 2},
      {"time limit, 2 threads then 1", How::kTimeLimit, 2, 1},
      {"stop asked, 1 thread then 1", How::kStopAsked, 1, 1},
      {"saved every unit, 2 threads then 1", How::kEveryUnit, 2, 1},
      {"error target, time limit, 1 then 2", How::kTimeLimit, 1, 2, 0.04},
      {"local estimates, time limit, 2 threads then 1", How::kTimeLimit, 2, 1, 0.0,
       Estimator::kLocal},
      {"the point Sun, saved every unit, 2 threads then 1", How::kEveryUnit, 2, 1, 0.0,
       Estimator::kLocal, SunModel::kPoint},
  };
  for (const ResumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.target_error = c.target;
    options.threads = c.threads_before;
    options.estimator = c.estimator;
    options.sun_model = c.sun;
    const Outputs never_stopped = run(options, kScene);

    const fs::path file = dir / "run.ckpt";
    fs::remove(file);
    options.checkpoint_file = file;
    std::atomic<bool> stop{c.how == How::kStopAsked};
    options.stop = &stop;
    if (c.how == How::kEveryUnit) options.checkpoint_minutes = 0.0;
    const Outputs stopped = run(options, kScene, c.how == How::kTimeLimit ? 4.0 : 0.0);
    const Checkpoint saved = read_checkpoint(file);
    if (c.how == How::kEveryUnit) {
      EXPECT_EQ(stopped.ended, never_stopped.ended);
      EXPECT_GT(saved.trace.units, 0);  // saved before the last unit
    } else {
      EXPECT_EQ(stopped.ended,
                c.how == How::kStopAsked ? TraceEnd::kStopped : TraceEnd::kTimeLimit);
      if (c.how == How::kTimeLimit) {
        // The fourth percent-done line (40 %) comes with unit 5: 4 s. Units
        // the workers had finished by then are still taken in.
        EXPECT_GE(saved.trace.units, 5);
      }
    }
    EXPECT_LT(saved.trace.units, 13);
    if (c.target > 0.0 && saved.trace.units > 0) {
      EXPECT_EQ(saved.target_spreads.size(), 201U);
    }

    RunOptions again;
    again.target_error = c.target;
    again.estimator = c.estimator;
    again.sun_model = c.sun;
    again.threads = c.threads_after;
    again.resume_file = file;
    expect_same(run(again, kScene), never_stopped);
  }
  fs::remove_all(dir);
}

enum class Damage { kNone, kCut, kFlip, kForeign };

struct RefusalCase {
  const char* name;
  Damage damage;
  std::vector<Setting> settings;  // the resuming run's
  bool reference_mode;
  double target;
  const char* says;  // part of the one-line message
  Estimator estimator = Estimator::kAnalog;
};

TEST(Checkpoint, RefusesCheckpointsThatDoNotFitAndKeepsThem) {
  const fs::path dir = scratch("refuse");
  const fs::path good = dir / "good.ckpt";
  {
    RunOptions options;
    options.checkpoint_file = good;
    options.checkpoint_minutes = 0.0;
    run(options, kScene);
  }
  std::vector<Setting> moved = kScene;
  moved.push_back({"xD", "3"});
  std::vector<Setting> reseeded = {{"nRays", "100000"}, {"iseed", "12"}};
  const RefusalCase cases[] = {
      {"a changed input", Damage::kNone, moved, false, 0.0, "xD is 3 but the checkpoint"},
      {"another seed", Damage::kNone, reseeded, false, 0.0, "iseed is 12 but"},
      {"an error target added", Damage::kNone, kScene, false, 0.05, "--target-error is 0.05"},
      {"a cut file", Damage::kCut, kScene, false, 0.0, "cut short"},
      {"a flipped bit", Damage::kFlip, kScene, false, 0.0, "damaged"},
      {"a foreign file", Damage::kForeign, kScene, false, 0.0, "not a korva checkpoint"},
      {"the reference mode", Damage::kNone, kScene, true, 0.0, "needs the per-ray mode"},
      {"local estimates asked of an analog run", Damage::kNone, kScene, false, 0.0,
       "--estimator is local but the checkpoint was made without it", Estimator::kLocal},
  };
  const std::string bytes = slurp(good);
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "case.ckpt";
    std::string content = bytes;
    if (c.damage == Damage::kCut) content.resize(content.size() / 2);
    if (c.damage == Damage::kFlip) content[content.size() / 3] ^= 0x10;
    if (c.damage == Damage::kForeign) content = "ztop z2deep Rtop Rwall\n";
    std::ofstream(file, std::ios::binary) << content;

    RunOptions options;
    options.batch = true;
    options.write_files = false;
    options.per_ray_streams = !c.reference_mode;
    options.target_error = c.target;
    options.estimator = c.estimator;
    options.resume_file = file;
    RunState s = example(c.settings);
    std::ostream quiet(nullptr);
    try {
      run_set_up(options, s, quiet);
      ADD_FAILURE() << "resumed";
    } catch (const InputError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
      EXPECT_NE(what.find(file.string()), std::string::npos) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
    EXPECT_EQ(slurp(file), content);  // nothing lost
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korva
