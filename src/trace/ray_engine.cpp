#include "trace/ray_engine.hpp"

namespace korva {

bool RayEngine::trace_single(std::int64_t iray) {
  // A ray may scatter for ever (no absorption, no weight limit): the stop
  // flag is looked at every 256 scatterings.
  const auto abandoned = [this](Watchpoint at) {
    return at == Watchpoint::kScattered && abandon_ != nullptr && (++events_ & 255U) == 0 &&
           abandon_->load(std::memory_order_relaxed);
  };
  if (!walk_.trace(iray, abandoned)) return false;
  if (walk_.tracking()) write_ray_end_line(*tracks_);
  return true;
}

}  // namespace korva
