// Elapsed wall-clock time of a run in whole seconds.
#pragma once

#include <chrono>

namespace korva {

// Measures elapsed time with a monotonic clock. A calendar difference of local
// date and time would jump at month and year ends and with clock changes, ending
// tracing at once or never; a monotonic clock cannot.
class ElapsedTimer {
 public:
  using Clock = std::chrono::steady_clock;
  using Source = Clock::time_point (*)();

  explicit ElapsedTimer(Source source = &Clock::now) : source_(source) {}

  // First call: stores the origin and returns 0. Later calls: whole seconds
  // since the origin (fractions are truncated, as the limit checks expect).
  float elaptime();

  bool started() const { return started_; }

 private:
  Source source_;
  Clock::time_point origin_{};
  bool started_ = false;
};

}  // namespace korva
