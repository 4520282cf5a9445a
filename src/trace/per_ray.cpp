#include "trace/per_ray.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/byte_stream.hpp"
#include "platform/errors.hpp"
#include "trace/ray_engine.hpp"
#include "trace/raytrace.hpp"

namespace korva {
namespace {

// What one chunk leaves: its tallies and counters, and its text outputs.
struct ChunkResult {
  Tally tally;
  std::string tracks, printout, console, anomalies;
};

// Chunk results travel between processes as bytes.
std::vector<char> pack(const ChunkResult& r) {
  ByteWriter p;
  Tally::fields([&](auto member, auto) { p.put(r.tally.*member); });
  p.put(r.tracks);
  p.put(r.printout);
  p.put(r.console);
  p.put(r.anomalies);
  return std::move(p.bytes);
}

std::unique_ptr<ChunkResult> unpack(const std::vector<char>& bytes) {
  auto r = std::make_unique<ChunkResult>();
  ByteReader u(std::string_view(bytes.data(), bytes.size()));
  try {
    Tally::fields([&](auto member, auto) { u.get(r->tally.*member); });
    u.get(r->tracks);
    u.get(r->printout);
    u.get(r->console);
    u.get(r->anomalies);
    if (!u.at_end()) throw ByteReader::Malformed{"it holds more than a chunk's results"};
  } catch (const ByteReader::Malformed& m) {
    // The processes are one program: bytes that are not its own chunk are a
    // fault of the exchange, not of the inputs.
    throw std::runtime_error(std::string("a chunk's results from another process are damaged (") +
                             m.what + ")");
  }
  return r;
}

// The worker threads of one process: they trace the chunks this process owns
// (c = rank, rank + size, ...) and leave the results by chunk index.
class ChunkPool {
 public:
  // Chunks before `first` are done already (a resumed trace).
  ChunkPool(const TraceConfig& config, const RunState& s, const TraceSinks& sinks, int threads,
            int rank, int size, std::int64_t first)
      : config_(config), s_(s), sinks_(sinks), rank_(rank), size_(size) {
    nrays_ = std::max<std::int64_t>(s.citype.nRays, 0);
    chunks_ = Units::count(nrays_);
    handed_.store(first_local(first, rank, size));
    try {
      for (int k = 0; k < threads; ++k) pool_.emplace_back([this] { work(); });
    } catch (const std::system_error& e) {
      // Out of memory or processes: the threads started are stopped and
      // joined (a joinable thread destroyed would end the process).
      stop();
      for (std::thread& t : pool_) t.join();
      throw InputError("cannot start thread " + std::to_string(pool_.size() + 1) + " of " +
                       std::to_string(threads) + " (" + e.code().message() +
                       "); trace on fewer threads (--threads)");
    }
  }
  ~ChunkPool() {
    stop();
    for (std::thread& t : pool_) t.join();
  }

  // The local index of this process's first chunk at or after chunk c.
  static std::int64_t first_local(std::int64_t c, int rank, int size) {
    return c <= rank ? 0 : (c - rank + size - 1) / size;
  }

  std::int64_t chunks() const { return chunks_; }
  std::int64_t rays() const { return nrays_; }
  bool owns(std::int64_t c) const { return c % size_ == rank_; }
  void stop() { stop_taking_.store(true); }
  bool stopping() const { return stop_taking_.load(); }

  // This process's result of chunk c; nothing when tracing stopped before c
  // was handed out. `check` runs while waiting (for the time limit).
  template <class Check>
  std::unique_ptr<ChunkResult> take(std::int64_t c, Check check) {
    const std::int64_t k = c / size_;  // the local index of chunk c
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      auto it = done_.find(c);
      if (it != done_.end()) {
        std::unique_ptr<ChunkResult> r = std::move(it->second);
        done_.erase(it);
        return r;
      }
      if (stop_taking_.load() && k >= handed_.load()) return nullptr;
      ready_.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      check();
      lock.lock();
    }
  }

 private:
  void work() {
    std::ostringstream worker_console;
    ErrorHandler errors(worker_console);
    RayEngine tracer(config_, s_.citype.iseed);
    tracer.watch(&stop_taking_);  // a stop or the time limit abandons the chunk in flight
    for (;;) {
      if (stop_taking_.load()) break;
      const std::int64_t k = handed_.fetch_add(1);
      // Chunks of this process are rank, rank + size, ...: k < chunks_ keeps
      // k * size_ from overflowing.
      if (k >= chunks_) break;
      const std::int64_t c = k * size_ + rank_;
      if (c >= chunks_) break;
      const std::int64_t first = Units::first_ray(c, nrays_);
      const std::int64_t last = Units::last_ray(c, nrays_);
      auto result = std::make_unique<ChunkResult>();
      std::ostringstream tracks, printout, console, anomalies;
      TraceSinks chunk;
      chunk.console = &console;
      chunk.printout = &printout;
      chunk.anomalies = &anomalies;
      chunk.errors = &errors;
      chunk.ntrack = sinks_.ntrack;
      const bool tracked =
          sinks_.tracks != nullptr && (sinks_.ntrack < 1 || first <= sinks_.ntrack);
      chunk.tracks = tracked ? &tracks : nullptr;
      tracer.begin_chunk(chunk);
      bool finished = true;
      for (std::int64_t iray = first; iray <= last && finished; ++iray) {
        finished = tracer.trace_single(iray);
      }
      if (!finished) {  // an unfinished chunk counts for nothing
        {
          std::lock_guard<std::mutex> lock(mutex_);
          done_.emplace(c, nullptr);
        }
        ready_.notify_all();
        break;
      }
      result->tally = tracer.tally();
      result->tracks = tracks.str();
      result->printout = printout.str();
      result->console = console.str();
      result->anomalies = anomalies.str();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.emplace(c, std::move(result));
      }
      ready_.notify_all();
    }
  }

  const TraceConfig& config_;
  const RunState& s_;
  TraceSinks sinks_;
  int rank_;
  int size_;
  std::int64_t nrays_ = 0;
  std::int64_t chunks_ = 0;
  std::atomic<std::int64_t> handed_{0};  // local chunks handed out
  std::atomic<bool> stop_taking_{false};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::map<std::int64_t, std::unique_ptr<ChunkResult>> done_;  // finished, not yet taken
  std::vector<std::thread> pool_;
};

}  // namespace

int max_threads() {
  return kThreadsPerCore * static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

int resolve_threads(int threads) {
  return threads > 0 ? threads
                     : static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

TraceEnd raytrace_per_ray(RunState& s, const TraceSinks& sinks, Samplers& samplers, int threads,
                          ChunkExchange* exchange, const TraceCheckpoint* checkpoint,
                          const TraceOptions& trace) {
  const TraceConfig config = prepare_trace(s, sinks, samplers, trace);
  const int rank = exchange != nullptr ? exchange->rank() : 0;
  const int size = exchange != nullptr ? exchange->size() : 1;
  const std::int64_t chunks = Units::count(std::max<std::int64_t>(s.citype.nRays, 0));
  const TraceSnapshot* resume = checkpoint != nullptr ? checkpoint->resume : nullptr;
  const std::int64_t first =
      resume != nullptr ? std::clamp<std::int64_t>(resume->units, 0, chunks) : 0;
  // Chunks this process still owns.
  const std::int64_t own = std::max<std::int64_t>(
      0, (chunks - rank + size - 1) / size - ChunkPool::first_local(first, rank, size));
  threads = static_cast<int>(
      std::max<std::int64_t>(1, std::min<std::int64_t>(resolve_threads(threads), own)));

  // Starts the run's clock.
  TraceLoop loop(sinks, s.citype.nRays, config.time_limit, s.timer, s.cigrid);
  if (resume != nullptr) loop.resume(first, resume->spread);
  ChunkPool pool(config, s, sinks, threads, rank, size, first);
  auto check = [&] {
    if (pool.stopping()) return;
    if (loop.time_is_up_now() || (rank != 0 && exchange->stop_said())) {
      if (rank == 0) loop.note_limit();
      pool.stop();
    }
  };

  if (rank != 0) {
    // Send this process's chunks to process 0 in chunk order.
    bool early = false;
    for (std::int64_t c = ChunkPool::first_local(first, rank, size) * size + rank; c < chunks;
         c += size) {
      std::unique_ptr<ChunkResult> r = pool.take(c, check);
      if (!r) {
        early = true;
        break;
      }
      exchange->send(pack(*r));
      check();
    }
    pool.stop();
    // A signal here stops the whole run: process 0 must say "stopped", not
    // take the missing chunks for a time limit.
    exchange->end(!early               ? PartnerEnd::kLastChunk
                  : sinks.stop_asked() ? PartnerEnd::kStopped
                                       : PartnerEnd::kEarly);
    exchange->wait_stop();
    return TraceEnd::kCompleted;
  }

  // Process 0 merges every chunk in chunk order and alone writes the outputs.
  // What a checkpoint needs is kept as it goes: the merged tally and, since
  // the outputs come whole only at the end, the chunks' texts.
  const bool saving = checkpoint != nullptr && checkpoint->save;
  TraceSnapshot kept;
  if (resume != nullptr) {
    kept = *resume;
    kept.units = first;
    kept.rays = loop.started();
    // The texts of the chunks done go out first, as they did in the run stopped.
    if (sinks.tracks != nullptr) *sinks.tracks << resume->tracks;
    if (sinks.printout != nullptr) *sinks.printout << resume->printout;
    if (sinks.anomalies != nullptr && !resume->anomalies.empty())
      *sinks.anomalies << resume->anomalies;
    if (sinks.console != nullptr) *sinks.console << resume->console;
  }
  Tally& total = kept.tally;
  auto last_save = std::chrono::steady_clock::now();
  // A snapshot of the first c units (all merged) goes to the checkpoint.
  auto save = [&](std::int64_t c) {
    kept.units = c;
    kept.rays = loop.started();
    kept.spread = loop.spread();
    checkpoint->save(kept);
    last_save = std::chrono::steady_clock::now();
  };
  const TraceEnd end = loop.run([&](std::int64_t c) {
    if (saving && c > first &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - last_save).count() >=
            checkpoint->every_seconds) {
      save(c);
    }
    if (c > 0) check();
    std::unique_ptr<ChunkResult> r;
    if (pool.owns(c)) {
      r = pool.take(c, check);
    } else if (auto bytes = exchange->receive(static_cast<int>(c % size))) {
      r = unpack(*bytes);
    }
    // How the process that owns a chunk that did not come said it ended.
    const PartnerEnd partner =
        r || pool.owns(c) ? PartnerEnd::kEarly : exchange->ended(static_cast<int>(c % size));
    if (partner == PartnerEnd::kLastChunk) {
      throw InputError("process " + std::to_string(c % size) + " of the distributed run ended " +
                       "before chunk " + std::to_string(c + 1) + " of " + std::to_string(chunks) +
                       " without being stopped; give every process the same inputs");
    }
    if (!r) {
      // A chunk that will not come: tracing has ended at the chunk before.
      if (partner == PartnerEnd::kStopped) loop.note_stop();
      loop.end_early(loop.started());
      if (saving) save(c);
      return false;
    }
    total += r->tally;
    if (sinks.spectral_unit_end) {
      sinks.spectral_unit_end(r->tally.spectral, r->tally.spectral_sun,
                              loop.last_ray(c) - loop.first_ray(c) + 1);
    }
    loop.unit_weights() += r->tally.wsum;
    Tally::accumulate(loop.unit_points(), r->tally.sun);
    loop.count(loop.last_ray(c) - loop.first_ray(c) + 1);
    if (sinks.tracks != nullptr) *sinks.tracks << r->tracks;
    if (sinks.printout != nullptr) *sinks.printout << r->printout;
    if (sinks.anomalies != nullptr && !r->anomalies.empty()) *sinks.anomalies << r->anomalies;
    if (sinks.console != nullptr) *sinks.console << r->console;
    if (saving) {
      kept.tracks += r->tracks;
      kept.printout += r->printout;
      kept.anomalies += r->anomalies;
      kept.console += r->console;
    }
    loop.done_to(loop.last_ray(c));
    return true;
  });
  pool.stop();
  if (exchange != nullptr) exchange->finish();

  normalise_wsum(total.wsum, loop.started(), s.cigrid);
  if (loop.started() > 0) {
    for (double& p : total.sun) p /= static_cast<double>(loop.started());
    for (double& p : total.spectral) p /= static_cast<double>(loop.started());
    for (double& p : total.spectral_sun) p /= static_cast<double>(loop.started());
  }
  store_trace(s, total, loop.started(), loop.spread());
  s.results.tracking =
      s.cfiles.itrack == 1 && !(sinks.ntrack >= 1 && loop.started() > sinks.ntrack);
  return end;
}

}  // namespace korva
