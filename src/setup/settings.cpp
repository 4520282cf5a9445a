#include "setup/settings.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

#include "numerics/fixed_format.hpp"
#include "numerics/freeform.hpp"
#include "optics/phase_functions.hpp"
#include "platform/errors.hpp"
#include "run/limits.hpp"
#include "setup/defaults_file.hpp"

namespace korva {
namespace {

// One settable parameter: how its value is stored and checked.
struct Param {
  const char* name;
  const char* unit;   // "" for numbers without one and for texts
  const char* range;  // what the checks allow, in words
  bool late;          // applied after the accepted-defaults presets
  // Stores the value (text as typed; numbers through the free-form reader)
  // or returns what is wrong with it.
  std::function<std::string(RunState&, const Setting&)> apply;
};

// The value as the free-form reader reads it (a blank value is an error, not
// a wait for the next line). A number setting takes one value: what the reader
// would take as a second value, a repeat or an end of group is an error rather
// than silently dropped.
void require_value(const Setting& set) {
  const std::size_t first = set.value.find_first_not_of(" \t");
  if (first == std::string::npos) {
    throw InputError("--set " + set.name + "=" + set.value + ": no value given");
  }
  const std::size_t last = set.value.find_last_not_of(" \t");
  if (set.value.find_first_of(" \t,/*\r\n", first) <= last) {
    throw InputError("--set " + set.name + "=" + set.value +
                     ": give one number, without blanks, commas, / or *");
  }
}

float real_value(const Setting& set) {
  require_value(set);
  std::istringstream in(set.value + "\n");
  FreeFormReader reader(in, "--set " + set.name);
  FreeFormReader::Group g(reader);
  float v = std::numeric_limits<float>::quiet_NaN();
  g.get(set.name, v);
  if (std::isnan(v)) throw InputError("--set " + set.name + "=" + set.value + ": no value given");
  return v;
}

std::int32_t int_value(const Setting& set) {
  require_value(set);
  std::istringstream in(set.value + "\n");
  FreeFormReader reader(in, "--set " + set.name);
  FreeFormReader::Group g(reader);
  // An empty value would leave the field as it was: start from a value that
  // shows it.
  std::int32_t v = std::numeric_limits<std::int32_t>::min();
  g.get(set.name, v);
  if (v == std::numeric_limits<std::int32_t>::min()) {
    throw InputError("--set " + set.name + "=" + set.value + ": no value given");
  }
  return v;
}

// A real in [lo, hi] (both ends allowed), stored in `field`.
std::function<std::string(RunState&, const Setting&)> ranged(std::function<float&(RunState&)> field,
                                                             float lo, float hi) {
  return [field, lo, hi](RunState& s, const Setting& set) -> std::string {
    const float v = real_value(set);
    if (!(v >= lo && v <= hi)) return "must be " + free_real(lo) + " to " + free_real(hi);
    field(s) = v;
    return "";
  };
}

std::function<std::string(RunState&, const Setting&)> any_real(
    std::function<float&(RunState&)> field) {
  return [field](RunState& s, const Setting& set) -> std::string {
    field(s) = real_value(set);
    return "";
  };
}

const std::vector<Param>& params() {
  static const std::vector<Param> table = {
      {"rootname", "", "a plain file name, 32 characters", false,
       [](RunState& s, const Setting& set) -> std::string {
         const Text<32> name(set.value);
         if (auto p = rootname_problem(name.trimmed())) return *p;
         s.ctitle.rootname = name;
         return "";
       }},
      {"title", "", "text, 80 characters", false,
       [](RunState& s, const Setting& set) -> std::string {
         s.ctitle.title = set.value;
         return "";
       }},
      {"ztop", "m", "any", false, any_real([](RunState& s) -> float& { return s.ccoral.ztop; })},
      {"z2deep", "m", "any", false,
       any_real([](RunState& s) -> float& { return s.ccoral.z2deep; })},
      {"Rtop", "", "any", false, any_real([](RunState& s) -> float& { return s.ccoral.Rtop; })},
      {"Rwall", "", "any", false, any_real([](RunState& s) -> float& { return s.ccoral.Rwall; })},
      {"xD", "m", "any; not inside the reef (x < 0 below ztop)", false,
       any_real([](RunState& s) -> float& { return s.crdetect.xD; })},
      {"yD", "m", "any", false, any_real([](RunState& s) -> float& { return s.crdetect.yD; })},
      {"zD", "m", "any; not inside the reef (x < 0 below ztop)", false,
       any_real([](RunState& s) -> float& { return s.crdetect.zD; })},
      {"thetaD", "deg", "0 to 180", false,
       ranged([](RunState& s) -> float& { return s.crdetect.thetaD; }, 0, 180)},
      {"phiD", "deg", "0 to 360", false,
       ranged([](RunState& s) -> float& { return s.crdetect.phiD; }, 0, 360)},
      {"isensor", "",
       "1 to 5: 1 radiance, 2 TSRB radiance, 3 plane irradiance, 4 hemispherical scalar "
       "irradiance, 5 scalar irradiance",
       false,
       [](RunState& s, const Setting& set) -> std::string {
         const std::int32_t v = int_value(set);
         if (v < 1 || v > 5) return "must be 1 to 5";
         Crdetect& d = s.crdetect;
         d.isensor = v;
         // The type fixes the quantity and, but for type 1, the half-angle.
         const char* quantity[] = {"radiance", "radiance", "plane irradiance",
                                   "hemispherical scalar irradiance", "scalar irradiance"};
         const float half[] = {d.FOVhalf, 9.0F, 90.0F, 90.0F, 180.0F};
         d.quantity = quantity[v - 1];
         d.FOVhalf = half[v - 1];
         return "";
       }},
      {"FOVhalf", "deg", "0 to 90; detector type 1 only", false,
       ranged([](RunState& s) -> float& { return s.crdetect.FOVhalf; }, 0, 90)},
      {"a", "1/m", "0 or more; a and b not both 0", false,
       ranged([](RunState& s) -> float& { return s.criop.a; }, 0, 3.0e38F)},
      {"b", "1/m", "0 or more; a and b not both 0", false,
       ranged([](RunState& s) -> float& { return s.criop.b; }, 0, 3.0e38F)},
      {"iphase", "",
       "0 to 4: 0 none, 1 isotropic, 2 Henyey-Greenstein, 3 Petzold, 4 Fournier-Forand", false,
       [](RunState& s, const Setting& set) -> std::string {
         const std::int32_t v = int_value(set);
         if (v < 0 || v > 4) return "must be 0 to 4";
         s.citype.iphase = v;
         return "";
       }},
      {"g", "", "any; iphase 2", false, any_real([](RunState& s) -> float& { return s.criop.g; })},
      {"n", "", "where the phase function is defined; iphase 4", false,
       any_real([](RunState& s) -> float& { return s.criop.n; })},
      {"mu", "", "where the phase function is defined; iphase 4", false,
       any_real([](RunState& s) -> float& { return s.criop.mu; })},
      {"windspeed", "m/s", "0 or more", false,
       ranged([](RunState& s) -> float& { return s.crsurf.windspeed; }, 0, 3.0e38F)},
      {"iskymodel", "", "1 idealized, 2 or 3 semi-empirical (3: the Sun from date, time and place)",
       false,
       [](RunState& s, const Setting& set) -> std::string {
         const std::int32_t v = int_value(set);
         if (v < 1 || v > 3) return "must be 1 (idealized), 2 or 3 (semi-empirical)";
         s.cisurf.iskymodel = v;
         return "";
       }},
      {"cloudcover", "%", "0 to 100", false,
       ranged([](RunState& s) -> float& { return s.crsurf.cloudcover; }, 0, 100)},
      {"wavenm", "nm", "350 to 800", false,
       [](RunState& s, const Setting& set) -> std::string {
         const float v = real_value(set);
         if (auto p = wavelength_problem(v))
           throw InputError("--set " + set.name + "=" + set.value + ": " + *p);
         s.crsurf.wavenm = v;
         return "";
       }},
      {"Edtotl", "W/(m^2 nm)", "above 0", false,
       [](RunState& s, const Setting& set) -> std::string {
         const float v = real_value(set);
         if (!(v > 0.0F)) return "must be above 0";
         s.crsurf.Edtotl = v;
         return "";
       }},
      {"Rsky", "", "0 to 1", false,
       ranged([](RunState& s) -> float& { return s.crsurf.Rsky; }, 0, 1)},
      {"Ccos", "", "0 (uniform sky) or 1.25 (heavy overcast)", true,
       [](RunState& s, const Setting& set) -> std::string {
         const float v = real_value(set);
         if (v != 0.0F && v != 1.25F) return "must be 0 (uniform sky) or 1.25 (heavy overcast)";
         s.crsurf.Ccos = v;
         return "";
       }},
      {"jday", "day", "1 to 366", true,
       [](RunState& s, const Setting& set) -> std::string {
         const std::int32_t v = int_value(set);
         if (v < 1 || v > 366) return "must be 1 to 366";
         s.cisurf.jday = v;
         return "";
       }},
      {"latitude", "deg", "-90 to 90", true,
       ranged([](RunState& s) -> float& { return s.crsurf.latitude; }, -90, 90)},
      {"longitude", "deg", "-180 to 180", true,
       ranged([](RunState& s) -> float& { return s.crsurf.longitude; }, -180, 180)},
      {"gmt", "h", "0 to 24", true,
       ranged([](RunState& s) -> float& { return s.crsurf.gmt; }, 0, 24)},
      {"nRays", "", "at least 1", false,
       [](RunState& s, const Setting& set) -> std::string {
         const std::int32_t v = int_value(set);
         if (v < 1) return "must be at least 1";
         s.citype.nRays = v;
         return "";
       }},
      {"iseed", "", "any whole number", false,
       [](RunState& s, const Setting& set) -> std::string {
         s.citype.iseed = int_value(set);
         return "";
       }},
      {"epsRaywt", "", "any", false,
       any_real([](RunState& s) -> float& { return s.crtemp.epsRaywt; })},
  };
  return table;
}

const Param& find(const Setting& set) {
  for (const Param& p : params()) {
    if (set.name == p.name) return p;
  }
  std::string names;
  for (const std::string& n : settable_names()) names += (names.empty() ? "" : ", ") + n;
  throw InputError("--set " + set.name + "=" + set.value + ": unknown parameter; known: " + names);
}

void apply(RunState& s, const std::vector<Setting>& settings, bool late) {
  bool fov = false;
  bool ff = false;
  bool location = false;
  for (const Setting& set : settings) {
    const Param& p = find(set);
    if (p.late != late) continue;
    const std::string problem = p.apply(s, set);
    if (!problem.empty()) {
      throw InputError("--set " + set.name + "=" + set.value + ": " + set.name + " " + problem);
    }
    fov = fov || set.name == "FOVhalf";
    ff = ff || set.name == "n" || set.name == "mu";
    location = location || set.name == "xD" || set.name == "zD" || set.name == "ztop";
  }
  if (late) return;
  if (fov && s.crdetect.isensor != 1) {
    throw InputError("--set FOVhalf: only detector type 1 takes a half-angle; type " +
                     free_int(s.crdetect.isensor) + " fixes its own");
  }
  if (ff) {
    if (auto p = fournier_forand_problem(s.criop.n, s.criop.mu))
      throw InputError("--set n, mu: " + *p);
  }
  if (location && s.crdetect.xD < 0.0F && s.crdetect.zD > s.ccoral.ztop) {
    throw InputError("--set: the detector at (" + free_real(s.crdetect.xD) + ", " +
                     free_real(s.crdetect.yD) + ", " + free_real(s.crdetect.zD) +
                     ") is inside the reef (x < 0 below the reef top at " +
                     free_real(s.ccoral.ztop) + " m)");
  }
}

}  // namespace

Setting parse_setting(const std::string& text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) {
    throw InputError("--set " + text + ": write NAME=VALUE, for example --set nRays=1000000");
  }
  return {text.substr(0, eq), text.substr(eq + 1)};
}

std::vector<std::string> settable_names() {
  std::vector<std::string> out;
  for (const Param& p : params()) out.emplace_back(p.name);
  return out;
}

std::vector<ParameterInfo> settable_parameters() {
  std::vector<ParameterInfo> out;
  for (const Param& p : params()) out.push_back({p.name, p.unit, p.range});
  return out;
}

void apply_settings(RunState& s, const std::vector<Setting>& settings) {
  apply(s, settings, false);
}

void apply_late_settings(RunState& s, const std::vector<Setting>& settings) {
  apply(s, settings, true);
}

}  // namespace korva
