// A graceful stop on SIGINT, SIGTERM, SIGHUP or SIGPIPE: the first signal asks tracing to end
// as the run-time limit ends it (the run then completes with the rays traced
// so far); a second one ends the process at once, removing the temporary
// files of outputs still being written, so no output is left half-written.
//
// Signals reach the whole process, so the request is process-wide state.
#pragma once

#include <atomic>

namespace korva {

namespace detail {
// Signals received so far; read inline, since the tracer polls it between
// scatterings.
extern std::atomic<int> g_stop_signals;
}  // namespace detail

// Installs the handlers (once per process). Until graceful stops are turned
// on, a signal ends the process at once (removing temporary files).
void install_stop_handlers();

// While on (during tracing), the first signal only requests a stop.
void set_graceful_stop(bool on);

// True once a stop has been requested.
inline bool stop_requested() {
  return detail::g_stop_signals.load(std::memory_order_relaxed) != 0;
}

// Test hook: request or clear a stop as a signal would.
void request_stop(bool on);

// Temporary files the second signal removes before the process ends.
void register_temp_file(const char* path);
void unregister_temp_file(const char* path);

}  // namespace korva
