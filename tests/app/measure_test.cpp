// Quantities by their field names: what each sets, derived here from the
// definitions of ocean optics and the manual's frame (not read from the
// program's table), and runs asked for by name against the same runs asked for
// by their parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "app/checkpoint.hpp"
#include "app/driver.hpp"
#include "app/named_parameters.hpp"
#include "app/run_files.hpp"
#include "platform/errors.hpp"
#include "report/results.hpp"
#include "setup/defaults_file.hpp"
#include "setup/measures.hpp"

namespace korva {
namespace {

namespace fs = std::filesystem;

struct Vec {
  double x, y, z;
};

// The unit vector of (theta, phi) in the manual's frame: z depth (down), x
// from the wall into open water.
Vec direction(double theta_deg, double phi_deg) {
  const double t = theta_deg * std::numbers::pi / 180.0;
  const double p = phi_deg * std::numbers::pi / 180.0;
  return {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
}

// A detector looks along its axis and takes the light arriving from there:
// the light it collects travels against the axis.
Vec axis_for_light_travelling(Vec travel) {
  return {-travel.x, -travel.y, -travel.z};
}

// The response a quantity's definition asks for, as the manual's detector
// types number them: 1 radiance (top-hat), 3 plane (cosine), 4 scalar over a
// hemisphere, 5 scalar over the sphere.
enum Response { kRadiance = 1, kCosine = 3, kHemisphere = 4, kSphere = 5 };

struct Definition {
  const char* name;
  Response response;
  Vec light;  // the direction the measured light travels
  bool axis_matters;
};

const Vec kDown{0, 0, 1};
const Vec kUp{0, 0, -1};
const Vec kAwayFromWall{1, 0, 0};  // the light leaving the wall travels along +x

const Definition kDefinitions[] = {
    {"Ed", kCosine, kDown, true},  // downwelling plane irradiance
    {"Eu", kCosine, kUp, true},    // upwelling plane irradiance
    {"Eod", kHemisphere, kDown, true},
    {"Eou", kHemisphere, kUp, true},
    {"Eo", kSphere, kDown, false},  // the whole sphere: no axis to it
    {"Lu", kRadiance, kUp, true},   // upwelling radiance: looking down
    {"Ld", kRadiance, kDown, true},
    {"E_wall", kCosine, kAwayFromWall, true},  // a plane facing the wall
    {"L_wall", kRadiance, kAwayFromWall, true},
};

double parse_angle(const std::string& text) {
  return std::stod(text);
}

TEST(Measures, EachSetsTheTypeAndTheAxisItsDefinitionAsks) {
  for (const Definition& d : kDefinitions) {
    SCOPED_TRACE(d.name);
    const Measure m = parse_measure(d.name);
    EXPECT_EQ(m.name, d.name);
    EXPECT_EQ(m.isensor, static_cast<std::int32_t>(d.response));
    if (!d.axis_matters) continue;
    const Vec want = axis_for_light_travelling(d.light);
    const Vec got = direction(parse_angle(m.thetaD), parse_angle(m.phiD));
    EXPECT_NEAR(got.x, want.x, 1e-9);
    EXPECT_NEAR(got.y, want.y, 1e-9);
    EXPECT_NEAR(got.z, want.z, 1e-9);
  }
  // Every name the program knows is one defined above.
  std::size_t n = 0;
  for (const NamedMeasure& m : named_measures()) {
    ++n;
    bool defined = false;
    for (const Definition& d : kDefinitions) defined = defined || m.name == d.name;
    EXPECT_TRUE(defined) << m.name;
  }
  EXPECT_EQ(n, std::size(kDefinitions));
}

TEST(Measures, ThePlaneIrradianceFacingADirectionTakesItsAngles) {
  const Measure m = parse_measure("E(90, 180)");
  EXPECT_EQ(m.isensor, 3);
  EXPECT_EQ(m.thetaD, "90");
  EXPECT_EQ(m.phiD, "180");
  EXPECT_EQ(m.words, "plane irradiance facing (90, 180)");
  const Measure tilted = parse_measure("E(45.5,270)");
  EXPECT_EQ(tilted.thetaD, "45.5");
  EXPECT_EQ(tilted.phiD, "270");
}

TEST(Measures, AWrongNameSaysTheNearestAndWrongAnglesTheirRange) {
  struct Case {
    const char* given;
    const char* says;
  };
  const Case cases[] = {
      {"ed", "--measure ed: not a known quantity (did you mean Ed?); known: Ed, Eu,"},
      {"Eodd", "(did you mean Eod?)"},
      {"E_wal", "(did you mean E_wall?)"},
      {"Q", "--measure Q: not a known quantity; known: "},
      {"E(200,0)", "--measure E(200,0): thetaD must be 0 to 180"},
      {"E(90,-1)", "--measure E(90,-1): phiD must be 0 to 360"},
      {"E(x,0)", "thetaD must be a number"},
      {"E(90)", "not a known quantity"},
      {"Lw", "above the sea surface"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    try {
      parse_measure(c.given);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

RunState example() {
  RunState s;
  store_builtins(s);
  read_defaults_file(fs::path(KORVA_SOURCE_DIR) / "examples" / "wall" / "defaults_wall.txt", s);
  return s;
}

std::vector<Setting> parsed(const std::vector<std::string>& texts) {
  std::vector<Setting> out;
  for (const std::string& t : texts) out.push_back(parse_setting(t));
  return out;
}

TEST(Measures, ASettingOfWhatTheMeasureSetsIsRefused) {
  struct Case {
    const char* measure;
    std::vector<std::string> set;
    const char* says;  // "" for accepted
  };
  const Case cases[] = {
      {"Ed",
       {"thetaD=90"},
       "--measure Ed sets isensor, thetaD and phiD; --set thetaD=90 would measure something "
       "else: give one or the other"},
      {"Ed", {"thetaD=180"}, "--set thetaD=180"},  // the same value is refused as well
      {"Lu", {"isensor=2"}, "--set isensor=2"},
      {"E_wall", {"zD=4", "phiD=0"}, "--set phiD=0"},
      {"Ed", {"FOVhalf=5"}, "only detector type 1 takes a half-angle"},
      {"Lu", {"FOVhalf=10"}, ""},  // a radiance sensor's half-angle is the user's
      {"Ed", {"zD=4", "a=0.2"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.measure + (" " + c.set.back()));
    RunState s = example();
    try {
      apply_named(s, parsed(c.set), parse_measure(c.measure));
      EXPECT_STREQ(c.says, "") << "accepted";
    } catch (const InputError& e) {
      EXPECT_NE(std::string(c.says), "") << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  RunState s = example();
  apply_named(s, parsed({"FOVhalf=10"}), parse_measure("Lu"));
  EXPECT_EQ(s.crdetect.FOVhalf, 10.0F);
  EXPECT_EQ(s.crdetect.isensor, 1);
}

TEST(Measures, TheTitleLeadsWithTheQuantity) {
  const std::string file_title(example().ctitle.title.trimmed());
  struct Case {
    const char* measure;
    std::vector<std::string> set;
    std::string expected;
  };
  const std::string lead = "Ed, downwelling plane irradiance: ";
  const Case cases[] = {
      {"Ed", {}, (lead + file_title).substr(0, 80)},
      {"Eu", {}, ("Eu, upwelling plane irradiance: " + file_title).substr(0, 80)},
      {"E_wall", {"title=Wall"}, "Wall"},  // a title set by name is kept as given
      {"Ed", {"zD=4"}, lead + file_title.substr(0, 80 - lead.size() - 15) + " (modified: zD)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    RunState s = example();
    apply_named(s, parsed(c.set), parse_measure(c.measure));
    EXPECT_EQ(s.ctitle.title.trimmed(), c.expected);
  }
  RunState blank = example();
  blank.ctitle.title = "";
  apply_named(blank, {}, parse_measure("Lu"));
  EXPECT_EQ(blank.ctitle.title.trimmed(), "Lu, upwelling radiance");
  // Without a measure the title is as before.
  RunState plain = example();
  apply_named(plain, {});
  EXPECT_EQ(plain.ctitle.title.trimmed(), file_title);
}

bool same_table(const std::vector<SunRecord>& a, const std::vector<SunRecord>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (std::memcmp(&a[k].estimate, &b[k].estimate, sizeof(float)) != 0 ||
        a[k].nsunquad != b[k].nsunquad ||
        std::memcmp(&a[k].standard_error, &b[k].standard_error, sizeof(double)) != 0)
      return false;
  }
  return true;
}

RunRecord traced(RunState& s, RunOptions options) {
  std::ostream quiet(nullptr);
  options.batch = true;
  options.write_files = false;
  return run_set_up(options, s, quiet);
}

// The axis of a definition as the run parameters the user would set by hand.
std::vector<std::string> by_hand(const Definition& d) {
  const Vec a = axis_for_light_travelling(d.light);
  const double theta = std::acos(a.z) * 180.0 / std::numbers::pi;
  double phi = std::atan2(a.y, a.x) * 180.0 / std::numbers::pi;
  if (phi < 0) phi += 360.0;
  if (std::abs(a.z) > 0.999999) phi = 0.0;  // the vertical axes' azimuth
  const auto whole = [](double v) { return std::to_string(static_cast<int>(std::lround(v))); };
  return {"isensor=" + std::to_string(static_cast<int>(d.response)), "thetaD=" + whole(theta),
          "phiD=" + whole(phi)};
}

TEST(Measures, ARunByNameIsTheRunOfItsParametersByteForByte) {
  for (const bool per_ray : {false, true}) {
    RunOptions options;
    options.per_ray_streams = per_ray;
    if (per_ray) options.estimator = Estimator::kLocal;
    std::vector<std::vector<SunRecord>> tables;
    for (const Definition& d : kDefinitions) {
      SCOPED_TRACE(std::string(d.name) + (per_ray ? " per-ray" : " reference"));
      std::vector<std::string> hand = by_hand(d);
      hand.emplace_back("nRays=1500");
      RunState explicit_state = example();
      apply_named(explicit_state, parsed(hand));
      const RunRecord explicit_run = traced(explicit_state, options);

      RunState named_state = example();
      apply_named(named_state, parsed({"nRays=1500"}), parse_measure(d.name));
      RunOptions named_options = options;
      named_options.measure = parse_measure(d.name);
      const RunRecord named_run = traced(named_state, named_options);
      EXPECT_TRUE(same_table(named_run.table, explicit_run.table));
      EXPECT_GT(named_run.table.front().estimate, 0.0F);
      tables.push_back(named_run.table);
    }
    // Upwelling and downwelling light differ: the names are not all one run.
    EXPECT_FALSE(same_table(tables[0], tables[1]));
    EXPECT_GT(tables[0].front().estimate, tables[1].front().estimate);  // Ed above Eu
  }
}

TEST(Measures, TheResultsNameTheQuantityOnlyWhenMeasuredByName) {
  RunOptions options;
  options.measure = parse_measure("Ed");
  RunState s = example();
  apply_named(s, parsed({"nRays=500"}), options.measure);
  const RunRecord record = traced(s, options);
  const std::string json = results_json(s, record.table, record.unitstext, results_info(record));
  EXPECT_NE(json.find("\"quantity\": \"plane irradiance\",\n  \"measure\": \"Ed\",\n  "
                      "\"measure_quantity\": \"downwelling plane irradiance\","),
            std::string::npos)
      << json.substr(0, 400);
  EXPECT_NE(json.find("\"title\": \"Ed, downwelling plane irradiance: "), std::string::npos);
  std::ostringstream csv;
  write_results(csv, true, s, record.table, record.unitstext, results_info(record));
  EXPECT_NE(csv.str().find("\n# measure Ed; downwelling plane irradiance\n"), std::string::npos);
  // The measure is one of the inputs a checkpoint and a distributed run match.
  bool listed = false;
  for (const auto& [name, value] : trace_inputs(s, options)) {
    listed = listed || (name == "--measure" && value == "Ed");
  }
  EXPECT_TRUE(listed);

  RunOptions plain;
  RunState p = example();
  apply_named(p, parsed({"nRays=500", "isensor=3", "thetaD=180", "phiD=0"}));
  const RunRecord plain_record = traced(p, plain);
  const std::string plain_json =
      results_json(p, plain_record.table, plain_record.unitstext, results_info(plain_record));
  EXPECT_EQ(plain_json.find("\"measure"), std::string::npos);
  for (const auto& [name, value] : trace_inputs(p, plain)) EXPECT_NE(name, "--measure");
}

}  // namespace
}  // namespace korva
