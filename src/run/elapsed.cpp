/*
 * Counts whole seconds from its own first reading, 3.9 s giving 3.
 */
#include "run/elapsed.hpp"

namespace korva {

float ElapsedTimer::elaptime() {
  const Clock::time_point now = source_();
  if (!started_) {
    origin_ = now;
    started_ = true;
    return 0.0F;
  }
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(now - origin_);
  return static_cast<float>(whole.count());
}

}  // namespace korva
