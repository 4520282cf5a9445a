#include "numerics/photon_units.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace korva {
namespace {

TEST(PhotonUnits, OneWattAt550nmIs4Point6Micromoles) {
  // 1e-3 / (h c N_A), h c N_A = 0.119627 J m / mol.
  EXPECT_NEAR(kUmolPerJouleNm, 0.0083593, 5e-8);
  EXPECT_NEAR(550.0 * kUmolPerJouleNm, 4.60, 0.005);
}

TEST(PhotonUnits, ParIntegratesLambdaEOver400To700nm) {
  struct Case {
    std::vector<double> nm, e;
    double integral;  // of lambda E over 400-700 nm [nm W m^-2], by hand
  };
  const double flat = 1.0 / 300.0;  // 1 W m^-2 spread evenly over PAR
  const std::vector<Case> cases = {
      // Flat: the integral is 550 nm x 1 W m^-2, as if it all were at 550 nm.
      {{400, 500, 600, 700}, {flat, flat, flat, flat}, 550.0},
      // Bands past both ends are cut at 400 and 700 nm: (700^2 - 400^2) / 2.
      {{390, 410, 690, 710}, {1, 1, 1, 1}, 165000.0},
      // Light outside PAR counts for nothing; 400-450 nm trapezoid by hand.
      {{300, 400, 450, 700, 800}, {5, 0, 2, 0, 5}, 0.5 * 450 * 2 * 50 + 0.5 * 450 * 2 * 250},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(par_umol(c.nm, c.e), kUmolPerJouleNm * c.integral, 1e-12 * c.integral);
  }
  EXPECT_NEAR(par_umol(cases[0].nm, cases[0].e), 4.598, 0.001);
}

TEST(PhotonUnits, ParRefusesBandsThatMissPar) {
  const std::vector<double> e = {1, 1, 1};
  EXPECT_THROW(par_umol(std::vector<double>{410, 500, 700}, e), std::invalid_argument);
  EXPECT_THROW(par_umol(std::vector<double>{400, 500, 690}, e), std::invalid_argument);
  EXPECT_THROW(par_umol(std::vector<double>{400, 400, 700}, e), std::invalid_argument);
  EXPECT_THROW(par_umol(std::vector<double>{400, 700}, e), std::invalid_argument);
}

TEST(PhotonUnits, DailyLightIntegralSumsParOverTheDay) {
  // 1000 umol m^-2 s^-1 for 12 hours is 43.2 mol m^-2 d^-1.
  const std::vector<double> par(12, 1000.0);
  EXPECT_NEAR(daily_light_integral(par, 3600.0), 43.2, 1e-12);
}

}  // namespace
}  // namespace korva
