#include "numerics/ziggurat.hpp"

namespace korva {

Ziggurat::Ziggurat() {
  // Layers of equal area kArea, from the base (127) up to the peak (1);
  // layer 0 is the base strip with the tail.
  const double fr = std::exp(-0.5 * kR * kR);
  x_[0] = kArea / fr;
  f_[0] = 1.0;
  x_[kLayers - 1] = kR;
  f_[kLayers - 1] = fr;
  double upper = kR;  // the width of the layer below the one being placed
  for (int k = kLayers - 2; k >= 1; --k) {
    const double x = std::sqrt(-2.0 * std::log(kArea / upper + std::exp(-0.5 * upper * upper)));
    x_[static_cast<std::size_t>(k)] = x;
    f_[static_cast<std::size_t>(k)] = std::exp(-0.5 * x * x);
    upper = x;
  }
  // Layer k lies under layer k - 1's width; the base strip's rectangle ends
  // at r; the top layer has nothing above it.
  inner_[0] = kR / x_[0];
  inner_[1] = 0.0;
  for (std::size_t k = 2; k < kLayers; ++k) inner_[k] = x_[k - 1] / x_[k];
}

}  // namespace korva
