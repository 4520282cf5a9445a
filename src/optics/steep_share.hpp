// The steep share of a vertex law: the share of its directions steep enough
// to leave the water, worked out from the law's own draw, so that a new law
// has it without writing it.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "optics/surface.hpp"

namespace korva {

// The share of a law's draws about the unit `axis`, with the cosine to the
// axis cos_of(u) for the uniform deviate u and a uniform azimuth, whose
// direction points up with a cosine of at least mu0: a midpoint rule in u
// and the azimuth.
template <class CosOf>
double share_up(const Vec3& axis, CosOf&& cos_of, double mu0) {
  constexpr int kU = 64;
  constexpr int kPhi = 32;
  // Two unit vectors across the axis.
  const Vec3 helper = std::fabs(axis.z) < 0.9 ? Vec3{0.0, 0.0, 1.0} : Vec3{1.0, 0.0, 0.0};
  Vec3 e1{axis.y * helper.z - axis.z * helper.y, axis.z * helper.x - axis.x * helper.z,
          axis.x * helper.y - axis.y * helper.x};
  const double len = std::sqrt(e1.x * e1.x + e1.y * e1.y + e1.z * e1.z);
  e1 = {e1.x / len, e1.y / len, e1.z / len};
  const Vec3 e2{axis.y * e1.z - axis.z * e1.y, axis.z * e1.x - axis.x * e1.z,
                axis.x * e1.y - axis.y * e1.x};
  int count = 0;
  for (int iu = 0; iu < kU; ++iu) {
    const double c = std::clamp(cos_of((iu + 0.5) / kU), -1.0, 1.0);
    const double s = std::sqrt(1.0 - c * c);
    for (int ip = 0; ip < kPhi; ++ip) {
      const double phi = 2.0 * std::numbers::pi * (ip + 0.5) / kPhi;
      const double up = -(c * axis.z + s * (std::cos(phi) * e1.z + std::sin(phi) * e2.z));
      if (up >= mu0) ++count;
    }
  }
  return count / static_cast<double>(kU * kPhi);
}

}  // namespace korva
