/*
 * Checks that "name=value" settings give a run the same values, derived fields and error messages
 * as the dialogue would. A test starts from the state built by example(), parses its texts and
 * applies them in two passes, with accept_defaults() between the passes. The invalid cases come
 * from a text file, one per line, and must end in an InputError. The title test also takes the
 * values before the first pass, so that the title can name what really changed.
 */
#include "setup/settings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/errors.hpp"
#include "setup/accepted_defaults.hpp"

namespace korva {
namespace {

// A complete, valid scene, so that an error in a test comes from its settings. The built-in values
// go in first and the fields assigned after them win.
RunState example() {
  RunState s;
  store_builtins(s);
  s.ctitle.rootname = "wall";
  s.ccoral.ztop = 3.0F;
  s.ccoral.z2deep = 30.0F;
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
  // A malformed text throws here and a bad value in the later steps, so callers of with() see an
  // InputError in both cases.
  for (const std::string& t : texts) settings.push_back(parse_setting(t));
  RunState s = example();
  apply_settings(s, settings);
  accept_defaults(s);
  // The second pass lets a setting win over what accepting the defaults fills in: iskymodel=3
  // alone ends with jday 183, but together with jday=80 it ends with 80.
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
         // Blanks around the value are ignored: "iseed= -3 " gives -3.
         EXPECT_EQ(s.citype.iseed, -3);
       }},
      {{"zD=7.5", "thetaD=180", "phiD=360"},
       [](const RunState& s) {
         EXPECT_EQ(s.crdetect.zD, 7.5F);
         EXPECT_EQ(s.crdetect.thetaD, 180.0F);
       }},
      {{"isensor=4"},
       [](const RunState& s) {
         // The type sets both the half-angle and the quantity, replacing the example's 5.0 and
         // "radiance".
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
         // Longitude was not among the settings, so it keeps the value filled in with this sky.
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
      {{"title=Sweep\trun 4"},  // a tab is text, as in the file's fixed-width fields
       [](const RunState& s) { EXPECT_EQ(s.ctitle.title.trimmed(), "Sweep\trun 4"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set.front());
    c.check(with(c.set));
  }
}

// The cases are shared with the Python module's tests, which expect the same
// messages from korva.run.
// The title says when the settings changed what the file's title describes.
TEST(Settings, TitleNamesTheParametersTheSettingsChanged) {
  const std::string long_title(75, 'x');  // the width the example's title has
  struct Case {
    std::string title;
    std::vector<std::string> set;
    std::string expected;
  };
  // A parameter set twice is named once, at its first place, and a value equal to the old one is
  // not named. A title that is itself set stays unmarked. The suffix " (modified: zD)" takes 15
  // characters, so a title of 75 is cut to 65 to fit in 80.
  const Case cases[] = {
      {"A title", {}, "A title"},
      {"A title", {"nRays=5000", "iseed=3"}, "A title"},  // the sample, not the scene
      {"A title", {"zD=5", "a=0.1"}, "A title"},          // the file's own values
      {"A title", {"zD=4", "a=0.2", "zD=4.5"}, "A title (modified: zD, a)"},
      {"A title", {"iskymodel=2", "jday=100"}, "A title (modified: iskymodel, jday)"},
      {"A title", {"zD=4", "title=Mine"}, "Mine"},
      {long_title, {"zD=4"}, std::string(65, 'x') + " (modified: zD)"},
      {"A title",
       {"xD=2", "yD=1", "zD=4", "thetaD=10", "phiD=20", "a=0.2", "b=0.4"},
       "A title (modified: 7 parameters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::vector<Setting> settings;
    for (const std::string& t : c.set) settings.push_back(parse_setting(t));
    RunState s = example();
    s.ctitle.title = c.title;
    // Must be taken before the first pass, as the old values are gone afterwards.
    const std::vector<std::string> before = values_before(s, settings);
    apply_settings(s, settings);
    accept_defaults(s);
    apply_late_settings(s, settings);
    mark_modified_title(s, settings, before);
    EXPECT_EQ(s.ctitle.title.trimmed(), c.expected);
  }
}

// The table's settings with \n, \r, \t and \xHH made the characters they
// stand for.
std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    // A backslash at the very end has nothing to escape and is kept as it stands.
    if (text[k] != '\\' || k + 1 == text.size()) {
      out += text[k];
      continue;
    }
    const char c = text[++k];
    if (c == 'n') {
      out += '\n';
    } else if (c == 'r') {
      out += '\r';
    } else if (c == 't') {
      out += '\t';
    } else if (c == 'x' && k + 2 < text.size()) {
      // Two hex digits make one character: \x1B gives 27. The size check above ensures that both
      // positions exist.
      out += static_cast<char>(std::stoi(text.substr(k + 1, 2), nullptr, 16));
      k += 2;
    } else {
      // An unknown escape is kept whole, backslash included.
      out += '\\';
      out += c;
    }
  }
  return out;
}

TEST(Settings, InvalidValuesAreTheDialoguesChecks) {
  struct Case {
    std::vector<std::string> set;
    std::string message;
  };
  std::vector<Case> cases;
  std::ifstream file(std::string(KORVA_SOURCE_DIR) + "/tests/setup/bad_settings.txt");
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The first tab ends the settings and starts the expected message, so a tab within a setting
    // has to be written as \t.
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    Case c{{}, line.substr(tab + 1)};
    // Unescaped after the cut, so that a \t in a setting is not taken for the separator.
    const std::string sets = unescaped(line.substr(0, tab));
    for (std::size_t start = 0;;) {
      const std::size_t bar = sets.find(" | ", start);
      // In "a=1 | b=2" the bar is found at 3 and the next piece starts at 6. For the last piece
      // bar is npos, and the huge count makes substr take the rest.
      c.set.push_back(sets.substr(start, bar - start));
      if (bar == std::string::npos) break;
      start = bar + 3;
    }
    cases.push_back(c);
  }
  // A file that cannot be opened gives no lines, and the loop below would then pass without
  // testing anything.
  ASSERT_GE(cases.size(), 20U);
  for (const Case& c : cases) {
    try {
      with(c.set);
      ADD_FAILURE() << c.set.front();
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // The message must stay on one line even when the refused value holds a line break.
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(parse_setting("nRays"), InputError);
}

}  // namespace
}  // namespace korva
