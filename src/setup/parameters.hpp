// The run parameters: for each its name, unit, the values it may take and
// what storing it changes besides. The set-up dialogue, the defaults accepted
// as they stand, --set, the results file and the Python module take their
// ranges, messages and side effects from here, so a limit is written once.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/state.hpp"

namespace korva {

// The numbers a parameter may take: lo to hi, either end open or unbounded,
// or (ends_only) just the two ends.
struct Allowed {
  static constexpr double kNone = std::numeric_limits<double>::infinity();
  double lo = -kNone;
  double hi = kNone;
  bool lo_open = false;
  bool hi_open = false;
  bool ends_only = false;

  bool allows(double v) const;  // never an infinity or NaN
  // In words: "0 to 180", "0 or more", "above 0", "0 or 1.25", "any", ...
  std::string text(bool whole) const;
};

enum class ValueKind { real, whole, text };

struct Parameter {
  const char* name;
  const char* unit;  // "" for numbers without one and for texts
  ValueKind kind;
  Allowed allowed;      // numbers only
  const char* meaning;  // what the codes or the conditions mean ("" for none)
  // Preset when the defaults are accepted (the semi-empirical sky's date,
  // place and time, the background sky type), so set only afterwards.
  bool late;
  // Whether the run uses the value, so that it must be allowed; nullptr when
  // always. A value the run ignores (g without Henyey-Greenstein) may be
  // anything.
  bool (*used)(const RunState&);
  // Where the value lives: one of these, by kind.
  float& (*real)(RunState&);
  std::int32_t& (*whole)(RunState&);
  std::int64_t& (*count)(RunState&);  // a whole number held in 64 bits (nRays)
  // Stores a text, or says what is wrong with it.
  std::optional<std::string> (*set_text)(RunState&, const std::string&);
  // What storing a number changes besides (nullptr for nothing).
  void (*side_effect)(RunState&);
  // What the set-up dialogue calls it in its questions and refusals ("zenith
  // angle", "cloud cover"); "" when the dialogue asks it as part of a group.
  const char* asked_as;

  // The same parameter, called `words` by the dialogue.
  Parameter asked(const char* words) const {
    Parameter p = *this;
    p.asked_as = words;
    return p;
  }

  // A whole number's value, and storing one (either width).
  std::int64_t whole_value(const RunState& s) const;
  void set_whole(RunState& s, std::int64_t v) const;
  // Whether the value is held in 32 bits.
  bool narrow() const { return whole != nullptr; }

  // The range as listed: the allowed values, then their meaning.
  std::string range() const;
  // The allowed values alone, as the dialogue shows them: "0 to 180".
  std::string limits() const;
  // "thetaD must be 0 to 180" when v is not allowed, else nothing.
  std::optional<std::string> problem(double v) const;
  // The value held by the run state, as a number.
  double value(const RunState& s) const;
  // That value as the user would write it.
  std::string value_text(const RunState& s) const;
  // "thetaD = 200: thetaD must be 0 to 180" when the run state's value is not
  // allowed, else nothing.
  std::optional<std::string> problem_in(const RunState& s) const;
};

// Every settable parameter, in the order they are listed to the user.
const std::vector<Parameter>& run_parameters();

// The parameter of that name (std::logic_error for a name not in the table:
// the callers name parameters in code).
const Parameter& run_parameter(std::string_view name);

// Whether the parameter of that name allows v.
bool allows(std::string_view name, double v);

// What the detector type fixes: the quantity named in the output and, for
// every type but the radiance sensor (whose half-angle is asked), the
// half-angle of the field of view.
void apply_detector_type(Crdetect& d);

// The half-angle [deg] that detector type `isensor` fixes; nothing for the
// radiance sensor, whose half-angle is chosen.
std::optional<float> fixed_half_angle(std::int32_t isensor);

// The wall-clock limit of tracing every run is given after set-up [h].
inline constexpr float kMaxHours = 10.0F;

// What choosing the semi-empirical sky presets: its date, place and time.
void preset_semi_empirical_sky(RunState& s);

// A rule on parameters taken together (the detector outside the reef, the
// kill depth below the reef top, ...): the names it reads and its check.
struct ParameterRule {
  std::vector<std::string_view> names;
  std::optional<std::string> (*problem)(const RunState&);
};
const std::vector<ParameterRule>& parameter_rules();

// Why the water cannot be traced: a negative coefficient, or no attenuation
// at all (c = 0 gives no free path and omega0 = 0/0). Nothing when it can.
std::optional<std::string> water_problem(float a, float b);

// Why the reef cannot be traced (a reflectance outside 0 to 1, the kill depth
// not below the reef top), or nothing.
std::optional<std::string> reef_problem(const RunState& s);

// Why the detector cannot be there (inside the reef, above the sea surface,
// at or below the kill depth), or nothing.
std::optional<std::string> location_problem(const RunState& s);

// The first value the run uses that no entry would accept, then the first
// broken rule, as one line naming the parameter and its value; nothing when
// the run can use every value. Parameters preset on acceptance are skipped.
std::optional<std::string> run_state_problem(const RunState& s);

}  // namespace korva
