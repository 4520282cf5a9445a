// The frame of a trace that both modes share. Rays go in batch units of
// unit_rays(nRays) consecutive rays (the per-ray mode's chunks), unit k in
// batch k mod 10, traced or merged in order. Around them: the percent-done
// lines, the progress and checkpoint callbacks, the time limit and stop
// requests, and how tracing ended.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <utility>

#include "numerics/fixed_format.hpp"
#include "numerics/xerror.hpp"
#include "platform/interrupt.hpp"
#include "run/elapsed.hpp"
#include "run/state.hpp"

namespace korva {

// Where a trace writes. Null streams are not written.
struct TraceSinks {
  std::ostream* console = nullptr;    // progress lines and diagnostics
  std::ostream* printout = nullptr;   // discarded surface reflections
  std::ostream* tracks = nullptr;     // ray-track file; null when tracks are off
  std::ostream* anomalies = nullptr;  // " anom ray:" diagnostics
  ErrorHandler* errors = nullptr;     // reports of the TSRB evaluation; needed for isensor 2
  std::int32_t ntrack = 20;           // rays tracked from the first; < 1 means all
  // Called with (rays done, rays to trace) every 1024 rays, at the end of
  // every batch unit and at the end (never twice for the same count).
  std::function<void(std::int64_t, std::int64_t)> progress;
  // Called at the end of every batch unit but the last with the rays traced
  // and the batch tallies so far; true ends tracing there (the error target
  // is met).
  std::function<bool(std::int64_t, const BatchTallies&)> checkpoint;
  // A stop request of this run alone (an in-process caller's), beside the
  // process-wide one of SIGINT and SIGTERM.
  const std::atomic<bool>* stop = nullptr;

  bool stop_asked() const {
    return stop_requested() || (stop != nullptr && stop->load(std::memory_order_relaxed));
  }
};

// How tracing ended: all rays traced, the run-time limit, a stop request
// (SIGINT or SIGTERM), or the error target met; the last three with the rays
// started so far.
enum class TraceEnd { kCompleted, kTimeLimit, kStopped, kTargetReached };

class TraceLoop {
 public:
  // Starts the run's clock.
  TraceLoop(const TraceSinks& sinks, std::int32_t nrays, double time_limit, ElapsedTimer& timer)
      : sinks_(sinks), timer_(timer), time_limit_(time_limit), nrays_(std::max(nrays, 0)) {
    timer_.elaptime();
    unit_ = BatchTallies::unit_rays(nrays_);
    units_ = nrays_ / unit_ + (nrays_ % unit_ != 0 ? 1 : 0);
    nprint_ = nrays_ / 10 > 0 ? nrays_ / 10 : std::max(nrays_, 1);
    next_percent_ = nprint_;
    batches_.wsum.assign(BatchTallies::kBatches, QuadArray<double>{});
    batches_.rays.assign(BatchTallies::kBatches, 0);
  }

  std::int32_t rays() const { return nrays_; }
  std::int32_t unit_rays() const { return unit_; }
  std::int32_t units() const { return units_; }
  std::int32_t first_ray(std::int32_t k) const { return k * unit_ + 1; }
  std::int32_t last_ray(std::int32_t k) const { return std::min(nrays_, (k + 1) * unit_); }

  // Runs the units in order: trace_unit(k) traces (or takes) the rays of unit
  // k, adds its weights to batch(k), counts its rays with count() and calls
  // done_to() as they finish. It returns false when tracing ended inside the
  // unit, having said so with end_early(). Each finished unit is reported to
  // the progress callback and, but the last, to the checkpoint.
  template <class TraceUnit>
  TraceEnd run(TraceUnit&& trace_unit) {
    for (std::int32_t k = 0; k < units_; ++k) {
      if (!trace_unit(k)) break;
      started_ = last_ray(k);
      report_progress(started_);
      if (started_ < nrays_ && sinks_.checkpoint && sinks_.checkpoint(started_, batches_)) {
        end_ = TraceEnd::kTargetReached;
        break;
      }
    }
    report_progress(started_);
    return end_;
  }

  // The batch tallies of unit k.
  QuadArray<double>& batch(std::int32_t k) { return batches_.wsum[BatchTallies::batch_of_unit(k)]; }
  // Counts n rays of unit k as started.
  void count(std::int32_t k, std::int32_t n) { batches_.rays[BatchTallies::batch_of_unit(k)] += n; }

  // Rays up to `ray` are done: the percent-done lines that fall among them,
  // and progress every 1024 rays.
  void done_to(std::int32_t ray) {
    if (sinks_.console != nullptr) {
      for (; next_percent_ <= ray; next_percent_ += nprint_) {
        // Flushed: a console sent to a log file shows progress as it happens.
        *sinks_.console << fmt_d(100 * static_cast<std::int64_t>(next_percent_) / nrays_, 5)
                        << " percent done" << std::endl;
      }
    }
    if (ray / 1024 != done_ / 1024) report_progress(ray);
    done_ = ray;
  }

  // Whether a stop was asked or the time limit has passed. The clock is read
  // on every 256th call: one reading costs about as much as a scattering, and
  // 256 scatterings take far less than the second within which the limit must
  // be honoured.
  bool time_is_up() {
    if (sinks_.stop_asked()) return true;
    if (--clock_countdown_ > 0) return false;
    clock_countdown_ = 256;
    return timer_.elaptime() >= time_limit_;
  }
  // The same with the clock read now.
  bool time_is_up_now() { return sinks_.stop_asked() || timer_.elaptime() >= time_limit_; }

  // Notes that tracing must end, by a stop request or else the time limit,
  // while what was traced before is still taken in.
  void note_limit() {
    if (end_ == TraceEnd::kCompleted)
      end_ = sinks_.stop_asked() ? TraceEnd::kStopped : TraceEnd::kTimeLimit;
  }
  // Tracing has ended with `started` rays started (a ray in flight counts).
  void end_early(std::int32_t started) {
    note_limit();
    started_ = started;
  }

  std::int32_t started() const { return started_; }
  BatchTallies& batches() { return batches_; }

 private:
  void report_progress(std::int32_t ray) {
    if (sinks_.progress && ray != reported_) {
      reported_ = ray;
      sinks_.progress(ray, nrays_);
    }
  }

  const TraceSinks& sinks_;
  ElapsedTimer& timer_;
  double time_limit_;
  std::int32_t nrays_;
  std::int32_t unit_ = 1;
  std::int32_t units_ = 0;
  std::int32_t nprint_ = 1;
  std::int32_t next_percent_ = 1;  // the next ray that ends a tenth
  std::int32_t done_ = 0;          // rays done so far
  std::int32_t started_ = 0;
  std::int32_t reported_ = 0;  // the last count reported as progress
  int clock_countdown_ = 0;
  TraceEnd end_ = TraceEnd::kCompleted;
  BatchTallies batches_;
};

}  // namespace korva
