/*
 * Checks a sky grid given in degrees, derives its radian boundaries and solid angles, and finds
 * the quad that holds a direction. The checks return the first problem as text and change nothing.
 * The derivation reads the degree grid and writes only to the derived record, whose radian
 * boundaries the lookup expects.
 */
#include "run/skygrid.hpp"

#include <cmath>

#include "numerics/fixed_format.hpp"

namespace korva {

std::optional<std::string> sky_band_count_problem(std::int32_t ntheta) {
  if (ntheta < 1 || ntheta > kMaxBands) {
    return "the number of sky theta bands is " + free_int(ntheta) +
           "; it must be 1 to 30 (the polar cap counts as band 1)";
  }
  return std::nullopt;
}

std::optional<std::string> sky_sector_count_problem(std::int32_t nphi) {
  if (nphi < 1 || nphi > kMaxSectors) {
    return "the number of sky phi sectors is " + free_int(nphi) + "; it must be 1 to 30";
  }
  return std::nullopt;
}

// The counts are checked first because the boundary checks use them as array indices: 31 bands
// would make the theta loop read boundary 32 of an array of 31.
std::optional<std::string> sky_grid_problem(const Cigrid& sizes, const Crgrid& bounds) {
  if (auto p = sky_band_count_problem(sizes.ntheta)) return p;
  if (auto p = sky_sector_count_problem(sizes.nphi)) return p;
  if (auto p = sky_theta_bounds_problem(sizes, bounds)) return p;
  return sky_phi_bounds_problem(sizes, bounds);
}

std::optional<std::string> sky_theta_bounds_problem(const Cigrid& sizes, const Crgrid& bounds) {
  for (int k = 1; k <= sizes.ntheta; ++k) {
    // Written as a negated "less than" so that equal boundaries and NaN are both refused.
    if (!(bounds.thetabnd(k) < bounds.thetabnd(k + 1))) {
      return "sky theta boundary " + free_int(k + 1) + " is " + free_real(bounds.thetabnd(k + 1)) +
             " degrees, not above boundary " + free_int(k) + " (" + free_real(bounds.thetabnd(k)) +
             "); the boundaries must increase";
    }
  }
  // A few units in the last place of 90, for a boundary computed elsewhere.
  const float last = bounds.thetabnd(sizes.ntheta + 1);
  if (!(std::fabs(last - 90.0F) <= 1e-4F)) {
    return "the last sky theta boundary is " + free_real(last) +
           " degrees; it must be 90 (the horizon) so that every upward ray has a quad";
  }
  return std::nullopt;
}

std::optional<std::string> sky_phi_bounds_problem(const Cigrid& sizes, const Crgrid& bounds) {
  // With a single sector the loop does not run and the span is 0, which is valid: that sector is
  // the full circle.
  for (int k = 1; k < sizes.nphi; ++k) {
    if (!(bounds.phibnd(k) < bounds.phibnd(k + 1))) {
      return "sky phi boundary " + free_int(k + 1) + " is " + free_real(bounds.phibnd(k + 1)) +
             " degrees, not above boundary " + free_int(k) + " (" + free_real(bounds.phibnd(k)) +
             "); the boundaries must increase";
    }
  }
  // Sector 1 wraps from the last boundary through azimuth 0 to the first.
  const float span = bounds.phibnd(sizes.nphi) - bounds.phibnd(1);
  if (!(span < 360.0F)) {
    return "the sky phi boundaries span " + free_real(span) +
           " degrees; they must span less than 360 so that the wrap-around sector is not empty";
  }
  return std::nullopt;
}

void derive_sky_grid(RunState& s) {
  const int ntheta = s.cigrid.ntheta;
  const int nphi = s.cigrid.nphi;
  const float twopi = Constants::twopi;
  const Crgrid& deg = s.crgrid;
  Crgrid& g = s.derived.grid;
  Csldang& f = s.derived.csldang;

  // Clears entries beyond the current counts, which a larger earlier grid could have left.
  g = Crgrid{};
  for (int k = 1; k <= ntheta + 1; ++k) g.thetabnd(k) = deg.thetabnd(k) * Constants::deg2rad;
  for (int k = 1; k <= nphi; ++k) g.phibnd(k) = deg.phibnd(k) * Constants::deg2rad;

  for (int i = 1; i <= ntheta; ++i) {
    const auto c1 = static_cast<float>(std::cos(g.thetabnd(i)));
    const auto c2 = static_cast<float>(std::cos(g.thetabnd(i + 1)));
    f.dmu(i) = c1 - c2;
    f.mucen(i) = std::fabs((c1 + c2) / 2.0F);
  }
  // Replaces the mean just computed for the cap, which is treated as looking straight up.
  f.mucen(1) = 1.0F;

  // Adding a full turn closes the circle: boundaries from 7.5 to 352.5 degrees give 360 + 7.5 -
  // 352.5 = 15 degrees for sector 1.
  f.dphi(1) = twopi + g.phibnd(1) - g.phibnd(nphi);
  for (int j = 2; j <= nphi; ++j) f.dphi(j) = std::fabs(g.phibnd(j) - g.phibnd(j - 1));

  // The cap is one quad; its entries (1, j > 1) stay zero.
  QuadArray<float>& omega = s.derived.ccdm.skyomega;
  omega.fill(0.0F);
  // Measured from the zenith itself rather than from thetabnd(1), as the lookup does, so a nonzero
  // first boundary leaves no hole. With one band ending at 90 degrees this is 2 pi, the whole
  // hemisphere.
  omega(1, 1) = (1.0F - static_cast<float>(std::cos(g.thetabnd(2)))) * twopi;
  for_each_band_quad(s.cigrid, [&](int i, int j) { omega(i, j) = f.dphi(j) * f.dmu(i); });
}

float sky_solid_angle_check(const RunState& s) {
  float sum = 0.0F;
  // The band terms telescope: (1 - cos t2) + (cos t2 - cos t3) + ... leaves 1 minus the cosine of
  // the last boundary, hence 1 at the horizon, up to float rounding.
  for_each_quad(s.cigrid, [&](int i, int j) { sum += s.derived.ccdm.skyomega(i, j); });
  return sum / Constants::twopi;
}

QuadIndex mpindx(const Cigrid& sizes, const Crgrid& bounds, float theta, float phi) {
  // thetabnd(1) is never compared: anything up to thetabnd(2) is in the cap.
  int i = sizes.ntheta < 1 ? 1 : sizes.ntheta + 1;
  for (int k = 1; k <= sizes.ntheta; ++k) {
    // A boundary belongs to the band below it, since the test includes equality.
    if (theta <= bounds.thetabnd(k + 1)) {
      i = k;
      break;
    }
  }
  // The cap is not divided by azimuth, so phi is ignored and its tallies meet in one entry.
  if (i == 1) return {1, 1};

  int j = 1;  // beyond the last boundary: the wrap-around sector
  for (int k = 1; k <= sizes.nphi; ++k) {
    // With boundaries at 7.5, 22.5, ..., 352.5 degrees, 10 falls in sector 2, while 5 and 355 both
    // fall in sector 1.
    if (phi <= bounds.phibnd(k)) {
      j = k;
      break;
    }
  }
  return {i, j};
}

}  // namespace korva
