// The parameter table's ranges, and the defaults accepted as they stand
// checked against it: what the dialogue would ask again is refused with one
// line naming the value.
#include "setup/parameters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/errors.hpp"
#include "setup/accepted_defaults.hpp"
#include "setup/defaults_file.hpp"
#include "setup/settings.hpp"

namespace korva {
namespace {

TEST(Parameters, RangesAllowTheirEndsAndSayWhatTheyAllow) {
  struct Case {
    Allowed allowed;
    bool whole;
    std::string text;
    std::vector<double> in, out;
  };
  // As an end this means no limit on that side, but as a value it is still refused: the empty
  // Allowed takes 1e30 and turns down inf and -inf. NAN is tried because v < 0 and v > 180 are
  // both false for it, so a check for being outside the range would let it through.
  const double inf = Allowed::kNone;
  // The flags after the two ends shut out the lower end, shut out the upper end, or allow nothing
  // but the ends. With {-1, 1, true, true} both -1 and 1 are refused while 0.999 passes; with {0,
  // 1.25, false, false, true} 0.5 is refused although it lies between the ends.
  const Case cases[] = {
      {{0, 180}, false, "0 to 180", {0, 180, 90}, {-1e-4, 180.0001, 1e30, NAN}},
      {{0, inf}, false, "0 or more", {0, 3e38}, {-1e-30, -inf, NAN}},
      {{1, inf}, true, "at least 1", {1, 2147483647}, {0, -1}},
      {{0, inf, true}, false, "above 0", {1e-30}, {0, -1}},
      {{-1, 1, true, true}, false, "above -1 and below 1", {-0.999, 0, 0.999}, {-1, 1, 5}},
      {{0, 1.25, false, false, true}, false, "0 or 1.25", {0, 1.25}, {1, 0.5, 2}},
      {{}, false, "any", {-1e30, 0, 1e30}, {inf, -inf, NAN}},
      {{}, true, "any whole number", {-5, 0}, {}},
      {{350, 800}, false, "350 to 800", {350, 800}, {349.9, 800.1}},
  };
  for (const Case& c : cases) {
    // whole changes the wording alone, as allows gets just the number: a lower end without an
    // upper one reads "0 or more" for a real value and "at least 1" for a whole one.
    EXPECT_EQ(c.allowed.text(c.whole), c.text);
    for (double v : c.in) EXPECT_TRUE(c.allowed.allows(v)) << c.text << ": " << v;
    for (double v : c.out) EXPECT_FALSE(c.allowed.allows(v)) << c.text << ": " << v;
  }
}

TEST(Parameters, EveryParameterIsListedOnceWithItsLimits) {
  std::vector<std::string> names;
  for (const Parameter& p : run_parameters()) {
    names.emplace_back(p.name);
    // The addresses are compared, so the lookup has to hand back the table's own entry and not an
    // equal copy.
    EXPECT_EQ(&run_parameter(p.name), &p);
  }
  // adjacent_find compares neighbours, so equal names must first be sorted next to each other.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  const std::vector<ParameterInfo> listed = settable_parameters();
  ASSERT_EQ(listed.size(), run_parameters().size());
  for (const ParameterInfo& p : listed) {
    if (p.name == "thetaD") {
      EXPECT_EQ(p.range, "0 to 180");
    } else if (p.name == "isensor") {
      // rfind from position 0 tries no later place, so a result of 0 means that the range text
      // begins with these words; what follows them is left open.
      EXPECT_EQ(p.range.rfind("1 to 5: 1 radiance, 2 TSRB", 0), 0U);
    } else if (p.name == "wavenm") {
      EXPECT_EQ(p.range.rfind("350 to 800; ", 0), 0U);
    }
  }
  // The lookup returns a reference and so has no null to answer with: an unknown name has to
  // throw.
  EXPECT_THROW(run_parameter("colour"), std::logic_error);
}

TEST(Parameters, DetectorTypesFixTheirQuantityAndHalfAngle) {
  struct Case {
    std::int32_t isensor;
    float half;
    const char* quantity;
  };
  const Case cases[] = {{1, 12.5F, "radiance"},
                        {2, 9.0F, "radiance"},
                        {3, 90.0F, "plane irradiance"},
                        {4, 90.0F, "hemispherical scalar irradiance"},
                        {5, 180.0F, "scalar irradiance"}};
  for (const Case& c : cases) {
    Crdetect d;
    d.isensor = c.isensor;
    d.FOVhalf = 12.5F;  // kept by the radiance sensor only
    apply_detector_type(d);
    EXPECT_EQ(d.FOVhalf, c.half) << c.isensor;
    EXPECT_EQ(d.quantity.trimmed(), c.quantity);
  }
}

// The example's defaults file with one line replaced.
std::string example(int line, const std::string& text) {
  // One element for each line of the file, in reading order. The reef line holds ztop, z2deep,
  // Rtop and Rwall; the detector line holds xD, yD, zD, thetaD, phiD, isensor and FOVhalf.
  std::string lines[] = {"wall_example",
                         "A title",
                         "aux",
                         " 3.0 30.0 0.1 0.15",
                         " 1.0 0.0 5.0 90.0 180.0 1 5.0",
                         "radiance",
                         " 2 0.1 0.3",
                         " 0.9",
                         " 5.0 550.0 1",
                         " 0 0 0 0.3 1.0",
                         " 2 0 10 90",
                         " 4 45 135 225 315",
                         " 1000 77 1e-6"};
  // line counts from 0 and must stay below 13, the size of the array; a negative one keeps the
  // example as it is.
  if (line >= 0) lines[line] = text;
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Indexes into the array in example(): a line added or moved there has to be followed here.
enum Line { kReef = 3, kDetector = 4, kPhase = 6, kG = 7, kSky = 8, kSkyValues = 9, kRays = 12 };

// Takes the text of a defaults file to an accepted state. store_builtins goes first so that the
// file's values replace the built-in ones and not the other way round; accept_defaults goes last
// because it judges what was read. An InputError passes through to the caller. The text comes from
// memory, so the file name is just a label for the reader.
RunState accepted(const std::string& text) {
  std::istringstream in(text);
  FreeFormReader reader(in, "defaults_wall.txt");
  RunState s;
  store_builtins(s);
  read_defaults(reader, s);
  accept_defaults(s);
  return s;
}

// Each case changes one line of an example that is otherwise accepted, so the message must come
// from that line. Some values are within their own range and fail against another value: zD = 30
// is refused because z2deep is also 30, and a half-angle of 90 because type 5 fixes 180.
TEST(AcceptedDefaults, ValuesNoEntryWouldTakeAreRefusedNamingTheValue) {
  struct Case {
    int line;
    std::string text;
    std::string message;  // the whole line
  };
  const Case cases[] = {
      {kDetector, " 1.0 0.0 5.0 1e30 180.0 1 5.0",
       "thetaD = 1e+30: thetaD must be 0 to 180; correct the defaults file, or set thetaD"},
      {kDetector, " 1.0 0.0 5.0 200 180.0 1 5.0",
       "thetaD = 200: thetaD must be 0 to 180; correct the defaults file, or set thetaD"},
      {kDetector, " 1.0 0.0 5.0 90 -1 1 5.0",
       "phiD = -1: phiD must be 0 to 360; correct the defaults file, or set phiD"},
      {kDetector, " 1.0 0.0 5.0 90 180 1 180",
       "FOVhalf = 180: FOVhalf must be 0 to 90; correct the defaults file, or set FOVhalf"},
      {kDetector, " 1.0 0.0 5.0 90 180 5 90",
       "FOVhalf = 90 deg does not fit detector type 5, which fixes 180 deg: only detector type 1 "
       "takes a half-angle"},
      {kDetector, " 1.0 0.0 5.0 90 180 0 5",
       "isensor = 0: isensor must be 1 to 5; correct the defaults file, or set isensor"},
      {kG, " 5", "g = 5: g must be above -1 and below 1; correct the defaults file, or set g"},
      {kG, " -1", "g = -1: g must be above -1 and below 1; correct the defaults file, or set g"},
      {kReef, " 3.0 30.0 0.1 5",
       "Rwall = 5: Rwall must be 0 to 1; correct the defaults file, or set Rwall"},
      {kReef, " 3.0 30.0 -0.1 0.15",
       "Rtop = -0.1: Rtop must be 0 to 1; correct the defaults file, or set Rtop"},
      {kReef, " 3.0 3.0 0.1 0.15",
       "the kill depth z2deep = 3 m is not below the reef top ztop = 3 m; choose z2deep deeper "
       "than ztop"},
      {kDetector, " -1.0 0.0 5.0 90 180 1 5",
       "the detector at (-1, 0, 5) is inside the reef (x < 0 below the reef top at 3 m); place it "
       "at xD >= 0 or zD <= ztop"},
      {kDetector, " 1.0 0.0 -0.5 90 180 1 5",
       "the detector at zD = -0.5 m is above the sea surface (z is depth, 0 at the surface); "
       "choose zD >= 0"},
      {kDetector, " 1.0 0.0 30 90 180 1 5",
       "the detector at zD = 30 m is at or below the kill depth z2deep = 30 m, where rays are "
       "killed; choose zD above z2deep"},
      {kRays, " 1000 77 -1e-6",
       "epsRaywt = -1e-06: epsRaywt must be 0 or more; correct the defaults file, or set "
       "epsRaywt"},
      {kRays, " 0 77 1e-6",
       "nRays = 0: nRays must be at least 1; correct the defaults file, or set nRays"},
      {kSky, " -1 550.0 1",
       "windspeed = -1: windspeed must be 0 or more; correct the defaults file, or set windspeed"},
      {kSkyValues, " 0 0 0 1.5 1.0",
       "Rsky = 1.5: Rsky must be 0 to 1; correct the defaults file, or set Rsky"},
      {kSkyValues, " 0 0 0 0.3 0",
       "Edtotl = 0: Edtotl must be above 0 and at most 1e+06; correct the defaults file, or set "
       "Edtotl"},
  };
  for (const Case& c : cases) {
    try {
      accepted(example(c.line, c.text));
      // Reached when nothing was thrown; without it an accepted value would pass the test
      // unnoticed.
      ADD_FAILURE() << c.text;
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
  }
}

TEST(AcceptedDefaults, ValuesAtTheEdgesAndUnusedValuesStillRun) {
  struct Case {
    int line;
    std::string text;
  };
  // These sit on the near side of limits tested above: zD = 29.99 runs where 30 did not, and xD =
  // -1 is fine at 3 m but not at 5 m. The first case changes nothing and shows that the example
  // itself is accepted.
  const Case cases[] = {
      {-1, ""},
      {kDetector, " -1.0 0.0 3.0 0 360 1 90"},   // on the reef top, the ends of the angles
      {kDetector, " 0.0 0.0 29.99 180 0 1 0"},   // on the wall, just above the kill depth
      {kDetector, " 1.0 0.0 0.0 90 180 5 180"},  // at the sea surface
      {kG, " -0.999"},
      {kPhase, " 3 0.1 0.3"},  // g = 0.9 is then not read at all
      {kReef, " -1 30 0 1"},   // a reef top above the sea surface is a wall out of the water
      {kSkyValues, " 0 0 0 1 1e-3"},
      {kRays, " 1 77 0"},
  };
  for (const Case& c : cases) {
    std::string text = example(c.line, c.text);
    // The g line goes out whole, 5 characters with its newline, so that the sky line follows the
    // phase line directly.
    if (c.line == kPhase) text = text.replace(text.find(" 0.9\n"), 5, "");
    EXPECT_NO_THROW(accepted(text)) << c.text;
  }
  // The semi-empirical sky uses neither the irradiance nor its ratio.
  std::string text = example(kSky, " 5.0 443 2");
  text.replace(text.find(" 0 0 0 0.3 1.0\n"), 15, " 0 0 0\n");
  const RunState s = accepted(text);
  // Neither 183 nor 60 stands in the text: both are filled in on the way to the accepted state.
  EXPECT_EQ(s.cisurf.jday, 183);
  EXPECT_EQ(s.crsurf.latitude, 60.0F);
}

}  // namespace
}  // namespace korva
