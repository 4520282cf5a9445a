/*
 * Builds small sky grids with boundaries in degrees, derives radian boundaries, cosine factors and
 * solid angles from them, and compares these with closed forms. The degrees and the derived values
 * live in the same RunState, so derive_sky_grid has to run before mpindx or sky_solid_angle_check
 * is asked about a grid. Band 1 is the polar cap, a single quad without sectors, and that
 * exception shapes the solid angles, the direction lookup and the visiting order. The validity
 * check works on plain sizes and degree boundaries, with nothing derived first.
 */
#include "run/skygrid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <vector>

namespace korva {
namespace {

constexpr double kPi = std::numbers::pi;

// N bands need N + 1 theta boundaries but N sectors need just N phi boundaries, because the
// sectors close on themselves: {0, 10, 50, 90} gives ntheta 3. The arrays count from 1. The lists
// are not checked against the array size, so keep them within 31 and 30 entries.
RunState grid_state(std::initializer_list<float> theta_deg, std::initializer_list<float> phi_deg) {
  RunState s;
  store_builtins(s);
  s.cigrid.ntheta = static_cast<std::int32_t>(theta_deg.size()) - 1;
  s.cigrid.nphi = static_cast<std::int32_t>(phi_deg.size());
  int k = 1;
  for (float t : theta_deg) s.crgrid.thetabnd(k++) = t;
  k = 1;
  for (float p : phi_deg) s.crgrid.phibnd(k++) = p;
  return s;
}

TEST(SkyGrid, DerivesBandAndSectorFactors) {
  RunState s = grid_state({0, 10, 50, 90}, {45, 135, 225, 315});
  derive_sky_grid(s);
  const Csldang& f = s.derived.csldang;
  const double c10 = std::cos(10 * kPi / 180);
  const double c50 = std::cos(50 * kPi / 180);
  EXPECT_NEAR(s.derived.grid.thetabnd(4), kPi / 2, 1e-6);
  EXPECT_NEAR(s.derived.grid.phibnd(1), kPi / 4, 1e-6);
  // The boundaries as given stay in degrees, so deriving again changes nothing.
  EXPECT_EQ(s.crgrid.thetabnd(4), 90.0F);
  EXPECT_EQ(s.crgrid.phibnd(1), 45.0F);
  // The reference f points into s.derived, so the factor checks below see the result of the second
  // derivation, while this copy holds the first.
  const RunState once = s;
  derive_sky_grid(s);
  EXPECT_EQ(s.derived, once.derived);  // the factors and solid angles included
  // Each dmu is the difference of the cosines at a band's two edges: 1 - 0.985 = 0.015, then
  // 0.342, then 0.643. They telescope to 1 when the last boundary is 90 degrees.
  EXPECT_NEAR(f.dmu(1), 1 - c10, 1e-6);
  EXPECT_NEAR(f.dmu(2), c10 - c50, 1e-6);
  EXPECT_NEAR(f.dmu(3), c50, 1e-6);
  // The cap's central cosine is exactly 1, the zenith, not the mean of its edge cosines (about
  // 0.992) as in the other bands.
  EXPECT_EQ(f.mucen(1), 1.0F);
  EXPECT_NEAR(f.mucen(2), (c10 + c50) / 2, 1e-6);
  EXPECT_NEAR(f.mucen(3), c50 / 2, 1e-6);
  for (int j = 1; j <= 4; ++j) EXPECT_NEAR(f.dphi(j), kPi / 2, 1e-6) << j;  // dphi(1) wraps
  // The cap takes the full circle, 2 pi times dmu(1), and keeps it in sector 1. Its other sectors
  // must stay 0, or a sum over the whole array would count the cap more than once.
  EXPECT_NEAR(s.derived.ccdm.skyomega(1, 1), 2 * kPi * (1 - c10), 1e-6);
  EXPECT_NEAR(s.derived.ccdm.skyomega(2, 3), kPi / 2 * (c10 - c50), 1e-6);
  for (int j = 2; j <= 30; ++j) EXPECT_EQ(s.derived.ccdm.skyomega(1, j), 0.0F) << j;
}

TEST(SkyGrid, SolidAnglesOfAGridToTheHorizonSumToTwoPi) {
  struct Grid {
    std::initializer_list<float> theta;
    std::initializer_list<float> phi;
  };
  RunState full;
  store_builtins(full);
  full.cigrid = {30, 30};
  for (int k = 1; k <= 31; ++k) full.crgrid.thetabnd(k) = 3.0F * static_cast<float>(k - 1);
  // The sectors end at 7, 19, ... 355 degrees, so sector 1 wraps from 355 through 0 to 7 and is 12
  // degrees wide like the rest.
  for (int k = 1; k <= 30; ++k) full.crgrid.phibnd(k) = 12.0F * static_cast<float>(k) - 5.0F;
  derive_sky_grid(full);
  // Float sums: each quad's factors and each addition round by up to one
  // unit in the last place.
  const auto rounding = [](const RunState& st) {
    // For the 30 by 30 grid this allows 910 epsilons, about 1.1e-4.
    return (st.cigrid.ntheta * st.cigrid.nphi + 10) * std::numeric_limits<float>::epsilon();
  };
  EXPECT_NEAR(sky_solid_angle_check(full), 1.0, rounding(full));  // arrays used to capacity

  for (const Grid& g : {Grid{{0, 5, 15, 25, 35, 45, 55, 65, 75, 85, 90}, {7.5, 97.5, 187.5, 277.5}},
                        Grid{{0, 90}, {0}}, Grid{{0, 1, 89, 90}, {10, 20, 350}}}) {
    RunState s = grid_state(g.theta, g.phi);
    derive_sky_grid(s);
    EXPECT_NEAR(sky_solid_angle_check(s), 1.0, rounding(s));
  }
  // A grid stopping short of the horizon covers less of the sky.
  RunState low = grid_state({0, 10, 60}, {180, 360});
  derive_sky_grid(low);
  // The band factors telescope to 1 - cos(last boundary), here 1 - 0.5 = 0.5 of the hemisphere.
  EXPECT_NEAR(sky_solid_angle_check(low), 1 - std::cos(60 * kPi / 180), rounding(low));
}

TEST(Mpindx, BoundariesBelongToTheBandAndSectorBelowThem) {
  RunState s = grid_state({0, 10, 50, 90}, {45, 135, 225, 315});
  derive_sky_grid(s);
  const float t2 = s.derived.grid.thetabnd(2);
  const float t3 = s.derived.grid.thetabnd(3);
  const float t4 = s.derived.grid.thetabnd(4);
  const float p1 = s.derived.grid.phibnd(1);
  const float p4 = s.derived.grid.phibnd(4);
  const float twopi = Constants::twopi;
  // The next float above a boundary is the smallest angle that belongs to the following band. The
  // boundaries are taken from the derived grid, since values recomputed from degrees could differ
  // in the last bit.
  const float above_t2 = std::nextafter(t2, 10.0F);
  struct Case {
    float theta, phi;
    QuadIndex want;
  };
  // The angles are in radians: theta 1.0 is 57.3 degrees, in band 3 (50 to 90), and phi 6.0 lies
  // past the last boundary at 315 degrees (5.498), so it wraps into sector 1.
  const Case cases[] = {
      {0.0F, 0.0F, {1, 1}},
      {0.0F, 3.0F, {1, 1}},  // the cap ignores phi
      {t2, 2.0F, {1, 1}},
      {above_t2, 0.0F, {2, 1}},
      {above_t2, p1, {2, 1}},
      {above_t2, std::nextafter(p1, 10.0F), {2, 2}},
      {t3, 1.0F, {2, 2}},
      {std::nextafter(t3, 10.0F), 1.0F, {3, 2}},
      {t4, p4, {3, 4}},
      {t4, std::nextafter(p4, 10.0F), {3, 1}},  // wrap-around
      {t4, twopi, {3, 1}},
      {1.0F, 6.0F, {3, 1}},
      {std::nextafter(t4, 10.0F), 1.0F, {4, 2}},  // beyond the last boundary: band ntheta + 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mpindx(s.cigrid, s.derived.grid, c.theta, c.phi), c.want)
        << "theta " << c.theta << " phi " << c.phi;
  }
  // Anything below the first boundary is in the cap too.
  RunState offset = grid_state({2, 10, 90}, {180, 360});
  derive_sky_grid(offset);
  EXPECT_EQ(mpindx(offset.cigrid, offset.derived.grid, 0.0F, 1.0F), (QuadIndex{1, 1}));
  // With the same boundaries and two bands, theta 1.0 would fall in band 2; the zero sizes alone
  // send it to the cap.
  EXPECT_EQ(mpindx(Cigrid{0, 0}, offset.derived.grid, 1.0F, 1.0F), (QuadIndex{1, 1}));
}

TEST(SkyGrid, RejectsGridsThatWouldIndexOutsideTheArrays) {
  struct Case {
    int ntheta, nphi;
    float last_theta;
    const char* problem;  // nullptr: accepted
  };
  const Case cases[] = {
      {10, 24, 90.0F, nullptr},
      {30, 30, 90.0F, nullptr},
      {10, 24, 90.00001F, nullptr},  // rounding of 90
      {10, 24, 95.0F, "last sky theta boundary is 95 degrees"},
      {0, 24, 90.0F, "number of sky theta bands is 0"},
      {31, 24, 90.0F, "number of sky theta bands is 31"},
      {10, 0, 90.0F, "number of sky phi sectors is 0"},
      {10, 31, 90.0F, "number of sky phi sectors is 31"},
      {10, 24, 80.0F, "last sky theta boundary is 80 degrees"},
  };
  for (const Case& c : cases) {
    Cigrid sizes{c.ntheta, c.nphi};
    Crgrid bounds;
    // Evenly spaced boundaries up to the last one.
    for (int k = 1; k <= std::min(c.ntheta, 30) + 1 && c.ntheta >= 0; ++k)
      bounds.thetabnd(k) = c.last_theta * static_cast<float>(k - 1) / static_cast<float>(c.ntheta);
    // Sets the last boundary exactly, free of rounding in the scaling above. With ntheta 0 that
    // scaling is 0/0, and this line replaces the NaN.
    if (c.ntheta >= 0 && c.ntheta <= 30) bounds.thetabnd(c.ntheta + 1) = c.last_theta;
    for (int k = 1; k <= std::min(c.nphi, 30); ++k)
      bounds.phibnd(k) = 360.0F * static_cast<float>(k) / static_cast<float>(c.nphi + 1);
    const auto problem = sky_grid_problem(sizes, bounds);
    if (c.problem == nullptr) {
      EXPECT_FALSE(problem.has_value()) << *problem;
    } else {
      // Must be an ASSERT, because the next line dereferences the optional.
      ASSERT_TRUE(problem.has_value()) << c.problem;
      EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    }
  }
}

// Every sum over the sky takes the quads in this order; the pinned results
// depend on it. The cap is one quad: its (1, j > 1) entries are never visited,
// nor anything beyond the grid.
TEST(ForEachQuad, VisitsTheCapThenEachBandSectorBySector) {
  struct Case {
    std::int32_t ntheta, nphi;
    std::vector<QuadIndex> cap_then_bands;
  };
  const Case cases[] = {
      {1, 4, {{1, 1}}},
      {2, 1, {{1, 1}, {2, 1}}},
      {3, 2, {{1, 1}, {2, 1}, {2, 2}, {3, 1}, {3, 2}}},
  };
  for (const Case& c : cases) {
    Cigrid grid;
    grid.ntheta = c.ntheta;
    grid.nphi = c.nphi;
    std::vector<QuadIndex> all;
    std::vector<QuadIndex> bands;
    for_each_quad(grid, [&](int i, int j) { all.push_back({i, j}); });
    for_each_band_quad(grid, [&](int i, int j) { bands.push_back({i, j}); });
    EXPECT_EQ(all, c.cap_then_bands) << c.ntheta << " x " << c.nphi;
    // The band visit is the full visit without its first entry. With one band nothing remains,
    // whatever the number of sectors; 3 bands of 2 sectors leave 2 * 2 = 4 quads.
    EXPECT_EQ(bands, std::vector<QuadIndex>(c.cap_then_bands.begin() + 1, c.cap_then_bands.end()));
  }
}

}  // namespace
}  // namespace korva
