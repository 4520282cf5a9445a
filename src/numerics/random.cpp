#include "numerics/random.hpp"

#include <cmath>
#include <limits>

namespace korva {

void Ran1Stream::refill(std::int32_t& state) {
  // A state below -1 restarts the stream from its magnitude; every other
  // value (including the most negative integer, which has none) from 1.
  if (state < -1 && state != std::numeric_limits<std::int32_t>::min()) {
    state = -state;
  } else {
    state = 1;
  }
  for (int j = kTableSize + kWarmup; j >= 1; --j) {
    state = park_miller_step(state);
    if (j <= kTableSize) table_[static_cast<std::size_t>(j - 1)] = state;
  }
  last_ = table_[0];
}

float Ran1Stream::gasdev(std::int32_t& state) {
  if (cached_) {
    cached_ = false;
    return cache_;
  }
  cached_ = true;
  return polar_pair([this, &state] { return ran1(state); }, cache_);
}

}  // namespace korva
