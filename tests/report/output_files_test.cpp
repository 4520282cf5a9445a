// The outputs that appear whole or not at all: the anomalies file with its
// cap, stale temporary files of killed runs, and results texts as UTF-8.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/anomaly_file.hpp"
#include "platform/atomic_file.hpp"
#include "platform/errors.hpp"
#include "report/results.hpp"
#include "setup/accepted_defaults.hpp"

namespace korva {
namespace {

namespace fs = std::filesystem;

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("korva_outputs_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  int files() const {
    return static_cast<int>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

TEST_F(OutputFiles, AnomaliesAreCappedAndSayHowManyWereLeftOut) {
  const fs::path path = dir_ / "run_anomalies.txt";
  {
    AnomalyFile f(path, 3);
    EXPECT_EQ(files(), 1);  // the temporary file, made before any line
    EXPECT_FALSE(fs::exists(path));
    for (int k = 1; k <= 5; ++k) f << " anom ray: " << k << '\n';
    f << " anom ray: cut off";  // a last line without its end
    f.commit();
  }
  EXPECT_EQ(slurp(path),
            " anom ray: 1\n anom ray: 2\n anom ray: 3\n"
            " ... 3 more anom ray lines were left out (the first 3 are shown)\n");
  EXPECT_EQ(files(), 1);

  // Under the cap the file is the lines as written; a line arriving in pieces
  // counts once.
  const fs::path whole = dir_ / "whole_anomalies.txt";
  {
    AnomalyFile f(whole, 3);
    f << " anom ray: " << 1 << ' ' << 2.5 << '\n' << " anom ray: 2\n";
    f.commit();
  }
  EXPECT_EQ(slurp(whole), " anom ray: 1 2.5\n anom ray: 2\n");
}

TEST_F(OutputFiles, NoAnomaliesNoFile) {
  {
    AnomalyFile f(dir_ / "run_anomalies.txt");
    f.commit();
  }
  {
    AnomalyFile uncommitted(dir_ / "run_anomalies.txt");
    uncommitted << " anom ray: dropped with the run\n";
  }
  EXPECT_EQ(files(), 0);
  EXPECT_THROW(AnomalyFile f(dir_ / "missing" / "x_anomalies.txt"), FileError);
}

// Temporary files beside an output are removed by the next write of it only
// when provably stale: made on this host (the tag in the name) by a process
// that no longer exists, or older than any run lasts. Another host's or
// namespace's file, an old-style name (which names no host) that is recent,
// a live process's file, another output's and names that only look alike stay.
TEST_F(OutputFiles, OnlyProvablyStaleTemporaryFilesAreRemoved) {
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const fs::path out = dir_ / "run_table.txt";
  std::string tag;  // this host's tag, as a temporary name carries it
  {
    AtomicFile probe(dir_ / "probe.txt");
    const std::string name = probe.temp_path().filename().string();
    const std::size_t first = name.find('-');
    tag = name.substr(first + 1, name.find('-', first + 1) - first - 1);
  }
  ASSERT_EQ(tag.size(), 8U);
  const std::string other_tag = tag == "0badc0de" ? "0badc0df" : "0badc0de";
  const std::string d = std::to_string(dead);
  const std::string live = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool old;      // last written three days ago
    bool removed;  // by the next write of run_table.txt
  };
  const Case cases[] = {
      {"run_table.txt.tmp" + d + "-" + tag + "-0123456789ab", false, true},
      {"run_table.txt.tmp" + d + "-" + other_tag + "-0123456789ab", false, false},
      {"run_table.txt.tmp" + d + "-" + other_tag + "-0123456789ac", true, true},
      {"run_table.txt.tmp" + live + "-" + tag + "-0123456789ab", false, false},
      {"run_table.txt.tmp" + d + "-3", false, false},
      {"run_table.txt.tmp" + d + "-4", true, true},
      {"run_table.txt.tmp" + d, true, true},
      {"other_table.txt.tmp" + d + "-" + tag + "-0123456789ab", true, false},
      {"run_table.txt.tmp" + d + "x", true, false},
      {"run_table.txt.tmp" + d + "-" + tag + "-xyz", true, false},
  };
  const auto three_days_ago = fs::file_time_type::clock::now() - std::chrono::hours(72);
  for (const Case& c : cases) {
    std::ofstream(dir_ / c.name) << "old";
    if (c.old) fs::last_write_time(dir_ / c.name, three_days_ago);
  }
  {
    AtomicFile f(out);
    f.stream() << "new\n";
    f.commit();
  }
  for (const Case& c : cases) EXPECT_EQ(!fs::exists(dir_ / c.name), c.removed) << c.name;
  EXPECT_EQ(slurp(out), "new\n");
}

// A link planted where a temporary file could be made is never followed: the
// file it points to stays as it was and the output is a file of its own. The
// temporary name cannot be guessed; the links cover every name of the
// predictable kinds (<pid>-<serial>).
TEST_F(OutputFiles, PlantedLinksAreNotFollowed) {
  const fs::path victim = dir_ / "victim.txt";
  std::ofstream(victim) << "precious\n";
  const fs::path out = dir_ / "run_table.txt";
  const std::string pid = std::to_string(::getpid());
  fs::create_symlink(victim, dir_ / ("run_table.txt.tmp" + pid));
  for (int serial = 0; serial < 2000; ++serial)
    fs::create_symlink(victim, dir_ / ("run_table.txt.tmp" + pid + "-" + std::to_string(serial)));
  for (int k = 0; k < 3; ++k) {
    AtomicFile f(out);
    EXPECT_FALSE(fs::is_symlink(f.temp_path()));
    f.stream() << "table " << k << '\n';
    f.commit();
  }
  EXPECT_EQ(slurp(victim), "precious\n");
  EXPECT_FALSE(fs::is_symlink(out));
  EXPECT_EQ(slurp(out), "table 2\n");
}

// A replaced file keeps its permission bits but never the setuid, setgid or
// sticky bit; a link at the name is replaced, not followed for its mode (the
// file it points to lends nothing and stays as it was). A folder where the
// file should be is refused when the file is opened, before any work, naming
// it.
TEST_F(OutputFiles, ReplacedFilesKeepTheirModeAndFoldersAreRefusedAtOnce) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct Case {
    const char* name;
    mode_t mode;  // of the file at the name, or the link's target
    bool link;
    mode_t kept;
  };
  const Case cases[] = {
      {"a private file", 0600, false, 0600},
      {"setuid and setgid", 06777, false, 0777},
      {"sticky", 01640, false, 0640},
      {"a link to a setuid file", 06777, true, 0666 & ~mask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "out.txt";
    const fs::path target = dir_ / "target.txt";
    fs::remove(file);
    std::ofstream(c.link ? target : file) << "old\n";
    ASSERT_EQ(::chmod((c.link ? target : file).c_str(), c.mode), 0);
    if (c.link) fs::create_symlink(target, file);
    {
      AtomicFile f(file);
      f.stream() << "new\n";
      f.commit();
    }
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.kept);
    EXPECT_EQ(slurp(file), "new\n");
    if (c.link) {
      EXPECT_EQ(slurp(target), "old\n");
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
  }
  fs::create_directories(dir_ / "a_folder.json");
  try {
    AtomicFile f(dir_ / "a_folder.json");
    ADD_FAILURE() << "a folder was opened as a file";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("a_folder.json: it is a folder"), std::string::npos)
        << e.what();
  }
}

// A set of outputs appears whole: a write that fails on one file (a full
// disk; here the file size limit) leaves every old file of the set, and two
// writers publishing sets of the same names at once never leave a mix.
TEST_F(OutputFiles, OutputSetsAppearWholeOrNotAtAll) {
  const fs::path table = dir_ / "run_table.txt";
  const fs::path printout = dir_ / "run_Printout.txt";
  std::ofstream(table) << "old table\n";
  std::ofstream(printout) << "old printout\n";
  const pid_t child = fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    try {
      AtomicFile t(table);
      AtomicFile p(printout);
      t.stream() << "new table\n";
      p.stream() << std::string(8192, 'p');  // beyond the limit
      publish_set({&t, &p});
    } catch (const FileError& e) {
      _exit(std::string(e.what()).find("(File too large)") != std::string::npos ? 3 : 4);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(slurp(table), "old table\n");
  EXPECT_EQ(slurp(printout), "old printout\n");
  EXPECT_EQ(files(), 2);

  constexpr int kRounds = 300;
  std::barrier meet(3);
  auto writer = [&](char who) {
    for (int round = 0; round < kRounds; ++round) {
      AtomicFile t(table);
      AtomicFile p(printout);
      t.stream() << who;
      p.stream() << who;
      meet.arrive_and_wait();  // both sets ready
      publish_set({&t, &p});
      meet.arrive_and_wait();  // both published
      meet.arrive_and_wait();  // checked
    }
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  int mixed = 0;
  for (int round = 0; round < kRounds; ++round) {
    meet.arrive_and_wait();
    meet.arrive_and_wait();
    if (slurp(table) != slurp(printout)) ++mixed;
    meet.arrive_and_wait();
  }
  a.join();
  b.join();
  EXPECT_EQ(mixed, 0);
}

// Texts that are not UTF-8 still make a valid JSON file (the parser rejects
// invalid UTF-8), with the bytes replaced and a note naming the text.
TEST_F(OutputFiles, ResultsTextsAreValidUtf8) {
  RunState s;
  store_builtins(s);
  s.ctitle.rootname = "r\xC3\xA9sum\xC3\xA9";  // UTF-8: kept as it is
  s.ctitle.title = "Titre \xE9t\xE9";          // Latin-1
  s.crdetect.quantity = "radiance";
  s.cigrid = {1, 1};
  std::vector<SunRecord> table(2);
  for (const bool csv : {false, true}) {
    std::ostringstream out;
    write_results(out, csv, s, table, " W/(m^2 sr nm)", ResultsInfo{});
    if (csv) {
      EXPECT_NE(out.str().find("# note title: bytes that are not UTF-8 are shown as U+FFFD"),
                std::string::npos);
      continue;
    }
    const auto j = nlohmann::json::parse(out.str());
    EXPECT_EQ(j["inputs"]["rootname"], "r\xC3\xA9sum\xC3\xA9");
    EXPECT_EQ(j["inputs"]["title"], "Titre \xEF\xBF\xBDt\xEF\xBF\xBD");
    ASSERT_EQ(j["notes"].size(), 1U);
    EXPECT_EQ(j["notes"][0].get<std::string>().rfind("title: ", 0), 0U);
  }
}

// Each record gives its own Sun geometry and figures under their names, in
// JSON and in the CSV columns the header names.
TEST_F(OutputFiles, ResultsRecordsNameTheirFields) {
  RunState s;
  store_builtins(s);
  s.cigrid = {1, 1};
  std::vector<SunRecord> table = {{30.0F, 45.0F, 0.5F, 7, 1.625F},
                                  {80.0F, 360.0F, 0.25F, 3, 0.75F}};
  table[0].standard_error = 0.0625;
  table[1].standard_error = 0.125;
  std::ostringstream json;
  write_results(json, false, s, table, " W/(m^2 sr nm)", ResultsInfo{});
  const auto j = nlohmann::json::parse(json.str());
  ASSERT_EQ(j["records"].size(), 2U);
  std::ostringstream csv;
  write_results(csv, true, s, table, " W/(m^2 sr nm)", ResultsInfo{});
  std::istringstream lines(csv.str());
  std::string line;
  while (std::getline(lines, line) && line.rfind('#', 0) == 0) {
  }
  ASSERT_EQ(line, "thetasun,phisun,estimate,standard_error,nsunquad,ed_air");
  for (std::size_t k = 0; k < table.size(); ++k) {
    SCOPED_TRACE(k);
    const SunRecord& r = table[k];
    const auto& rec = j["records"][k];
    EXPECT_EQ(rec["thetasun"], r.thetasun);
    EXPECT_EQ(rec["phisun"], r.phisun);
    EXPECT_EQ(rec["estimate"], r.estimate);
    EXPECT_EQ(rec["standard_error"], r.standard_error);
    EXPECT_EQ(rec["nsunquad"], r.nsunquad);
    EXPECT_EQ(rec["ed_air"], r.edair);
    ASSERT_TRUE(std::getline(lines, line));
    std::vector<double> row;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) row.push_back(std::stod(field));
    const std::vector<double> want = {
        r.thetasun, r.phisun, r.estimate, r.standard_error, static_cast<double>(r.nsunquad),
        r.edair};
    EXPECT_EQ(row, want);
  }
}

// Counts past 32 bits reach the results whole: the ray count asked for, the
// rays started, the units, a quad's count; and a reference stream that drew
// past its cycle says so.
TEST_F(OutputFiles, ResultsKeepCountsPast32Bits) {
  RunState s;
  store_builtins(s);
  s.cigrid = {1, 1};
  s.citype.nRays = 5'000'000'000LL;
  s.results.cnphot.nstarted = 4'000'000'001LL;
  s.results.ciweight.nsum(1, 1) = 3'000'000'000LL;
  s.results.repeated_draws = 1;
  std::vector<SunRecord> table(1);
  table[0].nsunquad = s.results.ciweight.nsum(1, 1);
  std::ostringstream out;
  write_results(out, false, s, table, " W/(m^2 sr nm)", ResultsInfo{});
  const auto j = nlohmann::json::parse(out.str());
  EXPECT_EQ(j["inputs"]["nRays"].get<std::int64_t>(), 5'000'000'000LL);
  EXPECT_EQ(j["statistics"]["rays_started"].get<std::int64_t>(), 4'000'000'001LL);
  EXPECT_EQ(j["statistics"]["rays_tallied"].get<std::int64_t>(), 3'000'000'000LL);
  EXPECT_EQ(j["records"][0]["nsunquad"].get<std::int64_t>(), 3'000'000'000LL);
  ASSERT_EQ(j["notes"].size(), 1U);
  EXPECT_EQ(j["notes"][0], kStreamRepeats);
}

}  // namespace
}  // namespace korva
