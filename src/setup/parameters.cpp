/*
 * Holds the table of run parameters and judges run states by it. Each row pairs a name with its
 * allowed values and accessor functions into RunState, and Parameter's methods read, store and
 * word a value through them without knowing the field. Conditions that tie several fields together
 * are separate functions gathered in parameter_rules(). run_state_problem goes through the rows
 * first, then the rules, and returns the first message it meets. Throughout, an empty optional
 * means the value is accepted; an unknown parameter name throws instead, as a mistake in the code.
 */
#include "setup/parameters.hpp"

#include <cmath>
#include <stdexcept>

#include "numerics/fixed_format.hpp"
#include "optics/phase_functions.hpp"
#include "run/detectors.hpp"
#include "run/phase_laws.hpp"
#include "setup/defaults_file.hpp"
#include "sky/radtran.hpp"

namespace korva {
namespace {

// Stands for "no limit on this side". Allowed::text compares bounds with it exactly, so an
// unlimited side has to be given as this value and not as some large number.
constexpr double kInf = Allowed::kNone;
// Far above any sunlight (about 2 W/(m^2 nm) at its peak), low enough that
// the estimates scaled by it stay finite reals.
constexpr double kMaxEdtotl = 1.0e6;

// The number as the user would write it: 180, not 180.0 or 1.8e2.
std::string number(double v) {
  return free_real(v);
}

// The phase function's inputs, used with the laws the phase-law table gives.
bool uses_g(const RunState& s) {
  // The condition is asked of the state at the time of the call, so changing iphase changes the
  // answer without touching the table.
  return phase_input_used(s, "g");
}
bool uses_n(const RunState& s) {
  return phase_input_used(s, "n");
}
bool uses_mu(const RunState& s) {
  return phase_input_used(s, "mu");
}
// The TSRB sensor measures radiance too but has its half-angle fixed, so it does not count here.
bool radiance_sensor(const RunState& s) {
  return s.crdetect.isensor == Isensor::kRadiance;
}
bool idealized_sky(const RunState& s) {
  return s.cisurf.iskymodel == Iskymodel::kIdealized;
}
// The exact complement of idealized_sky: codes 2 and 3 both count, and so would a code outside the
// range.
bool semi_empirical_sky(const RunState& s) {
  return s.cisurf.iskymodel != Iskymodel::kIdealized;
}

// Gives the side effect the signature a table row takes. It reads the stored code, so isensor must
// be written before it runs.
void detector_type(RunState& s) {
  apply_detector_type(s.crdetect);
}

std::optional<std::string> set_rootname(RunState& s, const std::string& text) {
  const Text<32> name(text);
  // The check sees the name as the 32-character field holds it, without its padding. The state is
  // written after the check, so a refused name leaves the old one in place.
  if (auto p = rootname_problem(name.trimmed())) return p;
  s.ctitle.rootname = name;
  return std::nullopt;
}

std::optional<std::string> set_title(RunState& s, const std::string& text) {
  const Text<80> title(text);
  if (auto p = one_line_problem(title.full(), "the title")) return p;
  s.ctitle.title = title;
  return std::nullopt;
}

// Table rows by kind.
Parameter text(const char* name, const char* meaning,
               std::optional<std::string> (*set)(RunState&, const std::string&)) {
  // The values are matched to Parameter's members by position, here and in the three builders
  // below, so reordering those members means changing all four. Each builder fills one of the four
  // ways to reach a value (real, whole, count, set) and leaves the others null.
  return {name,    "",      ValueKind::text, {},  meaning, false, nullptr,
          nullptr, nullptr, nullptr,         set, nullptr, ""};
}
Parameter real(const char* name, const char* unit, Allowed allowed, const char* meaning,
               float& (*field)(RunState&), bool (*used)(const RunState&) = nullptr,
               bool late = false) {
  return {name,  unit,    ValueKind::real, allowed, meaning, late, used,
          field, nullptr, nullptr,         nullptr, nullptr, ""};
}
Parameter whole(const char* name, const char* unit, Allowed allowed, const char* meaning,
                std::int32_t& (*field)(RunState&), void (*side_effect)(RunState&) = nullptr,
                bool late = false) {
  // Whole-number rows carry no condition of use, so unless they are late, as jday is,
  // run_state_problem checks them whatever the models chosen.
  return {name,    unit,  ValueKind::whole, allowed, meaning,     late, nullptr,
          nullptr, field, nullptr,          nullptr, side_effect, ""};
}
Parameter count(const char* name, Allowed allowed, std::int64_t& (*field)(RunState&)) {
  // A 64-bit row leaves the 32-bit accessor null, which is how whole_value and set_whole tell the
  // two apart.
  return {name,    "",    ValueKind::whole, allowed, "", false, nullptr, nullptr,
          nullptr, field, nullptr,          nullptr, ""};
}

std::optional<std::string> kill_depth_problem(const RunState& s) {
  const Ccoral& r = s.ccoral;
  // Equal depths are a problem too: ztop = 10 needs z2deep above 10. A NaN on either side makes
  // the comparison false and is reported.
  if (r.z2deep > r.ztop) return std::nullopt;
  return "the kill depth z2deep = " + free_real(r.z2deep) +
         " m is not below the reef top ztop = " + free_real(r.ztop) +
         " m; choose z2deep deeper than ztop";
}

std::optional<std::string> half_angle_problem(const RunState& s) {
  const Crdetect& d = s.crdetect;
  const std::optional<float> fixed = fixed_half_angle(d.isensor);
  // Exact comparison of floats works because apply_detector_type copies the same constant into
  // FOVhalf. A code with no fixed angle passes here; an unknown one is left to isensor's own
  // range.
  if (!fixed || d.FOVhalf == *fixed) return std::nullopt;
  return "FOVhalf = " + free_real(d.FOVhalf) + " deg does not fit detector type " +
         free_int(d.isensor) + ", which fixes " + free_real(*fixed) +
         " deg: only detector type 1 takes a half-angle";
}

std::optional<std::string> water_rule(const RunState& s) {
  return water_problem(s.criop.a, s.criop.b);
}

std::optional<std::string> phase_rule(const RunState& s) {
  // The pair is judged where the phase function uses both inputs; under another law n and mu may
  // hold anything.
  if (!uses_n(s) || !uses_mu(s)) return std::nullopt;
  return fournier_forand_problem(s.criop.n, s.criop.mu);
}

}  // namespace

bool Allowed::allows(double v) const {
  if (!std::isfinite(v)) return false;  // no place, angle or count is infinite
  // For Ccos this accepts 0 and 1.25 and refuses 0.5. The stored float is compared as a double, so
  // such ends must be exact in both, as 1.25 is and 0.1 would not be.
  if (ends_only) return v == lo || v == hi;
  // An open end excludes the bound itself: g, open at both ends, refuses -1 and 1 but accepts
  // 0.99.
  const bool above = lo_open ? v > lo : v >= lo;
  const bool below = hi_open ? v < hi : v <= hi;
  return above && below;  // false for NaN
}

// The order of the tests matters: the two-value case first, then the unlimited sides, so that no
// infinite bound is ever written as a number. Thus a reads "0 or more", nRays "at least 1" and g
// "above -1 and below 1".
std::string Allowed::text(bool whole) const {
  if (ends_only) return number(lo) + " or " + number(hi);
  if (lo == -kInf && hi == kInf) return whole ? "any whole number" : "any";
  if (hi == kInf) {
    if (lo_open) return "above " + number(lo);
    return whole ? "at least " + number(lo) : number(lo) + " or more";
  }
  if (lo == -kInf) return (hi_open ? "below " : "at most ") + number(hi);
  if (lo_open || hi_open) {
    return (lo_open ? "above " : "at least ") + number(lo) +
           (hi_open ? " and below " : " and at most ") + number(hi);
  }
  return number(lo) + " to " + number(hi);
}

std::string Parameter::limits() const {
  if (kind == ValueKind::text) return "";
  return allowed.text(kind == ValueKind::whole);
}

std::string Parameter::range() const {
  std::string out = limits();
  // Looks at the first character, so a row without a remark gives "" and not a null pointer.
  if (*meaning == '\0') return out;
  if (out.empty()) return meaning;
  // A bounded whole number is mostly a code and its remark explains the codes, hence the colon;
  // elsewhere the remark is a condition, as in "0 to 1; idealized sky" for Rsky.
  return out + (ValueKind::whole == kind && allowed.hi != kInf ? ": " : "; ") + meaning;
}

std::optional<std::string> Parameter::problem(double v) const {
  if (allowed.allows(v)) return std::nullopt;
  return std::string(name) + " must be " + allowed.text(kind == ValueKind::whole);
}

std::optional<std::string> Parameter::problem_in(const RunState& s) const {
  // Not meaningful for a text row, whose value() is 0; run_state_problem passes over those. For a
  // number the message leads with what is stored: "Rtop = 1.5: Rtop must be 0 to 1".
  auto why = problem(value(s));
  if (why) why = std::string(name) + " = " + value_text(s) + ": " + *why;
  return why;
}

std::string Parameter::value_text(const RunState& s) const {
  auto& state = const_cast<RunState&>(s);  // read only, as in value()
  // Inside the member functions `real`, `whole` and `count` are the row's accessors; they hide the
  // builder functions of the same names above.
  if (kind == ValueKind::real) return free_real(real(state));
  if (kind == ValueKind::whole) return free_int(whole_value(state));
  return "";
}

std::int64_t Parameter::whole_value(const RunState& s) const {
  auto& state = const_cast<RunState&>(s);  // read only, as in value()
  // Needs a row of kind whole: on a real or text row both accessors are null.
  return whole != nullptr ? whole(state) : count(state);
}

// Stores and nothing more: neither the allowed values nor the side effect is consulted here. The
// caller must know that v fits in 32 bits when the row has a 32-bit field, since the cast would
// change a larger number.
void Parameter::set_whole(RunState& s, std::int64_t v) const {
  if (whole != nullptr) {
    whole(s) = static_cast<std::int32_t>(v);
  } else {
    count(s) = v;
  }
}

double Parameter::value(const RunState& s) const {
  // The accessors hand out references for storing; reading does not change s.
  auto& state = const_cast<RunState&>(s);
  if (kind == ValueKind::real) return real(state);
  // A double holds whole numbers exactly up to 2^53, so a larger ray count may be rounded here;
  // whole_value gives it unrounded.
  if (kind == ValueKind::whole) return static_cast<double>(whole_value(state));
  return 0.0;
}

const std::vector<Parameter>& run_parameters() {
  // Which phase functions use their inputs, as the phase-law table says.
  static const std::string kGUsedBy = phase_codes_using("g");
  // Rows keep the pointer from c_str(), so these strings are static, are built before the table
  // and must not change afterwards.
  static const std::string kNUsedBy =
      "where the phase function is defined; " + phase_codes_using("n");
  static const std::string kMuUsedBy =
      "where the phase function is defined; " + phase_codes_using("mu");
  // Built once, on the first call. The order is that of the manual's page and of the checks in
  // run_state_problem. The lambdas capture nothing, so that they convert to function pointers, and
  // name `float&` or an integer reference as return type, without which they would hand out a
  // copy. A new row also needs a sentence in kDescriptions, or the manual page cannot be written.
  static const std::vector<Parameter> table = {
      text("rootname", "a plain file name, 32 characters", set_rootname),
      text("title", "text, 80 characters", set_title),
      real("ztop", "m", {}, "depth of the reef top; the reef fills x < 0 below it",
           [](RunState& s) -> float& { return s.ccoral.ztop; }),
      real("z2deep", "m", {}, "the kill depth; deeper than ztop",
           [](RunState& s) -> float& { return s.ccoral.z2deep; }),
      real("Rtop", "", {0, 1}, "", [](RunState& s) -> float& { return s.ccoral.Rtop; }),
      real("Rwall", "", {0, 1}, "", [](RunState& s) -> float& { return s.ccoral.Rwall; }),
      real("xD", "m", {}, "not inside the reef (x < 0 below ztop)",
           [](RunState& s) -> float& { return s.crdetect.xD; }),
      real("yD", "m", {}, "", [](RunState& s) -> float& { return s.crdetect.yD; }),
      real("zD", "m", {},
           "depth: the sea surface (0) or deeper, less deep than z2deep; not inside the reef "
           "(x < 0 below ztop)",
           [](RunState& s) -> float& { return s.crdetect.zD; }),
      real("thetaD", "deg", {0, 180}, "", [](RunState& s) -> float& { return s.crdetect.thetaD; })
          .asked("zenith angle"),
      real("phiD", "deg", {0, 360}, "", [](RunState& s) -> float& { return s.crdetect.phiD; })
          .asked("azimuthal angle"),
      whole(
          "isensor", "", {Isensor::kFirst, Isensor::kLast},
          "1 radiance, 2 TSRB radiance, 3 plane irradiance, 4 hemispherical scalar "
          "irradiance, 5 scalar irradiance",
          [](RunState& s) -> std::int32_t& { return s.crdetect.isensor; }, detector_type)
          .asked("sensor type"),
      real(
          "FOVhalf", "deg", {0, 90}, "detector type 1 only; the other types fix it",
          [](RunState& s) -> float& { return s.crdetect.FOVhalf; }, radiance_sensor)
          .asked("FOV half-angle"),
      real("a", "1/m", {0, kInf}, "a and b not both 0",
           [](RunState& s) -> float& { return s.criop.a; }),
      real("b", "1/m", {0, kInf}, "a and b not both 0",
           [](RunState& s) -> float& { return s.criop.b; }),
      whole("iphase", "", {Iphase::kFirst, Iphase::kLast}, phase_codes_text().c_str(),
            [](RunState& s) -> std::int32_t& { return s.citype.iphase; }),
      real(
          "g", "", {-1, 1, true, true}, kGUsedBy.c_str(),
          [](RunState& s) -> float& { return s.criop.g; }, uses_g),
      real(
          "n", "", {}, kNUsedBy.c_str(), [](RunState& s) -> float& { return s.criop.n; }, uses_n),
      real(
          "mu", "", {}, kMuUsedBy.c_str(), [](RunState& s) -> float& { return s.criop.mu; },
          uses_mu),
      real("windspeed", "m/s", {0, kInf}, "",
           [](RunState& s) -> float& { return s.crsurf.windspeed; })
          .asked("windspeed"),
      real("winddir", "deg", {0, 360}, "the azimuth the wind blows toward, as phisun's",
           [](RunState& s) -> float& { return s.crsurf.winddir; })
          .asked("wind direction"),
      whole("iskymodel", "", {Iskymodel::kFirst, Iskymodel::kLast},
            "1 idealized, 2 or 3 semi-empirical (3: the Sun from date, time and place)",
            [](RunState& s) -> std::int32_t& { return s.cisurf.iskymodel; }),
      real(
          "cloudcover", "%", {0, 100}, "semi-empirical sky",
          [](RunState& s) -> float& { return s.crsurf.cloudcover; }, semi_empirical_sky)
          .asked("cloud cover"),
      real(
          "wavenm", "nm", {kWavenmMin, kWavenmMax}, "semi-empirical sky: the clear-sky table",
          [](RunState& s) -> float& { return s.crsurf.wavenm; }, semi_empirical_sky)
          .asked("wavelength"),
      real(
          "Edtotl", "W/(m^2 nm)", {0, kMaxEdtotl, true}, "idealized sky",
          [](RunState& s) -> float& { return s.crsurf.Edtotl; }, idealized_sky)
          .asked("irradiance"),
      real(
          "Rsky", "", {0, 1}, "idealized sky", [](RunState& s) -> float& { return s.crsurf.Rsky; },
          idealized_sky)
          .asked("irradiance ratio"),
      real(
          "Ccos", "", {0, 1.25, false, false, true}, "0 uniform sky, 1.25 heavy overcast",
          [](RunState& s) -> float& { return s.crsurf.Ccos; }, idealized_sky, true),
      whole(
          "jday", "day", {1, 366}, "", [](RunState& s) -> std::int32_t& { return s.cisurf.jday; },
          nullptr, true),
      real(
          "latitude", "deg", {-90, 90}, "", [](RunState& s) -> float& { return s.crsurf.latitude; },
          semi_empirical_sky, true),
      real(
          "longitude", "deg", {-180, 180}, "",
          [](RunState& s) -> float& { return s.crsurf.longitude; }, semi_empirical_sky, true),
      real(
          "gmt", "h", {0, 24}, "", [](RunState& s) -> float& { return s.crsurf.gmt; },
          semi_empirical_sky, true),
      count("nRays", {1, kInf}, [](RunState& s) -> std::int64_t& { return s.citype.nRays; })
          .asked("number of rays"),
      whole("iseed", "", {}, "", [](RunState& s) -> std::int32_t& { return s.citype.iseed; }),
      real("epsRaywt", "", {0, kInf}, "rays lighter than this are dropped",
           [](RunState& s) -> float& { return s.crtemp.epsRaywt; })
          .asked("minimum ray weight"),
  };
  return table;
}

const Parameter& run_parameter(std::string_view name) {
  // The reference returned points into the static table, so it can be kept.
  for (const Parameter& p : run_parameters()) {
    if (name == p.name) return p;
  }
  throw std::logic_error("no run parameter named " + std::string(name));
}

bool allows(std::string_view name, double v) {
  return run_parameter(name).allowed.allows(v);
}

std::optional<float> fixed_half_angle(std::int32_t isensor) {
  const DetectorType* type = detector_type(isensor);
  // An empty result has two meanings: the code is unknown, or its type takes the user's
  // half-angle.
  return type != nullptr ? type->fixed_half_angle : std::nullopt;
}

void apply_detector_type(Crdetect& d) {
  // An unknown code is taken as the scalar sensor, as its quantity is.
  const DetectorType* type = detector_type(d.isensor);
  // The code itself stays as it was, so the range check on isensor still reports it.
  if (type == nullptr) type = detector_type(Isensor::kScalar);
  d.quantity = type->quantity;
  // Each type other than the radiance sensor must have a fixed half-angle in the detector table,
  // as it is read here without a test. The radiance sensor keeps the FOVhalf already stored.
  if (d.isensor != Isensor::kRadiance) d.FOVhalf = *type->fixed_half_angle;
}

// Overwrites whatever date, place and time the state held, so values the user asks for have to be
// applied after this call. East is positive: -20 is 20 degrees west. The sky model, wavelength and
// cloud cover are left alone.
void preset_semi_empirical_sky(RunState& s) {
  s.cisurf.jday = 183;
  s.crsurf.latitude = 60.0F;
  s.crsurf.longitude = -20.0F;
  s.crsurf.gmt = 12.0F;
}

std::optional<std::string> water_problem(float a, float b) {
  const std::string values = " (a = " + free_real(a) + ", b = " + free_real(b) + " 1/m)";
  if (!(allows("a", a) && allows("b", b))) return "a and b must be nonnegative" + values;
  // Two finite values can still overflow when added as floats: 3e38 + 3e38 passes the test above
  // and is infinite here.
  if (!std::isfinite(a + b)) {
    return "a + b must be a finite attenuation coefficient c" + values;
  }
  // Neither value is negative at this point, so the sum fails to be positive when both are 0. One
  // of them may be 0 alone.
  if (!(a + b > 0.0F)) {
    return "a and b cannot both be 0: water that neither absorbs nor scatters gives rays no "
           "free path" +
           values;
  }
  return std::nullopt;
}

std::optional<std::string> reef_problem(const RunState& s) {
  // The reflectances come before the depths, and the first fault ends the search, so a caller sees
  // one message at a time.
  for (const char* name : {"Rtop", "Rwall"}) {
    if (auto why = run_parameter(name).problem_in(s)) return *why + " (a reflectance)";
  }
  return kill_depth_problem(s);
}

std::optional<std::string> location_problem(const RunState& s) {
  const Crdetect& d = s.crdetect;
  const Ccoral& r = s.ccoral;
  // The reef fills x < 0 below the reef top; its surfaces x = 0 and z = ztop
  // are still water.
  if (d.xD < 0.0F && d.zD > r.ztop) {
    // Both comparisons are strict: with ztop = 10, a detector at xD = -1 is accepted at zD = 10
    // and refused at 10.5. This test comes first, so a point inside the reef and also below the
    // kill depth is reported as inside the reef.
    return "the detector at (" + free_real(d.xD) + ", " + free_real(d.yD) + ", " + free_real(d.zD) +
           ") is inside the reef (x < 0 below the reef top at " + free_real(r.ztop) +
           " m); place it at xD >= 0 or zD <= ztop";
  }
  if (d.zD < 0.0F) {
    return "the detector at zD = " + free_real(d.zD) +
           " m is above the sea surface (z is depth, 0 at the surface); choose zD >= 0";
  }
  // The kill depth itself is refused: with z2deep = 50, a detector at 50 fails and one at 49.9
  // passes.
  if (d.zD >= r.z2deep) {
    return "the detector at zD = " + free_real(d.zD) +
           " m is at or below the kill depth z2deep = " + free_real(r.z2deep) +
           " m, where rays are killed; choose zD above z2deep";
  }
  return std::nullopt;
}

const std::vector<ParameterRule>& parameter_rules() {
  // Beside each function stand the parameters it involves; keep that list in step with what the
  // function reads. iphase is there because it decides whether n and mu matter, and yD because the
  // message quotes it, though it never decides the outcome.
  static const std::vector<ParameterRule> rules = {
      {{"ztop", "z2deep"}, kill_depth_problem},
      {{"xD", "yD", "zD", "ztop", "z2deep"}, location_problem},
      {{"isensor", "FOVhalf"}, half_angle_problem},
      {{"a", "b"}, water_rule},
      {{"iphase", "n", "mu"}, phase_rule},
  };
  return rules;
}

std::optional<std::string> run_state_problem(const RunState& s) {
  for (const Parameter& p : run_parameters()) {
    // Late parameters are left out since they are preset when the defaults are accepted, so what
    // the file held for them does not count.
    if (p.kind == ValueKind::text || p.late) continue;
    // FOVhalf is passed over here for the types that fix it; half_angle_problem then compares it
    // with the fixed value.
    if (p.used != nullptr && !p.used(s)) continue;
    if (auto why = p.problem_in(s)) {
      return *why + "; correct the defaults file, or set " + p.name;
    }
  }
  // The rules come after the single values, so the depths, positions and coefficients they compare
  // are known to be finite by then.
  for (const ParameterRule& rule : parameter_rules()) {
    if (auto why = rule.problem(s)) return why;
  }
  return std::nullopt;
}

}  // namespace korva
