#include "setup/settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "numerics/errors.hpp"
#include "setup/accepted_defaults.hpp"

namespace korva {
namespace {

RunState example() {
  RunState s;
  store_builtins(s);
  s.ctitle.rootname = "wall";
  s.ccoral.ztop = 3.0F;
  s.crdetect = Crdetect{1.0F, 0.0F, 5.0F, 90.0F, 180.0F, 1, 5.0F, Text<31>("radiance")};
  s.criop.a = 0.1F;
  s.criop.b = 0.3F;
  s.citype.iphase = 2;
  s.criop.g = 0.9F;
  s.cisurf.iskymodel = 1;
  s.crsurf.Edtotl = 1.0F;
  s.crsurf.wavenm = 550.0F;
  s.citype.nRays = 1000;
  return s;
}

// Settings as --batch applies them: before and after the accepted defaults.
RunState with(const std::vector<std::string>& texts) {
  std::vector<Setting> settings;
  for (const std::string& t : texts) settings.push_back(parse_setting(t));
  RunState s = example();
  apply_settings(s, settings);
  accept_defaults(s);
  apply_late_settings(s, settings);
  return s;
}

TEST(Settings, ValidValuesLandWithTheDialoguesSideEffects) {
  struct Case {
    std::vector<std::string> set;
    std::function<void(const RunState&)> check;
  };
  const Case cases[] = {
      {{"nRays=5000", "iseed= -3 "},
       [](const RunState& s) {
         EXPECT_EQ(s.citype.nRays, 5000);
         EXPECT_EQ(s.citype.iseed, -3);
       }},
      {{"zD=7.5", "thetaD=180", "phiD=360"},
       [](const RunState& s) {
         EXPECT_EQ(s.crdetect.zD, 7.5F);
         EXPECT_EQ(s.crdetect.thetaD, 180.0F);
       }},
      {{"isensor=4"},
       [](const RunState& s) {
         EXPECT_EQ(s.crdetect.FOVhalf, 90.0F);
         EXPECT_EQ(s.crdetect.quantity.trimmed(), "hemispherical scalar irradiance");
       }},
      {{"isensor=1", "FOVhalf=2.5"},
       [](const RunState& s) { EXPECT_EQ(s.crdetect.FOVhalf, 2.5F); }},
      {{"iphase=2", "g=0.75"},
       [](const RunState& s) {
         EXPECT_EQ(s.ctitle.phasename.trimmed(), "Henyey-Greenstein phase function with g = 0.750");
       }},
      {{"iphase=4", "n=1.1", "mu=3.5"},
       [](const RunState& s) {
         EXPECT_EQ(s.ctitle.phasename.trimmed(), "Fournier-Forand phase function");
       }},
      {{"iskymodel=3", "cloudcover=40", "wavenm=443"},
       [](const RunState& s) {
         EXPECT_EQ(s.cisurf.jday, 183);  // the semi-empirical sky's date, place and time
         EXPECT_EQ(s.crsurf.latitude, 60.0F);
         EXPECT_EQ(s.crsurf.gmt, 12.0F);
         EXPECT_EQ(s.crsurf.cloudcover, 40.0F);
       }},
      {{"iskymodel=3", "jday=80", "gmt=9.5", "latitude=-16"},
       [](const RunState& s) {
         EXPECT_EQ(s.cisurf.jday, 80);
         EXPECT_EQ(s.crsurf.gmt, 9.5F);
         EXPECT_EQ(s.crsurf.latitude, -16.0F);
         EXPECT_EQ(s.crsurf.longitude, -20.0F);
       }},
      {{"Ccos=1.25", "Rsky=1", "Edtotl=0.001"},
       [](const RunState& s) {
         EXPECT_EQ(s.crsurf.Ccos, 1.25F);
         EXPECT_EQ(s.crsurf.Edtotl, 0.001F);
       }},
      {{"title=Sweep run 3", "rootname=sweep_3"},
       [](const RunState& s) {
         EXPECT_EQ(s.ctitle.title.trimmed(), "Sweep run 3");
         EXPECT_EQ(s.ctitle.rootname.trimmed(), "sweep_3");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set.front());
    c.check(with(c.set));
  }
}

TEST(Settings, InvalidValuesAreTheDialoguesChecks) {
  struct Case {
    std::vector<std::string> set;
    std::string message;
  };
  const Case cases[] = {
      {{"thetaD=200"}, "--set thetaD=200: thetaD must be 0 to 180"},
      {{"phiD=-0.1"}, "phiD must be 0 to 360"},
      {{"isensor=6"}, "isensor must be 1 to 5"},
      {{"FOVhalf=90.5"}, "FOVhalf must be 0 to 90"},
      {{"isensor=3", "FOVhalf=20"}, "only detector type 1 takes a half-angle"},
      {{"a=-0.1"}, "a must be 0 to"},
      {{"iphase=5"}, "iphase must be 0 to 4"},
      {{"iphase=4", "n=1", "mu=3.5"}, "the Fournier-Forand phase function is undefined"},
      {{"windspeed=-1"}, "windspeed must be 0 to"},
      {{"cloudcover=100.5"}, "cloudcover must be 0 to 100"},
      {{"wavenm=349.9"},
       "--set wavenm=349.9: wavenm = 349.9 nm is outside the clear-sky table; choose 350 to 800 "
       "nm"},
      {{"Edtotl=0"}, "Edtotl must be above 0"},
      {{"Rsky=1.01"}, "Rsky must be 0 to 1"},
      {{"Ccos=1"}, "Ccos must be 0 (uniform sky) or 1.25 (heavy overcast)"},
      {{"nRays=0"}, "nRays must be at least 1"},
      {{"xD=-1", "zD=4"}, "is inside the reef"},
      {{"rootname=../x"}, "the root name must be a plain file name"},
      {{"nRays=many"}, "expected a whole number for nRays, found \"many\""},
      {{"iseed="}, "--set iseed=: no value given"},
      // One value only: what the free-form reader would read as more is an
      // error, not dropped.
      {{"nRays=5 words"}, "--set nRays=5 words: give one number"},
      {{"nRays=1,2"}, "--set nRays=1,2: give one number"},
      {{"nRays=3*7"}, "--set nRays=3*7: give one number"},
      {{"a=0.1/"}, "--set a=0.1/: give one number"},
      {{"rootname= . "}, "the root name must hold more than blanks and dots"},
      {{"colour=blue"}, "--set colour=blue: unknown parameter; known: rootname, title, ztop"},
  };
  for (const Case& c : cases) {
    try {
      with(c.set);
      ADD_FAILURE() << c.set.front();
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(parse_setting("nRays"), InputError);
}

}  // namespace
}  // namespace korva
