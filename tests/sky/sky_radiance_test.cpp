#include "sky/sky_radiance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors.hpp"
#include "run/skygrid.hpp"
#include "sky/clear_sky_data.hpp"
#include "sky_test_support.hpp"

namespace korva {
namespace {

constexpr double kPi = std::numbers::pi;

const ClearSkyTable& table() {
  static const ClearSkyTable t = lidata(std::string(KORVA_SOURCE_DIR) + "/data/gcirrad.txt");
  return t;
}

// Integrating the quad radiances over the sky gives back the irradiance
// model's total, for both sky models, several Suns and grids.
TEST(Qasky, SkyRadianceIntegratesToTheModelIrradiance) {
  struct Grid {
    std::initializer_list<float> theta;
    std::initializer_list<float> phi;
  };
  const Grid grids[] = {
      {{0, 5, 15, 25, 35, 45, 55, 65, 75, 85, 90}, {7.5F, 97.5F, 187.5F, 277.5F}},
      {{0, 10, 30, 50, 70, 90}, {30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 360}},
      {{0, 2, 90}, {180, 350}},
  };
  for (int model : {1, 2}) {
    for (const Grid& g : grids) {
      for (float thetasun : {0.0F, 30.0F, 80.0F}) {
        RunState s = test::sky_state(g.theta, g.phi);
        s.cisurf.iskymodel = model;
        s.crsurf.Edtotl = 1.7F;
        s.crsurf.Rsky = 0.3F;
        s.crsurf.Ccos = 1.25F;
        s.crsurf.cloudcover = 40.0F;
        s.crsurf.windspeed = 5.0F;
        s.crsurf.wavenm = 550.0F;
        s.cisurf.jday = 183;
        Cqasky sun;
        sun.thetasun = thetasun;
        sun.phisun = 100.0F;
        SkyRadiance sky(model == 1 ? nullptr : &table());
        std::ostringstream console;
        sky.qasky(s, sun, SkyOutputs{nullptr, &console});
        const double total = model == 1 ? 1.7 : sun.edair;  // Ed after clouds
        if (model == 1) {
          EXPECT_EQ(sun.edair, 1.7F);
        }
        EXPECT_EQ(s.crsurf.Edtotl, 1.7F);  // the input, whatever the sky
        EXPECT_NEAR(test::integrated_irradiance(s, sun), total, 2e-5 * total)
            << "model " << model << " sun " << thetasun;
        // The check block reports the same two totals.
        EXPECT_NE(console.str().find("Check on the sky radiance initialization"),
                  std::string::npos);
      }
    }
  }
}

TEST(Qasky, ZenithSunLandsInTheCapAndRskyCountsAsDocumented) {
  for (float rsky : {0.0F, 0.3F, 1.0F}) {
    RunState s = test::standard_sky();
    s.cisurf.iskymodel = 1;
    s.crsurf.Edtotl = 2.0F;
    s.crsurf.Rsky = rsky;
    s.crsurf.Ccos = 0.0F;
    SkyRadiance sky(nullptr);
    Cqasky sun;
    sky.qasky(s, sun, SkyOutputs{});
    EXPECT_EQ(sun.irsun, 1);
    EXPECT_EQ(sun.issun, 1);
    // A uniform background: every quad but the Sun's has Eddif / E1.
    double e1 = s.derived.ccdm.skyomega(1, 1);
    for (int i = 2; i <= 10; ++i) {
      for (int j = 1; j <= 24; ++j)
        e1 += s.derived.csldang.mucen(i) * s.derived.csldang.dmu(i) * s.derived.csldang.dphi(j);
    }
    EXPECT_NEAR(e1, kPi, 0.01);
    for (int i = 2; i <= 10; ++i) {
      for (int j = 1; j <= 24; ++j) {
        EXPECT_NEAR(sun.skyrad(i, j), 2.0 * rsky / e1, 1e-6) << i << " " << j;
      }
    }
    const double cap_direct = 2.0 * (1 - rsky) / s.derived.ccdm.skyomega(1, 1);
    EXPECT_NEAR(sun.skyrad(1, 1), 2.0 * rsky / e1 + cap_direct, 1e-5 * (1 + cap_direct));
  }
}

// The semi-empirical sky depends on the azimuth only through its difference
// from the Sun's: on sectors laid out symmetric about the Sun, the radiance of
// the sector at phisun + d equals that at phisun - d, for every band. The
// Sun's own quad (which holds the direct Sun) and its mirror are left out.
TEST(Qasky, SemiEmpiricalSkyIsMirrorSymmetricAboutTheSun) {
  struct Case {
    int nphi;     // equal sectors
    float first;  // the first sector's upper boundary [deg]
    int halves;   // the Sun at first + halves half-sectors: odd on a centre, even on a boundary
  };
  const Case cases[] = {
      {24, 7.5F, -1},  // the standard sectors, the Sun on sector 1, which wraps through 0
      {24, 7.5F, 5},   // 45 degrees, a sector's centre
      {24, 7.5F, 22},  // 172.5 degrees, a boundary
      {12, 30.0F, -1}, {12, 30.0F, 16}, {7, 40.0F, 3},  // an odd count
      {7, 40.0F, 8},
  };
  const std::vector<float> theta = {0, 5, 15, 25, 35, 45, 55, 65, 75, 85, 90};
  for (const Case& c : cases) {
    const double width = 360.0 / c.nphi;
    std::vector<float> phi;
    for (int j = 0; j < c.nphi; ++j) phi.push_back(static_cast<float>(c.first + width * j));
    const auto phisun =
        static_cast<float>(std::fmod(c.first + c.halves * width / 2 + 360.0, 360.0));
    // Sector j's centre, and the sector whose centre is its mirror image
    // about the Sun (0 for none).
    auto centre = [&](int j) {
      const double lower = j == 1 ? phi.back() - 360.0 : phi[static_cast<std::size_t>(j - 2)];
      return lower + width / 2.0;
    };
    auto mirror = [&](int j) {
      const double image = 2.0 * phisun - centre(j);
      for (int m = 1; m <= c.nphi; ++m) {
        if (std::fabs(std::remainder(centre(m) - image, 360.0)) < 1e-3) return m;
      }
      return 0;
    };
    for (float thetasun : {20.0F, 50.0F, 80.0F}) {
      SCOPED_TRACE(::testing::Message()
                   << c.nphi << " sectors, Sun at " << thetasun << ", " << phisun);
      RunState s;
      store_builtins(s);
      s.cigrid.ntheta = static_cast<std::int32_t>(theta.size()) - 1;
      for (std::size_t k = 0; k < theta.size(); ++k) {
        s.crgrid.thetabnd(static_cast<int>(k) + 1) = theta[k];
      }
      s.cigrid.nphi = c.nphi;
      for (int j = 1; j <= c.nphi; ++j) s.crgrid.phibnd(j) = phi[static_cast<std::size_t>(j - 1)];
      derive_sky_grid(s);
      s.cisurf.iskymodel = 2;
      s.crsurf.cloudcover = 40.0F;
      s.crsurf.windspeed = 5.0F;
      s.crsurf.wavenm = 550.0F;
      s.cisurf.jday = 183;
      Cqasky sun;
      sun.thetasun = thetasun;
      sun.phisun = phisun;
      SkyRadiance sky(&table());
      sky.qasky(s, sun, SkyOutputs{});
      const QuadArray<float>& l = sun.skyrad;
      int compared = 0;
      for (int j = 1; j <= c.nphi; ++j) {
        const int m = mirror(j);
        ASSERT_NE(m, 0) << "sector " << j << " has no mirror image";
        for (int i = 2; i <= s.cigrid.ntheta; ++i) {
          // The Sun's quad holds the direct Sun besides the sky.
          if (i == sun.irsun && (j == sun.issun || m == sun.issun)) continue;
          EXPECT_NEAR(l(i, j), l(i, m), 1e-4 * std::max(l(i, j), l(i, m)))
              << "band " << i << ", sectors " << j << " and " << m;
          ++compared;
        }
      }
      EXPECT_GE(compared, (c.nphi - 2) * (s.cigrid.ntheta - 1));
      // The sky is far from uniform in azimuth around the Sun's band, where a
      // shifted sector shows most (a uniform sky would be symmetric anyhow).
      float lo = l(sun.irsun, sun.issun == 1 ? 2 : 1);
      float hi = lo;
      for (int j = 1; j <= c.nphi; ++j) {
        if (j == sun.issun) continue;
        lo = std::min(lo, l(sun.irsun, j));
        hi = std::max(hi, l(sun.irsun, j));
      }
      EXPECT_GT(hi, 1.1F * lo);
    }
  }
}

TEST(CosineSky, RadianceShapeAndIrradianceSplit) {
  RunState s = test::standard_sky();
  s.crsurf.Edtotl = 1.5F;
  s.crsurf.Rsky = 0.4F;
  s.crsurf.Ccos = 0.0F;
  CosineSky uniform;
  EXPECT_NEAR(uniform.cosrad(s, 0.3F, nullptr), 1.5 * 0.4 / kPi, 1e-7);
  EXPECT_NEAR(uniform.cosrad(s, 1.5F, nullptr), 1.5 * 0.4 / kPi, 1e-7);

  s.crsurf.Ccos = 1.25F;
  std::ostringstream printout;
  CosineSky overcast;
  const float zenith = overcast.cosrad(s, 0.0F, &printout);
  const float horizon = overcast.cosrad(s, static_cast<float>(kPi / 2), &printout);
  EXPECT_NEAR(zenith / horizon, 2.25, 1e-6);
  float dif = 0;
  float dir = 0;
  overcast.cosirrad(s, dif, dir, &printout);
  overcast.cosirrad(s, dif, dir, &printout);  // the blocks appear once
  EXPECT_FLOAT_EQ(dif, 0.6F);
  EXPECT_FLOAT_EQ(dir, 0.9F);
  EXPECT_EQ(printout.str(),
            "\n Normalized sky radiances are computed using sky model \"COSRAD\"\n"
            "     (COSine RADiance model)\n\n     with parameters:\n\n"
            "     Rsky = ratio of sky to total plane irradiance = 0.400\n\n"
            "     C = cosine parameter = 1.250\n\n"
            "     Edtotl = total (sun + sky) Ed in W/(m^2 nm) = 1.500\n"
            "\n Sky irradiances are computed using sky irradiance model \"COSIRRAD\"\n"
            "     (COSine IRRADiances; for use with the COSRAD model)\n\n"
            "     diffuse (sky) spectral plane irradiance Ed(diffuse) =   6.000E-01 W/(m^2 nm)\n\n"
            "     direct (sun) spectral plane irradiance Ed(direct) =     9.000E-01 W/(m^2 nm)\n\n"
            "     total (sun + sky) spectral plane irradiance Ed(total) = 1.500E+00 W/(m^2 nm)\n\n"
            "     ratio of sky to total plane irradiance, Rsky = 0.400\n");

  s.crsurf.Rsky = 0.0F;
  CosineSky black;
  EXPECT_EQ(black.cosrad(s, 0.2F, nullptr), 0.0F);
  black.cosirrad(s, dif, dir, nullptr);
  EXPECT_EQ(dif, 0.0F);
  EXPECT_EQ(dir, 1.5F);
}

// With a uniform sky of radiance L in every quad and unit transmitted weight,
// the estimate is n^2 L times 1, pi, 2 pi or 4 pi by detector type.
TEST(Transwt, ClosedFormsOfAUniformSky) {
  struct Case {
    int isensor;
    double factor;
    const char* units;
  };
  const Case cases[] = {{1, 1.0, " W/(m^2 sr nm) "},
                        {2, 1.0, " W/(m^2 sr nm) "},
                        {3, kPi, " W/(m^2 nm)    "},
                        {4, 2 * kPi, " W/(m^2 nm)    "},
                        {5, 4 * kPi, " W/(m^2 nm)    "}};
  for (const Case& c : cases) {
    RunState s = test::standard_sky();
    s.cisurf.iskymodel = 1;
    s.crsurf.Edtotl = 1.0F;
    s.crsurf.Rsky = 1.0F;  // no Sun: a uniform sky
    s.crdetect.isensor = c.isensor;
    s.results.crweight.wsum(1, 1) = 0.25F;
    s.results.crweight.wsum(4, 7) = 0.5F;
    s.results.crweight.wsum(10, 24) = 0.25F;
    SkyRadiance sky(nullptr);
    std::string units;
    Cqasky sun;
    const float estimate = sky.transwt(s, sun, SkyOutputs{}, units);
    const double l = sun.skyrad(4, 7);
    EXPECT_NEAR(estimate, 1.34 * 1.34 * c.factor * l, 1e-6 * estimate) << c.isensor;
    EXPECT_EQ(units, c.units);
  }
  RunState empty = test::standard_sky();
  empty.cisurf.iskymodel = 1;
  empty.crsurf.Edtotl = 1.0F;
  empty.crdetect.isensor = 3;
  SkyRadiance sky(nullptr);
  Cqasky sun;
  std::string units;
  EXPECT_EQ(sky.transwt(empty, sun, SkyOutputs{}, units), 0.0F);
}

TEST(Qasky, ComputedSunBelowTheHorizonStopsTheRun) {
  RunState s = test::standard_sky();
  s.cisurf.iskymodel = 3;
  s.cisurf.jday = 183;
  s.crsurf.latitude = 60.0F;
  s.crsurf.longitude = -20.0F;
  s.crsurf.gmt = 0.0F;  // local midnight
  s.crsurf.wavenm = 550.0F;
  SkyRadiance sky(&table());
  std::ostringstream console;
  std::ostringstream printout;
  try {
    Cqasky sun;
    sky.qasky(s, sun, SkyOutputs{&printout, &console});
    FAIL();
  } catch (const Stop& e) {
    EXPECT_STREQ(e.what(), "invalid input for routine qasky");
  }
  EXPECT_EQ(console.str(),
            " The computed solar zenith angle is greater than 90 de grees:  check input\n");
  EXPECT_NE(printout.str().find("          day of year =  183\n"), std::string::npos);
}

TEST(Qasky, ComputedSunIgnoresTheDriversZenith) {
  float first = -1.0F;
  for (float thetasun : {0.0F, 40.0F, 80.0F}) {
    RunState s = test::standard_sky();
    s.cisurf.iskymodel = 3;
    s.cisurf.jday = 183;
    s.crsurf.latitude = 60.0F;
    s.crsurf.longitude = -20.0F;
    s.crsurf.gmt = 12.0F;
    s.crsurf.wavenm = 550.0F;
    Cqasky sun;
    sun.thetasun = thetasun;
    SkyRadiance sky(&table());
    std::ostringstream printout;
    sky.qasky(s, sun, SkyOutputs{&printout, nullptr});
    // About 40 degrees: band 5 (35-45).
    EXPECT_EQ(sun.irsun, 5);
    if (first < 0) first = sun.edair;
    EXPECT_EQ(sun.edair, first);
    const std::string text = printout.str();
    const std::size_t at = text.find("The computed solar zenith angle is");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NEAR(std::stod(text.substr(at + 34, 6)), 40.0, 1.0);
  }
}

}  // namespace
}  // namespace korva
