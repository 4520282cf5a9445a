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
  double p = 0.0;
  double q = 0.0;
  double r = 0.0;
  do {
    p = 2.0 * ran1(state) - 1.0;
    q = 2.0 * ran1(state) - 1.0;
    r = p * p + q * q;
  } while (r >= 1.0 || r == 0.0);
  const auto l = static_cast<float>(std::log(r));
  const auto m = static_cast<float>(std::sqrt(-(static_cast<double>(l) + l) / r));
  cache_ = static_cast<float>(p * m);
  cached_ = true;
  return static_cast<float>(q * m);
}

}  // namespace korva
