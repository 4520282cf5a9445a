// Checkpoint and resume in the per-ray mode: a run stopped early (or saved as
// it goes) and continued gives bitwise the outputs of a run never stopped, on
// any thread count; a checkpoint that does not fit the run is refused with
// one line and left as it was.
#include "app/checkpoint.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <type_traits>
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
  s.crtemp.maxhours = 10.0F;  // a batch run's limit: 0 would end tracing at once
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
  bool spectral = false;  // three bands, bio-optical water
};

// A spectral run's options: three bands of bio-optical water under a sky
// spectrum from `sky`.
void make_spectral(RunOptions& o, const fs::path& sky) {
  o.wavelengths = {400.0, 550.0, 700.0};
  o.bio_optical = BioOpticalParameters{};
  o.bio_optical->chl = 0.2;
  o.sky_spectrum_file = sky;
}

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
      {"a spectral run, time limit, 1 thread then 2", How::kTimeLimit, 1, 2, 0.0, Estimator::kLocal,
       SunModel::kQuad, true},
  };
  const fs::path sky = dir / "sky.csv";
  std::ofstream(sky) << "wavelength,direct,diffuse\n400,0.7,0.3\n700,0.8,0.2\n";
  for (const ResumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.target_error = c.target;
    options.threads = c.threads_before;
    options.estimator = c.estimator;
    options.sun_model = c.sun;
    if (c.spectral) make_spectral(options, sky);
    const Outputs never_stopped = run(options, kScene);
    ASSERT_NE(never_stopped.ended, TraceEnd::kTimeLimit);

    const fs::path file = dir / "run.ckpt";
    fs::remove(file);
    options.checkpoint_file = file;
    std::atomic<bool> stop{c.how == How::kStopAsked};
    options.stop = &stop;
    if (c.how == How::kEveryUnit) options.checkpoint_minutes = 0.0;
    const Outputs stopped = run(options, kScene, c.how == How::kTimeLimit ? 4.0 : 0.0);
    const Checkpoint saved = read_checkpoint(file, checkpoint_limits(example(kScene), options));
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
    if (c.spectral) make_spectral(again, sky);
    again.threads = c.threads_after;
    again.resume_file = file;
    expect_same(run(again, kScene), never_stopped);
  }
  fs::remove_all(dir);
}

// What a case does to the good checkpoint's bytes.
using Damage = std::function<std::string(const std::string&)>;

struct RefusalCase {
  const char* name;
  Damage damage;                  // nullptr: the good checkpoint as it is
  std::vector<Setting> settings;  // the resuming run's
  bool reference_mode;
  double target;
  const char* says;  // part of the one-line message
  Estimator estimator = Estimator::kAnalog;
};

// An 8-byte count at `at` set to n, the checksum made good again: a crafted
// file, not an accident.
Damage count_at(std::function<std::size_t(const std::string&)> at, std::uint64_t n) {
  return [=](const std::string& bytes) {
    std::string b = bytes;
    std::memcpy(b.data() + at(b), &n, sizeof n);
    reseal_checkpoint(b);
    return b;
  };
}

// The first vector of `T` among a spread's members.
template <class T>
std::vector<T>& spread_member(UnitSpread& spread) {
  std::vector<T>* found = nullptr;
  spread.fields([&](auto& v) {
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::vector<T>>) {
      if (found == nullptr) found = &v;
    }
  });
  return *found;
}

TEST(Checkpoint, RefusesCheckpointsThatDoNotFitAndKeepsThem) {
  const fs::path dir = scratch("refuse");
  const fs::path good = dir / "good.ckpt";
  RunOptions made;
  made.per_ray_streams = true;
  {
    RunOptions options;
    options.checkpoint_file = good;
    options.checkpoint_minutes = 0.0;
    run(options, kScene);
  }
  const Checkpoint parsed = read_checkpoint(good, checkpoint_limits(example(kScene), made));
  ASSERT_GT(parsed.trace.units, 1);
  ASSERT_TRUE(parsed.target_spreads.empty());
  // The good checkpoint with its contents changed and written whole, checksum
  // and all: what a crafted file can hold.
  const fs::path remade = dir / "remade.ckpt";
  const auto edit = [&](std::function<void(Checkpoint&)> change) -> Damage {
    return [=, &parsed](const std::string&) {
      Checkpoint c = parsed;
      change(c);
      write_checkpoint(remade, c);
      return slurp(remade);
    };
  };
  // The payload starts with the input count; the error target's spread
  // count (none here) stands before the judgement's 18 bytes and the checksum.
  constexpr std::size_t kHeader = 20;
  const auto inputs_at = [](const std::string&) { return kHeader; };
  // The error target's spreads' count before its judgement, the bands'
  // spreads' count and the checksum; the bands' count before the checksum.
  const auto spreads_at = [](const std::string& b) { return b.size() - 8 - 8 - 18 - 8; };
  const auto band_spreads_at = [](const std::string& b) { return b.size() - 8 - 8; };
  const auto length_at = [](const std::string&) { return std::size_t{12}; };

  std::vector<Setting> moved = kScene;
  moved.push_back({"xD", "3"});
  std::vector<Setting> reseeded = {{"nRays", "100000"}, {"iseed", "12"}};
  const char* unsound = "cannot be of this run";
  const RefusalCase cases[] = {
      {"a changed input", nullptr, moved, false, 0.0, "xD is 3 but the checkpoint"},
      {"another seed", nullptr, reseeded, false, 0.0, "iseed is 12 but"},
      {"an error target added", nullptr, kScene, false, 0.05, "--target-error is 0.05"},
      {"a cut file", [](const std::string& b) { return b.substr(0, b.size() / 2); }, kScene, false,
       0.0, "cut short"},
      {"bytes appended", [](const std::string& b) { return b + "x"; }, kScene, false, 0.0,
       "has bytes added"},
      {"a flipped bit",
       [](const std::string& b) {
         std::string d = b;
         d[d.size() / 3] ^= 0x10;
         return d;
       },
       kScene, false, 0.0, "damaged"},
      {"a foreign file", [](const std::string&) { return std::string("ztop z2deep Rtop\n"); },
       kScene, false, 0.0, "not a korva checkpoint"},
      {"the reference mode", nullptr, kScene, true, 0.0, "needs the per-ray mode"},
      {"local estimates asked of an analog run", nullptr, kScene, false, 0.0,
       "--estimator is local but the checkpoint was made without it", Estimator::kLocal},
      // Crafted: counts that would allocate without end, or index out of
      // bounds, or count a run's weights twice.
      {"10^8 input fields", count_at(inputs_at, 100000000), kScene, false, 0.0,
       "do not fit its length"},
      {"10^7 spreads by band", count_at(band_spreads_at, 10000000), kScene, false, 0.0,
       "do not fit its length"},
      {"10^7 error target spreads", count_at(spreads_at, 10000000), kScene, false, 0.0,
       "do not fit its length"},
      {"a length of a terabyte", count_at(length_at, std::uint64_t{1} << 40), kScene, false, 0.0,
       "more than this run could have written"},
      {"a unit count of -5", edit([](Checkpoint& c) { c.trace.units = -5; }), kScene, false, 0.0,
       unsound},
      {"no units but their tallies", edit([](Checkpoint& c) {
         c.trace.units = 0;
         c.trace.rays = 0;
         c.trace.spread = UnitSpread{};
       }),
       kScene, false, 0.0, "tallies before its first unit"},
      {"rays not of its units", edit([](Checkpoint& c) { c.trace.rays += 1; }), kScene, false, 0.0,
       unsound},
      {"a quad index out of range",
       edit([](Checkpoint& c) { spread_member<std::int32_t>(c.trace.spread)[0] = 1 << 30; }),
       kScene, false, 0.0, "outside the sky grid"},
      {"a quad listed twice", edit([](Checkpoint& c) {
         auto& quads = spread_member<std::int32_t>(c.trace.spread);
         quads[1] = quads[0];
       }),
       kScene, false, 0.0, "twice"},
      {"spread sums shorter than the quad list",
       edit([](Checkpoint& c) { spread_member<double>(c.trace.spread).pop_back(); }), kScene, false,
       0.0, "not one per listed quad"},
      {"a count near overflow",
       edit([](Checkpoint& c) { c.trace.tally.npaths = std::numeric_limits<std::int64_t>::max(); }),
       kScene, false, 0.0, "count of its tally"},
      {"quad counts whose sum overflows", edit([](Checkpoint& c) {
         c.trace.tally.nsum(1, 1) = std::int64_t{1} << 61;
         c.trace.tally.nsum(2, 1) = std::int64_t{1} << 61;
         c.trace.tally.nsum(2, 2) = std::int64_t{1} << 61;
       }),
       kScene, false, 0.0, "count of its tally"},
      {"a NaN weight", edit([](Checkpoint& c) { c.trace.tally.wsum(1, 1) = std::nan(""); }), kScene,
       false, 0.0, "not a finite number"},
      {"point Sun tallies in a quad Sun run",
       edit([](Checkpoint& c) { c.trace.tally.sun.assign(3, 0.0); }), kScene, false, 0.0,
       "point Sun directions"},
      {"an error target's judgement without one", edit([](Checkpoint& c) { c.judged.judged = 4; }),
       kScene, false, 0.0, "judgement is out of range"},
  };
  const std::string bytes = slurp(good);
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "case.ckpt";
    const std::string content = c.damage ? c.damage(bytes) : bytes;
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
  // A folder is no file to read: a file error, as for one that is missing.
  RunOptions options;
  options.per_ray_streams = true;
  options.resume_file = dir;
  EXPECT_THROW(read_checkpoint(dir, checkpoint_limits(example(kScene), options)), FileError);
  fs::remove_all(dir);
}

// A checkpoint that cannot be written costs no rays: the console and the
// results' notes name it, the run goes on to write its outputs, and the next
// checkpoint tries again. The checkpoint's folder is made a file once the run
// has passed its probe of the folder (at its first console line) and is put
// back once the console has told of the failure.
class BreaksTheFolder : public std::streambuf {
 public:
  explicit BreaksTheFolder(fs::path folder) : folder_(std::move(folder)) {}
  std::string text;

 protected:
  int_type overflow(int_type c) override {
    text += traits_type::to_char_type(c);
    const fs::path away = fs::path(folder_.string() + ".away");
    if (!broken_) {
      fs::rename(folder_, away);
      std::ofstream(folder_) << "not a folder\n";
      broken_ = true;
    } else if (!mended_ && c == '\n' && text.find("checkpoint not saved") != std::string::npos) {
      fs::remove(folder_);
      fs::rename(away, folder_);
      mended_ = true;
    }
    return traits_type::not_eof(c);
  }

 private:
  fs::path folder_;
  bool broken_ = false;
  bool mended_ = false;
};

TEST(Checkpoint, AnUnwritableCheckpointIsNamedAndTheRunGoesOn) {
  const fs::path dir = scratch("unwritable");
  const fs::path folder = dir / "ckpt";
  fs::create_directories(folder);
  fs::create_directories(dir / "out");
  RunOptions options;
  options.batch = true;
  options.per_ray_streams = true;
  options.threads = 1;
  options.output_root = dir / "out";
  options.results_file = dir / "run.json";
  options.checkpoint_file = folder / "run.ckpt";
  options.checkpoint_minutes = 0.0;  // a try at every unit
  RunState s = example(kScene);
  BreaksTheFolder console_text(folder);
  std::ostream console(&console_text);
  const RunRecord r = run_set_up(options, s, console);
  EXPECT_EQ(r.ended, TraceEnd::kCompleted);
  EXPECT_EQ(s.results.cnphot.nstarted, 100000);
  EXPECT_EQ(test::lines_of(slurp(dir / "out" / "Efiles" / "wall_example_table.txt")).size(), 210U);
  const std::string said = " Warning: checkpoint not saved: cannot create " +
                           options.checkpoint_file.string() + "; check that the folder " +
                           folder.string() + " exists and is writable";
  EXPECT_NE(console_text.text.find(said), std::string::npos) << console_text.text;
  const nlohmann::json j = nlohmann::json::parse(slurp(options.results_file));
  ASSERT_TRUE(j.contains("notes")) << j.dump(1);
  // The units after the first: the first try failed, the next wrote it.
  EXPECT_EQ(j["notes"].back(), "checkpoint not saved at 1 of 12 tries (cannot create " +
                                   options.checkpoint_file.string() + "; check that the folder " +
                                   folder.string() +
                                   " exists and is writable); the last try "
                                   "saved it");
  EXPECT_TRUE(fs::exists(options.checkpoint_file));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korva
