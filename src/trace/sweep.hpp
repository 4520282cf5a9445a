// A sweep of the local estimate: one local sample of every sky quad for one
// vertex, from one column of the unit's pool, in single precision and without
// a branch per sample, so that the compiler works several quads at once.
// Evaluated quad by quad (a sample every few hundred quads at a vertex, as
// random picks were) each sample waited on its own chain of a division, a
// square root and an exponential; a sweep overlaps them.
#pragma once

#include <cstddef>

#include "optics/law_densities.hpp"

namespace korva {

// What a sweep needs of the vertex and of one pool column.
struct SweepArgs {
  // The pool column: water direction, carry (the facet's transmittance times
  // the share no wave masks; 0: none), q (the local way's density over the
  // analog way's, over the quad count) and the path per metre of depth
  // (1 / -uz; 0 for an empty sample).
  const float* ux = nullptr;
  const float* uy = nullptr;
  const float* uz = nullptr;
  const float* carry = nullptr;
  const float* q = nullptr;
  const float* per_depth = nullptr;
  std::size_t n = 0;
  // The vertex law's density [1/sr] of each sample's direction: given for
  // kGiven, written by the sweep for the Lambertian laws (n floats).
  float* density = nullptr;
  using Law = SweepForm;
  Law law = Law::kGiven;
  float ix = 0, iy = 0, iz = 0;             // a scattering's incoming direction
  float hg_scale = 0, hg_g2 = 0, hg_1 = 0;  // (1 - g^2) / 4 pi, 2 g, (1 + g^2) / 2 g
  float uniform = 0;                        // 1 / 4 pi
  float x = 0, z = 0, ztop = 0;             // [m]
  float att = 0;                            // [1/m]
  float w = 0, forced = 0, kappa = 0;       // weight, mean forced flights, mean samples
};

// Writes each sample's value to value[k], or -1 where it counts for nothing
// (no sample, a direction the law cannot draw, or the reef in the way).
void sweep_values(const SweepArgs& a, float* value);

}  // namespace korva
