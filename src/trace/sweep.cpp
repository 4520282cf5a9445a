#include "trace/sweep.hpp"

#include <bit>
#include <cmath>

#include "optics/law_densities.hpp"
#include "trace/shares.hpp"

// This file is compiled with -O3 (GCC vectorises in full only there) and
// without errno and trapping for the mathematics, so that the loops below,
// which evaluate every lane and pick, become vector code: four quads at a
// time with SSE2. (An AVX2 copy, eight at a time, was not vectorised by GCC
// 12 here, for reasons not found.)

namespace korva {
namespace {

// exp(-t) for t >= 0 in single precision (within a few units in the last
// place), 0 beyond t = 87; written for the compiler to vectorise. Not
// exp_minus: its table lookup and branches keep a loop scalar, and a
// sample's value needs no more than single precision.
inline float exp_neg(float t) {
  const bool far = !(t < 87.0F);  // also NaN
  t = far || !(t > 0.0F) ? 0.0F : t;
  const int n = static_cast<int>(t * 1.44269504F + 0.5F);  // t >= 0: the nearest whole
  const auto nf = static_cast<float>(n);
  // t - n ln 2 in two parts (n ln2_high is exact for n < 2^9).
  const float r = (t - nf * 0.693145752F) - nf * 1.42860677e-6F;
  // exp(-r) for |r| <= ln 2 / 2.
  const float e =
      1.0F -
      r * (1.0F - r * (0.5F - r * (1.0F / 6.0F - r * (1.0F / 24.0F -
                                                      r * (1.0F / 120.0F - r * (1.0F / 720.0F))))));
  return far ? 0.0F : e * std::bit_cast<float>((127 - n) << 23);  // 2^-n: n <= 126 here
}

// The sweep for one law's density f(k); the loop has no branch, so that the
// compiler can take the quads several at a time.
template <class Density>
inline void sweep_with(const SweepArgs& a, float* __restrict value, Density density) {
  const float* __restrict ux = a.ux;
  const float* __restrict carry = a.carry;
  const float* __restrict q = a.q;
  const float* __restrict per_depth = a.per_depth;
  const bool open_water = a.x > 0.0F;  // only there can the path meet the wall below its top
  for (std::size_t k = 0; k < a.n; ++k) {
    const float f = density(k);
    const float path = a.z * per_depth[k];
    // The path crosses the wall's plane (x = 0) at depth zw: the reef blocks
    // it below the reef top, as the tracer's own segment geometry says.
    const float x2 = a.x + path * ux[k];
    const float zw = a.z - a.z * (a.x / (a.x - x2));
    const bool blocked = open_water & (x2 <= 0.0F) & (zw > a.ztop);
    const float along = exp_neg(a.att * path);
    const float c = carry[k];
    const float v = a.w * along * c * f / balance_denominator(along, a.forced, f, a.kappa * q[k]);
    const bool counted = (c > 0.0F) & (f > 0.0F) & !blocked;
    value[k] = counted ? v : -1.0F;
  }
}

}  // namespace

void sweep_values(const SweepArgs& a, float* value) {
  const float* __restrict ux = a.ux;
  const float* __restrict uy = a.uy;
  const float* __restrict uz = a.uz;
  switch (a.law) {
    case SweepArgs::Law::kHenyeyGreenstein:
      sweep_with(a, value, [=](std::size_t k) {
        const float mu = a.ix * ux[k] + a.iy * uy[k] + a.iz * uz[k];
        return henyey_greenstein_density(mu, a.hg_scale, a.hg_g2, a.hg_1);
      });
      return;
    case SweepArgs::Law::kUniform:
      sweep_with(a, value, [=](std::size_t) { return a.uniform; });
      return;
    case SweepArgs::Law::kWall:  // Lambertian about +x
      for (std::size_t k = 0; k < a.n; ++k) a.density[k] = lambertian_density(ux[k]);
      break;
    case SweepArgs::Law::kTop:  // Lambertian about the upward normal
      for (std::size_t k = 0; k < a.n; ++k) a.density[k] = lambertian_density(-uz[k]);
      break;
    case SweepArgs::Law::kGiven:
      break;
  }
  const float* __restrict density = a.density;
  sweep_with(a, value, [=](std::size_t k) { return density[k]; });
}

}  // namespace korva
