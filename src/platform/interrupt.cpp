#include "platform/interrupt.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace korva {

std::atomic<int> detail::g_stop_signals{0};

namespace {

std::atomic<int>& g_signals = detail::g_stop_signals;
std::atomic<bool> g_graceful{false};

// Fixed slots so that the handler only reads plain memory and calls unlink,
// both safe in a signal handler.
constexpr int kSlots = 16;
constexpr int kPathMax = 4096;
char g_temp[kSlots][kPathMax];
// A slot is free (0), being filled by one thread (1) or in use (2): runs on
// several threads of one process (the Python module) register files at once.
std::atomic<int> g_used[kSlots];

void on_signal(int) {
  if (g_signals.fetch_add(1) == 0 && g_graceful.load()) return;  // the first: finish gracefully
  for (int k = 0; k < kSlots; ++k) {
    if (g_used[k].load() == 2) ::unlink(g_temp[k]);
  }
  ::_exit(130);
}

}  // namespace

void install_stop_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // A closed terminal (SIGHUP) or a reader gone from the console pipe
  // (SIGPIPE) ends the run as SIGTERM does, never with a temporary file left.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(sig, &sa, nullptr);
}

void set_graceful_stop(bool on) {
  g_graceful.store(on);
}

void request_stop(bool on) {
  g_signals.store(on ? 1 : 0);
}

void register_temp_file(const char* path) {
  for (int k = 0; k < kSlots; ++k) {
    int expected = 0;
    if (!g_used[k].compare_exchange_strong(expected, 1)) continue;
    std::strncpy(g_temp[k], path, kPathMax - 1);
    g_temp[k][kPathMax - 1] = '\0';
    g_used[k].store(2);
    return;
  }
}

void unregister_temp_file(const char* path) {
  for (int k = 0; k < kSlots; ++k) {
    if (g_used[k].load() == 2 && std::strcmp(g_temp[k], path) == 0) {
      g_used[k].store(0);
      return;
    }
  }
}

}  // namespace korva
