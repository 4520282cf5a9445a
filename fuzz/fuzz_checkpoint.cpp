// --resume on any bytes: the input is a whole checkpoint file, whose checksum
// the harness makes good, so that the fuzzer reaches what lies behind it
// (the checksum catches accidents only). A checkpoint the reader takes is
// resumed to the end of a small run, with the estimator, Sun model and error
// target its own inputs name, so that whatever passes the reader meets the
// trace, the spreads and the estimate table.
//
// Seeds: run with KORVA_CHECKPOINT_SEEDS=DIR, the harness writes real
// checkpoints of this run into DIR (both estimators, both Sun models, an
// error target; stopped part-way and complete) and exits; `make fuzz` does so
// before fuzzing, so the seeds always hold this korva's inputs.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/checkpoint.hpp"
#include "app/driver.hpp"
#include "example_state.hpp"
#include "platform/errors.hpp"
#include "setup/accepted_defaults.hpp"

namespace {

namespace fs = std::filesystem;

// 200 rays: ten units of 20, so that a resume traces little.
korva::RunState small_run() {
  korva::RunState s = korva::fuzz::example();
  s.citype.nRays = 200;
  korva::accept_defaults(s);  // as a batch run: the run-time limit set
  return s;
}

korva::RunOptions options_of(const korva::InputFields& fields) {
  korva::RunOptions o;
  o.batch = true;
  o.per_ray_streams = true;
  o.write_files = false;
  o.quiet = true;
  o.threads = 1;
  // Three Sun directions keep the estimate table (and the point Sun's sums)
  // small.
  o.suns = {{0.0F, 0.0F}, {30.0F, 90.0F}, {60.0F, 180.0F}};
  const auto has = [&](const char* name, const char* value) {
    return std::find(fields.begin(), fields.end(),
                     std::pair<std::string, std::string>(name, value)) != fields.end();
  };
  if (has("--estimator", "local")) o.estimator = korva::Estimator::kLocal;
  if (has("--sun", "point")) o.sun_model = korva::SunModel::kPoint;
  if (!has("--target-error", "none")) o.target_error = 0.5;
  return o;
}

void run(korva::RunOptions o) {
  korva::RunState s = small_run();
  std::ostream quiet(nullptr);
  korva::run_set_up(o, s, quiet);
}

void write_seeds(const fs::path& dir) {
  fs::create_directories(dir);
  struct Seed {
    const char* name;
    korva::Estimator estimator;
    korva::SunModel sun;
    double target;
  };
  const Seed seeds[] = {{"analog", korva::Estimator::kAnalog, korva::SunModel::kQuad, 0.0},
                        {"local", korva::Estimator::kLocal, korva::SunModel::kQuad, 0.0},
                        {"point_sun", korva::Estimator::kLocal, korva::SunModel::kPoint, 0.0},
                        {"target", korva::Estimator::kAnalog, korva::SunModel::kQuad, 0.5}};
  for (const Seed& seed : seeds) {
    for (const bool at_start : {true, false}) {
      korva::RunOptions o = options_of({});
      o.estimator = seed.estimator;
      o.sun_model = seed.sun;
      o.target_error = seed.target;
      o.checkpoint_file =
          dir / (std::string(seed.name) + (at_start ? "_early" : "_late") + ".ckpt");
      // Saved at every unit boundary, the last save is one unit short of the
      // ten; a stop asked before tracing ends it after the first unit or two.
      o.checkpoint_minutes = 0.0;
      std::atomic<bool> stop{at_start};
      o.stop = &stop;
      try {
        run(o);
      } catch (const korva::Stop&) {
      }
    }
  }
}

std::string temporary_file() {
  return (fs::temp_directory_path() / ("korva_fuzz_checkpoint_" + std::to_string(::getpid())))
      .string();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("KORVA_CHECKPOINT_SEEDS")) {
    write_seeds(dir);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  korva::reseal_checkpoint(bytes);
  static const std::string path = temporary_file();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  try {
    // The options the checkpoint names, so that its inputs can match: read
    // first under the widest limits (point Sun and error target both), then
    // again by the run under its own.
    korva::RunOptions widest = options_of({});
    widest.sun_model = korva::SunModel::kPoint;
    widest.target_error = 0.5;
    const korva::Checkpoint c =
        korva::read_checkpoint(path, korva::checkpoint_limits(small_run(), widest));
    korva::RunOptions named = options_of(c.inputs);
    named.resume_file = path;
    run(named);
  } catch (const korva::InputError&) {
  } catch (const korva::FileError&) {
  } catch (const korva::Stop&) {
  }
  return 0;
}
