// A per-ray run's whole state at a unit boundary, in a file: the inputs it was
// set up with, the trace so far (units done, merged tally, unit spread, the
// chunks' texts) and the error target's sums. A run stopped early (or one
// checkpointed as it goes) is continued from it with bitwise the outputs of a
// run never stopped, since each ray depends on (seed, ray index) alone.
//
// The file: a tag and version, the payload's length, the payload, and a
// checksum of all that, so that a truncated, damaged or foreign file is
// refused before anything of it is used.
//
// A checkpoint is trusted only as the user's own file: the checksum catches
// accidents, not intent. So whatever its bytes, the reader bounds every count
// and length by what the file holds and by what this run could have written,
// range-checks every index and refuses a non-finite sum, so that a damaged or
// hostile file is refused with one line and never reaches the trace.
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
// the trace. The one list of them: a checkpoint must have been made with the
// same, and so must every process of a distributed run (its set-up digest),
// so that an option added here is in both.
using InputFields = std::vector<std::pair<std::string, std::string>>;
// The options' part is the option table's identity (trace_identity).
InputFields trace_inputs(const RunState& inputs, const RunOptions& options);
// The digest of trace_inputs that the processes of a distributed run compare.
std::uint64_t set_up_digest(const RunState& inputs, const RunOptions& options);

struct Checkpoint {
  static constexpr std::uint32_t kVersion =
      4;  // 2: the point Sun's tallies; 3: light through every wave; 4: spectral tallies

  InputFields inputs;
  TraceSnapshot trace;
  std::vector<ScalarSpread> target_spreads;  // the error target's, per judged geometry
  ErrorJudgement judged;                     // its judgement after the units done
  // A spectral run's spreads of every record and band, then of every
  // record's PAR (SpectralEstimates::spreads).
  std::vector<ScalarSpread> spectral_spreads;
};

// What this run's own checkpoints can hold: the bounds a checkpoint read for
// it must keep.
struct CheckpointLimits {
  std::int64_t nrays = 0;             // the run's rays: its units follow
  Cigrid grid;                        // the sky quads a spread may list
  std::size_t point_suns = 0;         // the point Sun's directions (0: the quad Sun)
  std::size_t target_geometries = 0;  // most geometries the error target judges (0: none)
  std::int64_t tracked_rays = 0;      // rays whose tracks the run keeps
  std::size_t inputs_bytes = 0;       // the run's own input fields, serialised
  std::size_t padded_bands = 0;       // a spectral run's tallied bands, padded (0: none)
  std::size_t spectral_spreads = 0;   // and its spreads

  // The largest file such a run could write (the texts bounded generously).
  std::uint64_t max_file_bytes() const;
};
CheckpointLimits checkpoint_limits(const RunState& inputs, const RunOptions& options);

// Writes the checkpoint atomically (temporary file, then rename): an earlier
// checkpoint at `path` stays whole until the new one is. FileError when it
// cannot be written.
void write_checkpoint(const std::filesystem::path& path, const Checkpoint& c);

// Reads a checkpoint for a run of `limits`: FileError when it cannot be opened
// (or is a folder), InputError naming the file and what is wrong when it is
// not a whole korva checkpoint such a run could have written. The tag and
// version are checked before more is read, and no more than the file's
// stated length is ever held.
Checkpoint read_checkpoint(const std::filesystem::path& path, const CheckpointLimits& limits);

// Makes a checkpoint's checksum match its bytes again (after an edit): for
// tests and fuzzing, which must reach what lies behind the checksum.
void reseal_checkpoint(std::string& file_bytes);

// InputError naming the first field whose value differs between the
// checkpoint and this run.
void check_same_inputs(const std::filesystem::path& path, const InputFields& saved,
                       const InputFields& now);

}  // namespace korva
