// A per-ray run's whole state at a unit boundary, in a file: the inputs it was
// set up with, the trace so far (units done, merged tally, unit spread, the
// chunks' texts) and the error target's sums. A run stopped early (or one
// checkpointed as it goes) is continued from it with bitwise the outputs of a
// run never stopped, since each ray depends on (seed, ray index) alone.
//
// The file: a tag and version, the payload's length, the payload, and a
// checksum of all that, so that a truncated, damaged or foreign file is
// refused before anything of it is used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/options.hpp"
#include "run/state.hpp"
#include "sky/error_target.hpp"
#include "trace/per_ray.hpp"

namespace korva {

// The inputs that decide a run's rays and outputs, as (name, value) texts in
// a fixed order: every run parameter by name, the defaults file the inputs
// make (line by line: it holds the sky grid too), and the options that shape
// the trace.
using InputFields = std::vector<std::pair<std::string, std::string>>;
InputFields checkpoint_inputs(const RunState& inputs, const RunOptions& options);

struct Checkpoint {
  static constexpr std::uint32_t kVersion = 2;  // 2: the point Sun's tallies

  InputFields inputs;
  TraceSnapshot trace;
  std::vector<ScalarSpread> target_spreads;  // the error target's, per judged geometry
  ErrorJudgement judged;                     // its judgement after the units done
};

// Writes the checkpoint atomically (temporary file, then rename): an earlier
// checkpoint at `path` stays whole until the new one is. FileError when it
// cannot be written.
void write_checkpoint(const std::filesystem::path& path, const Checkpoint& c);

// Reads a checkpoint: FileError when it cannot be opened, InputError naming the
// file and what is wrong when it is not a whole korva checkpoint.
Checkpoint read_checkpoint(const std::filesystem::path& path);

// InputError naming the first field whose value differs between the
// checkpoint and this run.
void check_same_inputs(const std::filesystem::path& path, const InputFields& saved,
                       const InputFields& now);

}  // namespace korva
