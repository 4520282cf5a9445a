// The per-ray mode: rays cut into fixed chunks traced by worker threads,
// each ray on its own counter-based stream, chunk tallies merged in chunk
// order, so that every total is bitwise the same for any number of threads.
#pragma once

#include <functional>
#include <string>

#include "optics/samplers.hpp"
#include "platform/exchange.hpp"
#include "run/tally.hpp"
#include "trace/trace_config.hpp"
#include "trace/trace_loop.hpp"

namespace korva {

// Rays per chunk: the batch unit of the run, 8192 rays (a tenth of a smaller
// run). Large enough that merging (a few thousand additions) costs nothing
// next to tracing (tens of milliseconds on one core), small enough that two
// threads stay busy to the end and a stop at a chunk boundary comes within a
// fraction of a second. It depends on nRays alone, so the merged sums are the
// same for any number of threads and processes.
inline std::int64_t chunk_rays(std::int64_t nrays) {
  return Units::rays(nrays);
}

// A trace as it stands at a unit boundary: everything a later run needs to go
// on from the next unit as if it had never stopped. Chunk c's rays depend on
// (seed, ray index) alone, so going on means tracing from unit `units` with
// the merged tally and spread put back.
struct TraceSnapshot {
  std::int64_t units = 0;  // units done, in order
  std::int64_t rays = 0;   // their rays
  Tally tally;             // merged in chunk order, not yet normalised
  UnitSpread spread;
  // What the chunks done wrote, in chunk order.
  std::string tracks, printout, console, anomalies;
};

// Checkpointing of a per-ray trace (process 0 alone saves).
struct TraceCheckpoint {
  const TraceSnapshot* resume = nullptr;  // go on from here
  // Called at a unit boundary: every `every_seconds`, and when tracing stops
  // early (a stop request or the time limit) with the units done before.
  std::function<void(const TraceSnapshot&)> save;
  double every_seconds = 600.0;
};

// The number of threads asked for, with 0 meaning all cores.
int resolve_threads(int threads);
// The most threads a run may ask for: beyond a few per core they only cost
// memory, and thousands fail to start.
inline constexpr int kThreadsPerCore = 16;
int max_threads();

// Traces nRays rays of the run with per-ray streams on `threads` threads (0:
// all cores) and stores the results in the run state as raytrace() does.
// Each chunk is a unit of the standard errors. Tracks, printout and
// console lines come out in ray order. The time limit and a stop request end tracing at a chunk
// boundary.
//
// With an exchange (a distributed run), each process traces the chunks it
// owns and process 0 merges them all in chunk order: the results are those of
// one process. On the other processes it returns once their part is sent, and
// their run state holds nothing to report.
//
// With a checkpoint: a resumed trace starts at the first unit not done, with
// the snapshot's tally, spread and texts; `save` gets snapshots as above.
//
// `trace` gives the estimator and the point Sun's directions (by default the
// crossings alone, with the quad Sun).
TraceEnd raytrace_per_ray(RunState& s, const TraceSinks& sinks, Samplers& samplers, int threads,
                          ChunkExchange* exchange = nullptr,
                          const TraceCheckpoint* checkpoint = nullptr,
                          const TraceOptions& trace = {});

}  // namespace korva
