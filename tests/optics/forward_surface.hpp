// An independent forward model of the wind-roughened surface, for checks of
// the tracer's crossings and of the point Sun against it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include "facet_quadrature.hpp"

namespace korva::test {

// A forward Monte Carlo of Sun light through the surface model, written
// apart from the tracer: facets met by their projected area, Fresnel at each,
// and Smith's masking function for every part leaving a facet, with the
// masked share followed on to the next facet (weights split by expectation,
// facets sampled). A beam along d (z down) of unit irradiance on the surface
// ends partly in the water going down (the plane irradiance just below),
// partly in the sky; branches too light or too deep to follow are dropped.
class ForwardSurface {
 public:
  ForwardSurface(double wind, std::uint64_t seed)
      : su_(std::sqrt(0.00316 * wind)), sc_(std::sqrt(0.00192 * wind)), rng_(seed) {}

  struct Shares {
    double water = 0.0, sky = 0.0, dropped = 0.0;
  };
  Shares beam(const std::array<double, 3>& d) {
    shares_ = Shares{};
    from_air(d, 1.0, 0);
    return shares_;
  }

 private:
  using V = std::array<double, 3>;
  static constexpr double kN = static_cast<double>(1.34F);
  static constexpr int kDepth = 12;
  // Branches lighter than this are dropped (a bias far below the errors). A
  // masked share below kMasked is followed by Russian roulette, with the
  // probability share / kMasked and the weight kMasked: unbiased, and a
  // rarely masked ray no longer costs the many draws that finding its rare
  // hiding facet takes.
  static constexpr double kFloor = 1e-6;
  static constexpr double kMasked = 0.05;

  // The weight to follow a masked share with, 0 when the roulette ends it.
  double follow(double m, double masked) {
    if (masked >= kMasked) return m * masked;
    return uniform_(rng_) * kMasked < masked ? m * kMasked : 0.0;
  }

  static double dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

  // The share of rays leaving the surface along d that no wave hides.
  double unmasked(const V& d, bool into_air) const {
    const double up = into_air ? -d[2] : d[2];
    if (up <= 0) return 0.0;
    const double h2 = su_ * su_ * d[0] * d[0] + sc_ * sc_ * d[1] * d[1];
    if (h2 == 0) return 1.0;
    const double nu = up / std::sqrt(2 * h2);
    const double lambda =
        (std::exp(-nu * nu) / (nu * std::sqrt(std::numbers::pi)) - std::erfc(nu)) / 2;
    return 1 / (1 + lambda);
  }

  // The unit up normal of a facet met along d from the air or from the water.
  V facet(const V& d, bool from_air) {
    const double bound =
        std::fabs(d[2]) + 7 * std::sqrt(su_ * su_ * d[0] * d[0] + sc_ * sc_ * d[1] * d[1]);
    for (;;) {
      const double sx = su_ * normal_(rng_), sy = sc_ * normal_(rng_);
      const V up{sx, sy, -1};
      const double seen = from_air ? -dot(d, up) : dot(d, up);
      if (seen > 0 && uniform_(rng_) * bound <= seen) {
        const double len = std::sqrt(1 + sx * sx + sy * sy);
        return {sx / len, sy / len, -1 / len};
      }
    }
  }

  void drop(double m) { shares_.dropped += m; }

  void from_air(const V& d, double m, int depth) {
    if (depth > kDepth || m < kFloor) return drop(m);
    const V N = facet(d, true);
    const double ca = -dot(d, N);
    const double eta = 1 / kN;
    const double cw = std::sqrt(1 - eta * eta * (1 - ca * ca));
    const double R = fresnel(std::acos(std::min(ca, 1.0)), eta);
    const V b{eta * d[0] + (eta * ca - cw) * N[0], eta * d[1] + (eta * ca - cw) * N[1],
              eta * d[2] + (eta * ca - cw) * N[2]};
    to_water(b, (1 - R) * m, depth + 1);
    const V r{d[0] + 2 * ca * N[0], d[1] + 2 * ca * N[1], d[2] + 2 * ca * N[2]};
    masked_from_air(r, R * m, depth + 1);
  }

  // A part leaving the surface up into the air: its masked share meets a
  // facet from the air.
  void masked_from_air(const V& d, double m, int depth) {
    const double masked = 1 - unmasked(d, true);
    shares_.sky += m * (1 - masked);
    if (const double f = follow(m, masked); f > 0) from_air(d, f, depth);
  }

  void to_water(const V& b, double m, int depth) {
    const double g = unmasked(b, false);
    shares_.water += m * g;
    if (const double f = follow(m, 1 - g); f > 0) from_water(b, f, depth);
  }

  void from_water(const V& u, double m, int depth) {
    if (depth > kDepth || m < kFloor) return drop(m);
    const V N = facet(u, false);
    const double c = dot(u, N);
    const double R = fresnel(std::acos(std::min(c, 1.0)), kN);
    if (R < 1) {
      const double ct = std::sqrt(1 - kN * kN * (1 - c * c));
      const V t{kN * u[0] - (kN * c - ct) * N[0], kN * u[1] - (kN * c - ct) * N[1],
                kN * u[2] - (kN * c - ct) * N[2]};
      masked_from_air(t, (1 - R) * m, depth + 1);  // pointing down: it meets the next wave
    }
    const V r{u[0] - 2 * c * N[0], u[1] - 2 * c * N[1], u[2] - 2 * c * N[2]};
    to_water(r, R * m, depth + 1);
  }

  double su_, sc_;
  std::mt19937_64 rng_;
  std::normal_distribution<double> normal_;
  std::uniform_real_distribution<double> uniform_;
  Shares shares_;
};

}  // namespace korva::test
