// The option table: every option that shapes the trace, changed alone,
// changes a distributed run's set-up digest and is refused by a resume from a
// checkpoint made without the change; every other one leaves both alone; and
// the command line lists every row as the table gives it.
#include "app/option_table.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "../e2e/korva_process.hpp"
#include "app/checkpoint.hpp"
#include "app/driver.hpp"
#include "app/named_parameters.hpp"
#include "platform/errors.hpp"
#include "setup/defaults_file.hpp"

namespace korva {
namespace {

namespace fs = std::filesystem;

RunState example() {
  RunState s;
  store_builtins(s);
  read_defaults_file(fs::path(KORVA_SOURCE_DIR) / "examples" / "wall" / "defaults_wall.txt", s);
  apply_named(s, {{"nRays", "20000"}, {"iseed", "3"}});
  s.crtemp.maxhours = 10.0F;
  return s;
}

// A per-ray run with an error target and a checkpoint file, so that
// --target-sun and --checkpoint-every can be given alone; every other option
// at its default.
RunOptions base_options() {
  RunOptions o;
  o.batch = true;
  o.write_files = false;
  o.per_ray_streams = true;
  o.target_error = 0.5;
  o.checkpoint_file = "unused.ckpt";
  return o;
}

// `base` with the row's example value set as the row sets it; a file's
// example goes to a file of its own, named instead.
RunOptions changed(const OptionField& f, const fs::path& dir) {
  RunOptions o = base_options();
  std::string text = f.example;
  if (f.kind == OptionKind::kSuns) {
    const fs::path file = dir / "example_suns.txt";
    std::ofstream(file) << f.example;
    text = file.string();
  }
  f.parse(o, text);
  return o;
}

TEST(OptionTable, ShapingOptionsChangeTheDigestAndAreRefusedOnResume) {
  const fs::path dir = fs::temp_directory_path() / ("korva_options_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "base.ckpt";
  const RunState inputs = example();
  {
    RunOptions o = base_options();
    o.checkpoint_file = file;
    o.checkpoint_minutes = 0.0;  // saved at every unit
    RunState s = inputs;
    std::ostringstream quiet;
    run_set_up(o, s, quiet);
  }
  ASSERT_TRUE(fs::exists(file));
  const InputFields saved = trace_inputs(inputs, base_options());
  // The options that shape the trace, known here independently of the
  // table: a row that forgets its identity is caught.
  const std::set<std::string> shaping = {"--streams",         "--estimator",    "--sun",
                                         "--measure",         "--suns",         "--target-error",
                                         "--target-sun",      "--wavelengths",  "--iops",
                                         "--bio-optical",     "--sky-spectrum", "--reflectance-top",
                                         "--reflectance-wall"};
  for (const OptionField& f : option_fields()) {
    SCOPED_TRACE(f.cli);
    EXPECT_EQ(f.identity != nullptr, shaping.contains(f.cli));
    RunOptions now = changed(f, dir);
    const InputFields fields = trace_inputs(inputs, now);
    now.resume_file = file;
    if (f.identity == nullptr) {
      EXPECT_EQ(fields, saved);
      EXPECT_EQ(set_up_digest(inputs, now), set_up_digest(inputs, base_options()));
      EXPECT_NO_THROW(check_same_inputs(file, saved, fields));
      continue;
    }
    EXPECT_NE(set_up_digest(inputs, now), set_up_digest(inputs, base_options()));
    try {
      check_same_inputs(file, saved, fields);
      ADD_FAILURE() << "a changed " << f.identity << " passes as the checkpoint's";
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(f.identity), std::string::npos) << e.what();
    }
    // The resume itself (some changes are refused before the inputs are
    // compared: the reference stream cannot resume at all).
    EXPECT_THROW(resume_checkpoint(now, inputs), InputError);
  }
  // The unchanged options resume.
  RunOptions same = base_options();
  same.resume_file = file;
  EXPECT_NO_THROW(resume_checkpoint(same, inputs));
  fs::remove_all(dir);
}

// The command line's --help lists every row with its value's name and help
// text, as the table gives them.
TEST(OptionTable, EveryRowIsAnOptionOfTheCommandLine) {
  const fs::path dir = fs::temp_directory_path() / ("korva_help_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const test::Result r = test::run_in(dir, "", "--help");
  fs::remove_all(dir);
  ASSERT_EQ(r.status, 0);
  for (const OptionField& f : option_fields()) {
    SCOPED_TRACE(f.cli);
    const std::string head = "\n  " + std::string(f.cli) + " " + f.type_name;
    const std::size_t at = r.output.find(head);
    ASSERT_NE(at, std::string::npos);
    // Its help, unbroken, before the next option's name (a long value name
    // puts the help on a line of its own).
    const std::string entry = r.output.substr(at, r.output.find("\n  -", at + 1) - at);
    EXPECT_NE(entry.find(f.help), std::string::npos) << entry;
  }
}

}  // namespace
}  // namespace korva
