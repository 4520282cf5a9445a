// The outputs that appear whole or not at all: the anomalies file with its
// cap, stale temporary files of killed runs, and results texts as UTF-8.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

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

// A <name>.tmp<pid>-<serial> (or older <name>.tmp<pid>) file of a process that
// no longer exists is a killed run's: the next write of the same output removes
// it. A live process's file, another output's and names that only look alike
// stay.
TEST_F(OutputFiles, StaleTemporaryFilesOfDeadProcessesAreRemoved) {
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const fs::path out = dir_ / "run_table.txt";
  const std::string stale = "run_table.txt.tmp" + std::to_string(dead) + "-3";
  const std::string stale_old = "run_table.txt.tmp" + std::to_string(dead);
  const std::string live = "run_table.txt.tmp" + std::to_string(::getppid()) + "-0";
  const std::string other = "other_table.txt.tmp" + std::to_string(dead) + "-0";
  const std::string alike = "run_table.txt.tmp" + std::to_string(dead) + "x";
  const std::string alike_serial = "run_table.txt.tmp" + std::to_string(dead) + "-x";
  for (const std::string& name : {stale, stale_old, live, other, alike, alike_serial})
    std::ofstream(dir_ / name) << "old";
  {
    AtomicFile f(out);
    f.stream() << "new\n";
    f.commit();
  }
  EXPECT_FALSE(fs::exists(dir_ / stale));
  EXPECT_FALSE(fs::exists(dir_ / stale_old));
  for (const std::string& name : {live, other, alike, alike_serial})
    EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_EQ(slurp(out), "new\n");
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
    write_results(out, csv, s, s, table, " W/(m^2 sr nm)", ResultsInfo{});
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

// Counts past 32 bits reach the results whole: the ray count asked for, the
// rays started, the units, a quad's count; and a reference stream that drew
// past its cycle says so.
TEST_F(OutputFiles, ResultsKeepCountsPast32Bits) {
  RunState s;
  store_builtins(s);
  s.cigrid = {1, 1};
  s.citype.nRays = 5'000'000'000LL;
  s.cnphot.nstarted = 4'000'000'001LL;
  s.ciweight.nsum(1, 1) = 3'000'000'000LL;
  s.repeated_draws = 1;
  std::vector<SunRecord> table(1);
  table[0].nsunquad = s.ciweight.nsum(1, 1);
  std::ostringstream out;
  write_results(out, false, s, s, table, " W/(m^2 sr nm)", ResultsInfo{});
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
