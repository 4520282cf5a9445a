// The frame of a trace that both modes share. Rays go in units of
// Units::rays(nRays) consecutive rays (the per-ray mode's chunks), traced or
// merged in order; each finished unit's weights go into the spread that
// gives every standard error. Around them: the percent-done lines, the
// progress and unit-end callbacks, the time limit and stop requests, and how
// tracing ended. Ray and unit counts are 64-bit.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

#include "numerics/fixed_format.hpp"
#include "numerics/xerror.hpp"
#include "platform/interrupt.hpp"
#include "run/elapsed.hpp"
#include "run/skygrid.hpp"
#include "run/state.hpp"
#include "run/trace_end.hpp"
#include "run/unit_spread.hpp"

namespace korva {

// Divides the grid's tallied weights by the number of rays started (the polar
// cap once, bands 2..ntheta by sectors 1..nphi); nothing for no rays.
inline void normalise_wsum(QuadArray<double>& wsum, std::int64_t nstarted, const Cigrid& grid) {
  if (nstarted <= 0) return;
  const double n = static_cast<double>(nstarted);
  for_each_quad(grid, [&](int i, int j) { wsum(i, j) = wsum(i, j) / n; });
}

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
  // Called at the end of every unit that started rays (the last one and one
  // cut short included) with the rays traced so far, the unit's own weights
  // per quad and its rays; true says the error target is met, which ends
  // tracing there.
  std::function<bool(std::int64_t, const QuadArray<double>&, std::int64_t)> unit_end;
  // A spectral run's: called with each unit's tallies by band (Tally::spectral
  // and spectral_sun) and its rays, in unit order, before unit_end.
  std::function<void(const std::vector<double>&, const std::vector<double>&, std::int64_t)>
      spectral_unit_end;
  // A stop request of this run alone (an in-process caller's), beside the
  // process-wide one of SIGINT and SIGTERM.
  const std::atomic<bool>* stop = nullptr;

  bool stop_asked() const {
    return stop_requested() || (stop != nullptr && stop->load(std::memory_order_relaxed));
  }
};

class TraceLoop {
 public:
  // Starts the run's clock. `grid` is the sky grid the units' weights use.
  TraceLoop(const TraceSinks& sinks, std::int64_t nrays, double time_limit, ElapsedTimer& timer,
            const Cigrid& grid)
      : sinks_(sinks),
        timer_(timer),
        grid_(grid),
        time_limit_(time_limit),
        nrays_(std::max<std::int64_t>(nrays, 0)) {
    timer_.elaptime();
    unit_ = Units::rays(nrays_);
    units_ = Units::count(nrays_);
    nprint_ = nrays_ / 10 > 0 ? nrays_ / 10 : std::max<std::int64_t>(nrays_, 1);
    next_percent_ = nprint_;
    percent_lines_ = nrays_ / nprint_;
  }

  std::int64_t rays() const { return nrays_; }
  std::int64_t unit_rays() const { return unit_; }
  std::int64_t units() const { return units_; }
  std::int64_t first_ray(std::int64_t k) const { return Units::first_ray(k, nrays_); }
  std::int64_t last_ray(std::int64_t k) const { return Units::last_ray(k, nrays_); }

  // Runs the units in order: trace_unit(k) traces (or takes) the rays of unit
  // k, adds its weights to unit_weights(), counts its rays with count() and
  // calls done_to() as they finish. It returns false when tracing ended
  // inside the unit, having said so with end_early(). Each unit's weights go
  // into the spread (one cut short too, with the rays it counted) and to the
  // unit-end callback; each finished unit is reported to the progress
  // callback.
  template <class TraceUnit>
  TraceEnd run(TraceUnit&& trace_unit) {
    for (std::int64_t k = first_unit_; k < units_; ++k) {
      unit_w_.fill(0.0);
      std::fill(unit_p_.begin(), unit_p_.end(), 0.0);
      unit_n_ = 0;
      const bool finished = trace_unit(k);
      if (finished) started_ = last_ray(k);
      spread_.add(unit_w_, unit_n_, grid_, unit_p_.empty() ? nullptr : &unit_p_);
      const bool met =
          unit_n_ > 0 && sinks_.unit_end && sinks_.unit_end(started_, unit_w_, unit_n_);
      if (!finished) break;
      report_progress(started_);
      if (met) {
        end_ = TraceEnd::kTargetReached;
        break;
      }
    }
    report_progress(started_);
    return end_;
  }

  // Goes on from a trace stopped after `units` units: they and their spread
  // count as done, and their percent-done lines as printed.
  void resume(std::int64_t units, const UnitSpread& spread) {
    first_unit_ = std::clamp<std::int64_t>(units, 0, units_);
    started_ = first_unit_ > 0 ? last_ray(first_unit_ - 1) : 0;
    spread_ = spread;
    for (; percent_lines_ > 0 && next_percent_ <= started_; --percent_lines_) {
      if (percent_lines_ > 1) next_percent_ += nprint_;
    }
    done_ = started_;
    reported_ = started_;
  }
  std::int64_t first_unit() const { return first_unit_; }

  // The weights of the unit in flight.
  QuadArray<double>& unit_weights() { return unit_w_; }
  // The point Sun's weights of the unit in flight (empty with the quad Sun).
  std::vector<double>& unit_points() { return unit_p_; }
  // Counts n rays of the unit in flight as started.
  void count(std::int64_t n) { unit_n_ += n; }

  // Rays up to `ray` are done: the percent-done lines that fall among them,
  // and progress every 1024 rays.
  void done_to(std::int64_t ray) {
    if (sinks_.console != nullptr) {
      // Counted, so that the ray past the last line is never computed: it
      // may lie beyond the largest count.
      for (; percent_lines_ > 0 && next_percent_ <= ray; --percent_lines_) {
        // Flushed: a console sent to a log file shows progress as it happens.
        *sinks_.console << fmt_d(percent(next_percent_), 5) << " percent done" << std::endl;
        if (percent_lines_ > 1) next_percent_ += nprint_;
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
  // Notes that tracing must end on a stop asked elsewhere (a signal to
  // another process of a distributed run).
  void note_stop() {
    if (end_ == TraceEnd::kCompleted) end_ = TraceEnd::kStopped;
  }
  // Tracing has ended with `started` rays started (a ray in flight counts).
  void end_early(std::int64_t started) {
    note_limit();
    started_ = started;
  }

  std::int64_t started() const { return started_; }
  UnitSpread& spread() { return spread_; }

 private:
  // 100 * ray / nrays, whole, without overflow for any count.
  std::int64_t percent(std::int64_t ray) const {
    const std::int64_t q = ray / nrays_;
    const std::int64_t r = ray % nrays_;
    // r < nrays_, so 100 * r may overflow only for nrays_ above 2^56; then
    // the quotient by nrays_ / 100 is exact to well under a percent.
    if (r <= std::numeric_limits<std::int64_t>::max() / 100) return 100 * q + 100 * r / nrays_;
    return 100 * q + r / (nrays_ / 100);
  }

  void report_progress(std::int64_t ray) {
    if (sinks_.progress && ray != reported_) {
      reported_ = ray;
      sinks_.progress(ray, nrays_);
    }
  }

  const TraceSinks& sinks_;
  ElapsedTimer& timer_;
  Cigrid grid_;  // two sizes: a copy, so a temporary grid may be passed
  double time_limit_;
  std::int64_t nrays_;
  std::int64_t unit_ = 1;
  std::int64_t units_ = 0;
  std::int64_t first_unit_ = 0;  // units done before this run (a resumed trace)
  std::int64_t nprint_ = 1;
  std::int64_t next_percent_ = 1;   // the next ray that ends a tenth
  std::int64_t percent_lines_ = 0;  // percent lines still to come
  std::int64_t done_ = 0;           // rays done so far
  std::int64_t started_ = 0;
  std::int64_t reported_ = 0;  // the last count reported as progress
  int clock_countdown_ = 0;
  TraceEnd end_ = TraceEnd::kCompleted;
  QuadArray<double> unit_w_;    // weights of the unit in flight
  std::vector<double> unit_p_;  // the point Sun's weights of the unit in flight
  std::int64_t unit_n_ = 0;     // its rays started
  UnitSpread spread_;
};

}  // namespace korva
