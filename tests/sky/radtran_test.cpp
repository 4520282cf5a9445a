/*
 * Tests the clear-sky irradiance model from table to printout: the cloud correction, the choice of
 * wavelength, the air mass, the spectral total, the order of the printed blocks and the aerosol
 * parameters. The irradiance tests share one table, but each builds its own RadTran, because the
 * object prints its blocks on its first Sun geometry and then stays quiet. Expected values come
 * from formulas written out in the tests or from physical bounds.
 */
#include "sky/radtran.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <sstream>
#include <string>

#include "platform/errors.hpp"
#include "sky/navaer.hpp"
#include "sky_test_support.hpp"

namespace korva {
namespace {

// The function-local static reads the data file once, on first use.
const ClearSkyTable& table() {
  static const ClearSkyTable t = lidata(std::string(KORVA_SOURCE_DIR) + "/data/gcirrad.txt");
  return t;
}

RunState clear_sky(float cloudcover, float wavenm = 550.0F) {
  RunState s = test::standard_sky();
  s.crsurf.cloudcover = cloudcover;
  s.crsurf.windspeed = 5.0F;
  s.crsurf.wavenm = wavenm;
  s.cisurf.jday = 183;
  return s;
}

struct Result {
  float dif, dir, total;
  std::string printout;
};

// Takes the state by value and makes a new RadTran, so results of successive calls are independent
// and each printout holds the first-call blocks.
Result run(RunState s, float thetas_deg) {
  RadTran rt(table());
  std::ostringstream printout;
  Result r{};
  r.total = rt.gcirrad(s, thetas_deg, r.dif, r.dir, &printout);
  r.printout = printout.str();
  return r;
}

TEST(Gcirrad, CloudCorrectionByKastenAndCzeplak) {
  const Result clear = run(clear_sky(0.0F), 30.0F);
  EXPECT_NEAR(clear.dif + clear.dir, clear.total, 1e-6);
  // At 25 percent cover the clear-sky total must come back exactly, with no adjustment block
  // printed.
  const Result c25 = run(clear_sky(25.0F), 30.0F);
  EXPECT_EQ(c25.total, clear.total);
  EXPECT_EQ(c25.printout.find("Final spectral irradiances"), std::string::npos);

  const Result c50 = run(clear_sky(50.0F), 30.0F);
  // Half cover: 0.5^3.4 = 0.095, so the total drops to about 0.929 of the clear one.
  EXPECT_NEAR(c50.total, clear.total * (1 - 0.75 * std::pow(0.5, 3.4)), 1e-6);
  // The diffuse share grows with the square of the cloud fraction: 0.3 + 0.7 * 0.25 = 0.475 of the
  // reduced total.
  EXPECT_NEAR(c50.dif, (0.3 + 0.7 * 0.25) * c50.total, 1e-6);
  EXPECT_NEAR(c50.dir, c50.total - c50.dif, 1e-6);
  EXPECT_NE(c50.printout.find("\n  Final spectral irradiances as adjusted for cloud cover:\n"),
            std::string::npos);

  // Full cover is the end point of both formulas: 1 - 0.75 = 0.25 of the clear total, and a
  // diffuse share of 0.3 + 0.7 = 1, which leaves no direct Sun.
  const Result c100 = run(clear_sky(100.0F), 30.0F);
  EXPECT_NEAR(c100.total, 0.25 * clear.total, 1e-6);
  EXPECT_NEAR(c100.dif, c100.total, 1e-6);
  EXPECT_NEAR(c100.dir, 0.0, 1e-6);
}

TEST(Gcirrad, WavelengthRoundsToTheNearestWholeNanometre) {
  // The spectrum starts at 350 nm in 1 nm steps, so 550.4 rounds to 550 and index 550 - 350 = 200;
  // 550.5 rounds up to the next entry.
  RunState s = clear_sky(0.0F, 550.4F);
  RadTran rt(table());
  float dif = 0;
  float dir = 0;
  EXPECT_EQ(rt.gcirrad(s, 20.0F, dif, dir, nullptr), rt.ed()[200]);  // entry 201: 550 nm
  s.crsurf.wavenm = 550.5F;
  EXPECT_EQ(rt.gcirrad(s, 20.0F, dif, dir, nullptr), rt.ed()[201]);  // entry 202: 551 nm
  // Without this, equal neighbours would let a wrong rounding pass.
  EXPECT_NE(rt.ed()[200], rt.ed()[201]);
  // Beyond the end of the spectrum the call must throw rather than index past it.
  s.crsurf.wavenm = 900.0F;
  EXPECT_THROW(rt.gcirrad(s, 20.0F, dif, dir, nullptr), InputError);
}

TEST(Gcirrad, ZenithSunAirMassAndPlausibleClearMarineTotals) {
  const float rad2deg = static_cast<float>(180.0 / std::acos(-1.0));
  // The fitted formula gives about 0.9997 at the zenith, not exactly 1, hence the strict bound
  // below.
  EXPECT_NEAR(relative_air_mass(0.0F, rad2deg), 1.0 / (1.0 + 0.50572 * std::pow(96.07995, -1.6364)),
              1e-6);
  EXPECT_LT(relative_air_mass(0.0F, rad2deg), 1.0F);
  EXPECT_NEAR(relative_air_mass(60.0F, rad2deg), 2.0, 0.01);  // close to sec(60)

  // Zenith Sun, clear marine sky, midsummer: the extraterrestrial 350-801 nm
  // total is 713.9 W/m^2 at 1 AU (0.967 of it at aphelion). Straight down, a
  // clear atmosphere (Rayleigh optical depth 0.1 at 550 nm, a light marine
  // aerosol) passes some 75 to 92 percent of it, most of the scattered light
  // still arriving as diffuse irradiance.
  RunState s = clear_sky(0.0F);
  RadTran rt(table());
  float dif = 0;
  float dir = 0;
  std::ostringstream printout;
  rt.gcirrad(s, 0.0F, dif, dir, &printout);
  // The entries are 1 nm apart, so their plain sum is the integral in W/m^2; the 0.0 start makes
  // it add in double. The bounds are about 518 and 635.
  const double total = std::accumulate(rt.ed().begin(), rt.ed().end(), 0.0);
  EXPECT_GT(total, 0.75 * 0.967 * 713.9);
  EXPECT_LT(total, 0.92 * 0.967 * 713.9);
  // Unlike total, dir and dif hold only the 550 nm values.
  EXPECT_GT(dir, 3 * dif);  // a clear sky: mostly direct Sun
  std::printf("clear marine sky, zenith Sun: Ed(350-801 nm) = %.1f W/m^2\n", total);
}

TEST(Gcirrad, FirstCallBlocksInOrder) {
  // Cloud cover must be above the correction's threshold here, or the last block in the list would
  // not be printed.
  RunState s = clear_sky(50.0F);
  RadTran rt(table());
  float dif = 0;
  float dir = 0;
  std::ostringstream printout;
  rt.gcirrad(s, 0.0F, dif, dir, &printout);
  const std::string first = printout.str();
  const char* order[] = {"Sky irradiances are computed using sky irradiance model \"RadTran\"",
                         "   Parameter values used in the RadTran (Gregg & Carder) model:",
                         "    Parameters used in the Navy marine aerosol model:",
                         "   Aerosol optical thickness at 550 nm =",
                         " Irradiances are computed just above the sea surface",
                         " Total irradiance Ed(350-800 nm) = ",
                         "  RadTran clear-sky spectral irradiances at 550.0 nm:",
                         "  Final spectral irradiances as adjusted for cloud cover:"};
  // Each search starts at the previous match, so a block printed too early is not found and the
  // assertion stops the loop.
  std::size_t at = 0;
  for (const char* text : order) {
    const std::size_t next = first.find(text, at);
    ASSERT_NE(next, std::string::npos) << text << "\n" << first;
    at = next;
  }
  EXPECT_NE(first.find("     Solar zenith angle =    0.00 degrees\n"
                       "     Pressure           =   29.92 in. Hg\n"
                       "     Air mass type      =    1.00\n"
                       "     Relative Humidity  =   80.00 %\n"
                       "     Precipitable water =    2.50 cm\n"
                       "     24-hr wind speed   =    5.00 m/sec\n"
                       "     Current wind speed =    5.00 m/sec\n"
                       "     Visibility         =   15.00 km\n"
                       "     Total ozone        =  300.00 Dobson units\n"
                       "     Day of year        =     183\n"),
            std::string::npos)
      << first;
  // Even a changed Sun angle must add no text on the same object.
  rt.gcirrad(s, 10.0F, dif, dir, &printout);
  EXPECT_EQ(printout.str(), first);  // nothing more after the first Sun geometry
}

TEST(Navaer, HumidityAndWindLimits) {
  EXPECT_NEAR(aerosol_growth_factor(80.0F), 1.0, 1e-6);  // 1 but for float rounding
  EXPECT_GT(aerosol_growth_factor(99.9F), 3.0F);
  // At 80 percent humidity the particles have not grown: the size
  // distribution's slope is that of the dry modes.
  float rh = 100.0F;
  // The humidity is passed by reference and capped in place: 100 becomes 99.9, hence the same
  // alpha as starting from 99.9.
  const MarineAerosol wet = navaer(rh, 1.0F, 5.0F, 5.0F, 15.0F);
  EXPECT_EQ(rh, 99.9F);
  float rh999 = 99.9F;
  const MarineAerosol same = navaer(rh999, 1.0F, 5.0F, 5.0F, 15.0F);
  EXPECT_EQ(wet.alpha, same.alpha);

  // Winds below the thresholds keep the minimum amplitudes.
  float r1 = 80.0F;
  float r2 = 80.0F;
  float r3 = 80.0F;
  const MarineAerosol calm = navaer(r1, 1.0F, 0.0F, 0.0F, 15.0F);
  // The fourth argument is 2.275, just under the threshold: 5.866 * 0.075 = 0.44, below the
  // minimum amplitude 0.5. The fifth sits at 2.2, where its excess is zero.
  const MarineAerosol low = navaer(r2, 1.0F, 2.2F + 0.5F / 5.866F - 0.01F, 2.2F, 15.0F);
  const MarineAerosol windy = navaer(r3, 1.0F, 10.0F, 10.0F, 15.0F);
  EXPECT_EQ(calm.alpha, low.alpha);
  EXPECT_LT(windy.alpha, calm.alpha);  // more large sea-salt particles: flatter spectrum
  EXPECT_NEAR(calm.omega, (0.972 - 0.0032) * std::exp(0.000306 * 80), 1e-6);
  // Visibility 15 fixes the optical thickness at 0.55 micrometres to 3.91 / 15 = 0.26, and beta
  // scales it by the slope alpha.
  EXPECT_NEAR(calm.beta, 3.91 / 15.0 * std::pow(0.55, calm.alpha), 1e-6);
  // The asymmetry falls linearly from 0.82 at alpha 0 to 0.65 at 1.2 and is held constant outside,
  // so the pieces join without a jump.
  const double g = calm.alpha > 1.2 ? 0.65 : (calm.alpha < 0 ? 0.82 : 0.82 - 0.14167 * calm.alpha);
  EXPECT_NEAR(calm.g, g, 1e-6);
}

}  // namespace
}  // namespace korva
