/*
 * Traces the run's rays in chunks on a pool of threads and merges the results on the calling
 * thread. Workers draw chunk numbers from an atomic counter, trace into private tallies and string
 * buffers, and leave each finished chunk in a map guarded by a mutex. The calling thread takes
 * chunks out in ascending order, adds up their tallies, writes their texts and watches for a stop
 * request or the time limit. After the join, the sums are normalised by the rays merged and stored
 * in the run state.
 */
#include "trace/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "trace/raytrace.hpp"
#include "trace/streams.hpp"

namespace korva {
namespace {

// What one chunk leaves: its tallies and counters, and its text outputs.
struct ChunkResult {
  SkyTally tally;
  TraceCounters counters;
  std::string tracks, printout, console, anomalies;
};

// Rounds up, so a partial last chunk counts: if kChunkRays were 100, 250 rays would give 349 / 100
// = 3 chunks, and 0 rays none.
std::int32_t chunk_count(std::int32_t nrays) {
  return (nrays + kChunkRays - 1) / kChunkRays;
}

}  // namespace

TraceEnd raytrace_parallel(RunState& s, const TraceSinks& sinks, Samplers& samplers, int threads) {
  std::ostringstream discard;
  ErrorHandler setup_errors(sinks.console != nullptr ? *sinks.console : discard);
  samplers.prepare(s, sinks.printout, sinks.console,
                   sinks.errors != nullptr ? *sinks.errors : setup_errors);
  const TraceConfig config = TraceConfig::from(s, samplers);
  const std::int32_t nrays = std::max(s.citype.nRays, 0);
  const std::int32_t chunks = chunk_count(nrays);
  if (threads <= 0) threads = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
  // No more threads than chunks, but at least one even when there are no rays.
  threads = std::max(1, std::min(threads, std::max(chunks, 1)));

  s.timer.elaptime();  // starts the run's clock
  std::atomic<std::int32_t> next_chunk{0};
  std::atomic<bool> stop_taking{false};
  std::mutex mutex;
  std::condition_variable ready;
  std::map<std::int32_t, std::unique_ptr<ChunkResult>> done;  // finished, not yet merged

  auto worker = [&] {
    RayStreams streams(s.citype.iseed);
    // The time limit is checked on the merging thread against s.timer, so the tracer's own timer
    // is not read here.
    ElapsedTimer unused;
    std::ostringstream worker_console;
    ErrorHandler errors(worker_console);
    Tracer<RayStreams> tracer(config, streams, TraceSinks{}, unused);
    for (;;) {
      if (stop_taking.load()) break;
      // The atomic increment gives each chunk to exactly one worker.
      const std::int32_t c = next_chunk.fetch_add(1);
      if (c >= chunks) break;
      // Rays count from 1: with chunks of 100 and 250 rays, chunk 2 covers 201 to 250.
      const std::int32_t first = c * kChunkRays + 1;
      const std::int32_t last = std::min(nrays, first + kChunkRays - 1);
      auto result = std::make_unique<ChunkResult>();
      std::ostringstream tracks, printout, console, anomalies;
      TraceSinks chunk_sinks;
      chunk_sinks.console = &console;
      chunk_sinks.printout = &printout;
      chunk_sinks.anomalies = &anomalies;
      chunk_sinks.errors = &errors;
      chunk_sinks.ntrack = sinks.ntrack;
      // An ntrack below 1 tracks every ray; otherwise chunks that start beyond ntrack get no track
      // output.
      const bool tracked = sinks.tracks != nullptr && (sinks.ntrack < 1 || first <= sinks.ntrack);
      chunk_sinks.tracks = tracked ? &tracks : nullptr;
      tracer.begin_chunk(chunk_sinks);
      for (std::int32_t iray = first; iray <= last; ++iray) tracer.trace_single(iray);
      result->tally = tracer.tally();
      result->counters = tracer.counters();
      result->tracks = tracks.str();
      result->printout = printout.str();
      result->console = console.str();
      result->anomalies = anomalies.str();
      {
        std::lock_guard<std::mutex> lock(mutex);
        done.emplace(c, std::move(result));
      }
      ready.notify_one();
    }
  };

  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (int k = 0; k < threads; ++k) pool.emplace_back(worker);

  // Merge in chunk order on this thread, which alone writes the outputs.
  SkyTally total;
  TraceCounters counts;
  BatchTallies batches;
  batches.wsum.assign(BatchTallies::kBatches, QuadArray<double>{});
  batches.rays.assign(BatchTallies::kBatches, 0);
  // Gives a progress line about every tenth of the run; below 10 rays the step is nrays itself, so
  // only the last ray reports.
  const std::int32_t nprint = nrays / 10 > 0 ? nrays / 10 : std::max(nrays, 1);
  const double limit = static_cast<double>(s.crtemp.maxhours) * 3600.0;
  TraceEnd end = TraceEnd::kCompleted;
  std::int32_t rays_done = 0;
  for (std::int32_t c = 0; c < chunks; ++c) {
    std::unique_ptr<ChunkResult> r;
    {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        auto it = done.find(c);
        if (it != done.end()) {
          r = std::move(it->second);
          done.erase(it);
          break;
        }
        // A chunk never handed out will never come: tracing has stopped.
        if (stop_taking.load() && c >= next_chunk.load()) break;
        // The wait is timed so that a stop or the time limit is noticed even while no chunk
        // finishes.
        ready.wait_for(lock, std::chrono::milliseconds(100));
        if (!stop_taking.load() && (stop_requested() || s.timer.elaptime() >= limit)) {
          end = stop_requested() ? TraceEnd::kStopped : TraceEnd::kTimeLimit;
          stop_taking.store(true);
        }
      }
    }
    // Leaving at the first missing chunk keeps the merged rays an unbroken run from 1 to
    // rays_done.
    if (!r) break;
    // Floating-point sums depend on the order of adding, so merging by chunk number keeps them
    // independent of which worker finishes first.
    const QuadArray<float>& w = r->tally.wsum;
    for (int i = 1; i <= kMaxBands; ++i) {
      for (int j = 1; j <= kMaxSectors; ++j) {
        total.wsum(i, j) += w(i, j);
        total.nsum(i, j) += r->tally.nsum(i, j);
      }
    }
    total.ntir += r->tally.ntir;
    total.nanomal += r->tally.nanomal;
    counts.ntopref += r->counters.ntopref;
    counts.nwallref += r->counters.nwallref;
    counts.ntoodeep += r->counters.ntoodeep;
    counts.npaths += r->counters.npaths;
    // Spreads the chunks evenly over the batches in order: with 10 batches and 25 chunks, chunk 7
    // falls in 70 / 25 = 2. The product is 64-bit to avoid overflow.
    const auto b =
        static_cast<std::size_t>(static_cast<std::int64_t>(c) * BatchTallies::kBatches / chunks);
    for (int i = 1; i <= kMaxBands; ++i) {
      for (int j = 1; j <= kMaxSectors; ++j) batches.wsum[b](i, j) += w(i, j);
    }
    const std::int32_t first = c * kChunkRays + 1;
    const std::int32_t last = std::min(nrays, first + kChunkRays - 1);
    batches.rays[b] += last - first + 1;
    if (sinks.tracks != nullptr) *sinks.tracks << r->tracks;
    if (sinks.printout != nullptr) *sinks.printout << r->printout;
    if (sinks.anomalies != nullptr && !r->anomalies.empty()) *sinks.anomalies << r->anomalies;
    if (sinks.console != nullptr) {
      *sinks.console << r->console;
      // Starts at the first multiple of nprint not below first: with nprint 100 and rays 257 to
      // 512, k is 300, 400 and 500.
      for (std::int32_t k = (first + nprint - 1) / nprint * nprint; k <= last; k += nprint) {
        *sinks.console << fmt_d(100 * static_cast<std::int64_t>(k) / nrays, 5) << " percent done"
                       << std::endl;
      }
    }
    rays_done = last;
    if (sinks.progress) sinks.progress(rays_done, nrays);
    // Stopping only ends the handing out; the loop goes on to merge chunks already taken by
    // workers.
    if (!stop_taking.load() && (stop_requested() || s.timer.elaptime() >= limit)) {
      end = stop_requested() ? TraceEnd::kStopped : TraceEnd::kTimeLimit;
      stop_taking.store(true);
    }
  }
  // Every chunk handed out has been merged; the workers have nothing left.
  for (std::thread& t : pool) t.join();

  counts.nstarted = rays_done;
  // Divides by the rays merged, not those asked for, so a run cut short is scaled to what it
  // traced.
  normalise_wsum(total.wsum, rays_done, s.cigrid);
  store_trace(s, total, counts, batches);
  if (sinks.ntrack >= 1 && rays_done > sinks.ntrack) s.cfiles.itrack = 0;
  return end;
}

}  // namespace korva
