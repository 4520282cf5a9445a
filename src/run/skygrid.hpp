// The sky-quad partition: theta bands (band 1 the polar cap) by phi sectors
// (sector 1 wrapping through azimuth 0), its solid-angle factors and the lookup
// of a direction's quad.
#pragma once

#include <optional>
#include <string>

#include "run/state.hpp"

namespace korva {

// Calls f(i, j) for each quad of the grid in the order every sum over the
// sky is taken: the polar cap (1, 1), then bands 2..ntheta by sectors 1..nphi.
// Float sums depend on the order, and the pinned results on these sums.
template <class F>
void for_each_quad(const Cigrid& grid, F&& f) {
  f(1, 1);
  for (int i = 2; i <= grid.ntheta; ++i) {
    for (int j = 1; j <= grid.nphi; ++j) f(i, j);
  }
}

// The same walk without the cap, for sums that take the cap apart (its
// entries (1, j > 1) are unused).
template <class F>
void for_each_band_quad(const Cigrid& grid, F&& f) {
  for (int i = 2; i <= grid.ntheta; ++i) {
    for (int j = 1; j <= grid.nphi; ++j) f(i, j);
  }
}

struct QuadIndex {
  int i = 1;  // theta band, 1 = polar cap
  int j = 1;  // phi sector, 1 = wrap-around sector
  bool operator==(const QuadIndex&) const = default;
};

// Why a grid (boundaries still in degrees) cannot be used, or nothing when it
// can. Band and sector counts must lie in 1..30 so that every per-quad index
// stays inside the 30 x 30 arrays; the boundaries must increase, and the last
// theta boundary must be the horizon (90 degrees), so that every upward
// direction falls in exactly one band and the quads' solid angles add up to
// the hemisphere.
std::optional<std::string> sky_grid_problem(const Cigrid& sizes, const Crgrid& bounds);

// Why a band or sector count cannot be used, checked before its boundaries
// are read.
std::optional<std::string> sky_band_count_problem(std::int32_t ntheta);
std::optional<std::string> sky_sector_count_problem(std::int32_t nphi);
// Why the theta boundaries (ntheta already checked) do not increase to 90.
std::optional<std::string> sky_theta_bounds_problem(const Cigrid& sizes, const Crgrid& bounds);
// Why the phi boundaries (nphi already checked) do not increase within 360.
std::optional<std::string> sky_phi_bounds_problem(const Cigrid& sizes, const Crgrid& bounds);

// The boundaries in radians (derived.grid) with dmu, mucen, dphi
// (derived.csldang) and skyomega (derived.ccdm); crgrid stays in degrees.
void derive_sky_grid(RunState& s);

// (sum of the quads' solid angles) / 2 pi: 1 for a grid reaching the horizon.
float sky_solid_angle_check(const RunState& s);

// Quad of the upward direction (theta from the zenith, phi from +x), both in
// radians, in a grid of boundaries in radians (derived.grid). A theta beyond the last boundary
// yields band ntheta + 1; callers that tally must treat that band as outside the grid.
QuadIndex mpindx(const Cigrid& sizes, const Crgrid& bounds, float theta, float phi);

}  // namespace korva
