// Standard normal deviates by the ziggurat method (Marsaglia and Tsang,
// J. Stat. Softw. 5(8), 2000), 128 layers: most draws take one 32-bit word,
// one multiply and one compare, with no logarithm and no rejection loop.
// The low 7 bits of the word pick the layer and the upper 25 bits (signed)
// the place within it, so that layer and place do not share bits (Doornik,
// "An improved ziggurat method", 2005).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace korva {

class Ziggurat {
 public:
  static constexpr int kLayers = 128;

  // A standard normal deviate from the 32-bit words of `word()` and, on the
  // rare draws outside a layer's rectangle, uniform deviates in (0, 1) of
  // `uniform()`.
  template <class Word, class Uniform>
  double normal(Word&& word, Uniform&& uniform) const {
    for (;;) {
      const std::uint32_t w = word();
      const auto layer = static_cast<std::size_t>(w & (kLayers - 1));
      // (j + 1/2) / 2^24 for the signed upper 25 bits j: uniform in (-1, 1)
      // and symmetric about 0.
      const double s = (static_cast<double>(static_cast<std::int32_t>(w) >> 7) + 0.5) * 0x1p-24;
      const double x = s * x_[layer];
      if (std::fabs(s) < inner_[layer]) return x;  // under the layer above: inside
      if (layer == 0) return tail(s, uniform);
      // The wedge between this layer's edge and the one above.
      const double y = f_[layer] + uniform() * (f_[layer - 1] - f_[layer]);
      if (y < std::exp(-0.5 * x * x)) return x;
    }
  }

  Ziggurat();

 private:
  // Beyond r, by Marsaglia's exponential rejection; the sign that of s.
  template <class Uniform>
  double tail(double s, Uniform&& uniform) const {
    double x = 0.0;
    double y = 0.0;
    do {
      x = -std::log(uniform()) / kR;
      y = -std::log(uniform());
    } while (y + y < x * x);
    return s > 0.0 ? kR + x : -(kR + x);
  }

  // Where the base layer's tail begins, and the area of each layer.
  static constexpr double kR = 3.442619855899;
  static constexpr double kArea = 9.91256303526217e-3;

  // Layer k spans |x| < x_[k] (the base layer's x_[0] is its rectangle's
  // width stretched to hold the tail's area); f_[k] = exp(-x_[k]^2 / 2), the
  // top of layer 1 being the curve's peak f_[0] = 1; inner_[k] the share of
  // the layer's width under the layer above, where every point lies under
  // the curve.
  std::array<double, kLayers> x_{};
  std::array<double, kLayers> f_{};
  std::array<double, kLayers> inner_{};
};

// The one table of the process: built before main, read-only after.
inline const Ziggurat ziggurat;

}  // namespace korva
