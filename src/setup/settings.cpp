#include "setup/settings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>

#include "numerics/fixed_format.hpp"
#include "numerics/freeform.hpp"
#include "numerics/nearest_name.hpp"
#include "numerics/utf8.hpp"
#include "platform/errors.hpp"
#include "setup/parameters.hpp"

namespace korva {
namespace {

// The setting as its messages quote it: a line break or other control
// character in it is written out (\n), so that the message stays one line.
std::string shown(const Setting& set) {
  return "--set " + shown_controls(set.name + "=" + set.value);
}

// The value as the free-form reader reads it (a blank value is an error, not
// a wait for the next line). A number setting takes one value: what the reader
// would take as a second value, a repeat or an end of group is an error rather
// than silently dropped.
void require_value(const Setting& set) {
  const std::size_t first = set.value.find_first_not_of(" \t");
  if (first == std::string::npos) {
    throw InputError(shown(set) + ": no value given");
  }
  const std::size_t last = set.value.find_last_not_of(" \t");
  if (set.value.find_first_of(" \t,/*\r\n", first) <= last) {
    throw InputError(shown(set) + ": give one number, without blanks, commas, / or *");
  }
}

float real_value(const Setting& set) {
  require_value(set);
  std::istringstream in(set.value + "\n");
  FreeFormReader reader(in, "--set " + set.name);
  FreeFormReader::Group g(reader);
  float v = std::numeric_limits<float>::quiet_NaN();
  g.get(set.name, v);
  if (std::isnan(v)) throw InputError(shown(set) + ": no value given");
  return v;
}

template <class Int>
Int int_value(const Setting& set) {
  require_value(set);
  // An empty value would leave the field as it was: read from two starting
  // values, a value given comes out the same from both (even the smallest
  // whole number, which one of them is).
  Int v[2] = {std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max()};
  for (Int& value : v) {
    std::istringstream in(set.value + "\n");
    FreeFormReader reader(in, "--set " + set.name);
    FreeFormReader::Group g(reader);
    g.get(set.name, value);
  }
  if (v[0] != v[1]) throw InputError(shown(set) + ": no value given");
  return v[0];
}

const Parameter& find(const Setting& set) {
  for (const Parameter& p : run_parameters()) {
    if (set.name == p.name) return p;
  }
  const std::vector<std::string> known = settable_names();
  std::string names;
  for (const std::string& n : known) names += (names.empty() ? "" : ", ") + n;
  // The nearest name first: a wrong case or a slip of a key is the usual cause.
  throw InputError(shown(set) + ": unknown parameter" + did_you_mean(set.name, known) +
                   "; known: " + names);
}

// Stores the value with its side effects, or says what is wrong with it.
std::optional<std::string> store(const Parameter& p, RunState& s, const Setting& set) {
  switch (p.kind) {
    case ValueKind::text:
      return p.set_text(s, set.value);
    case ValueKind::real: {
      const float v = real_value(set);
      if (auto why = p.problem(v)) return why;
      p.real(s) = v;
      break;
    }
    case ValueKind::whole: {
      const std::int64_t v =
          p.narrow() ? int_value<std::int32_t>(set) : int_value<std::int64_t>(set);
      if (auto why = p.problem(static_cast<double>(v))) return why;
      p.set_whole(s, v);
      break;
    }
  }
  if (p.side_effect != nullptr) p.side_effect(s);
  return std::nullopt;
}

void apply(RunState& s, const std::vector<Setting>& settings, bool late) {
  std::vector<std::string_view> given;
  for (const Setting& set : settings) {
    const Parameter& p = find(set);
    if (p.late != late) continue;
    if (auto problem = store(p, s, set)) {
      throw InputError(shown(set) + ": " + *problem);
    }
    given.emplace_back(p.name);
  }
  if (late) return;
  auto was_given = [&given](std::string_view name) {
    return std::find(given.begin(), given.end(), name) != given.end();
  };
  // A half-angle set for a type that fixes its own would be overwritten or
  // ignored, whichever comes first.
  if (was_given("FOVhalf") && s.crdetect.isensor != Isensor::kRadiance) {
    throw InputError("--set FOVhalf: only detector type 1 takes a half-angle; type " +
                     free_int(s.crdetect.isensor) + " fixes its own");
  }
  // Rules on values of the defaults file alone are for the accepted defaults
  // to report; here those that a setting takes part in.
  for (const ParameterRule& rule : parameter_rules()) {
    if (std::none_of(rule.names.begin(), rule.names.end(), was_given)) continue;
    if (auto problem = rule.problem(s)) throw InputError("--set: " + *problem);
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
  for (const Parameter& p : run_parameters()) out.emplace_back(p.name);
  return out;
}

std::vector<ParameterInfo> settable_parameters() {
  std::vector<ParameterInfo> out;
  for (const Parameter& p : run_parameters()) out.push_back({p.name, p.unit, p.range()});
  return out;
}

void apply_settings(RunState& s, const std::vector<Setting>& settings) {
  apply(s, settings, false);
}

void apply_late_settings(RunState& s, const std::vector<Setting>& settings) {
  apply(s, settings, true);
}

std::vector<std::string> values_before(const RunState& s, const std::vector<Setting>& settings) {
  std::vector<std::string> out;
  for (const Setting& set : settings) out.push_back(find(set).value_text(s));
  return out;
}

void mark_modified_title(RunState& s, const std::vector<Setting>& settings,
                         const std::vector<std::string>& before, std::string_view lead) {
  std::vector<std::string> changed;
  for (std::size_t k = 0; k < settings.size() && k < before.size(); ++k) {
    const Parameter& p = find(settings[k]);
    if (std::string_view(p.name) == "title") return;
    if (p.kind == ValueKind::text || std::string_view(p.name) == "nRays" ||
        std::string_view(p.name) == "iseed") {
      continue;
    }
    if (p.value_text(s) == before[k]) continue;
    if (std::find(changed.begin(), changed.end(), p.name) == changed.end()) {
      changed.emplace_back(p.name);
    }
  }
  if (changed.empty() && lead.empty()) return;
  std::string names;
  for (const std::string& n : changed) names += (names.empty() ? "" : ", ") + n;
  std::string note = changed.empty() ? std::string() : " (modified: " + names + ")";
  constexpr std::size_t kWidth = 80;
  // Too many names for a title: their count says enough, the results list them.
  if (note.size() > kWidth / 2)
    note = " (modified: " + std::to_string(changed.size()) + " parameters)";
  const std::string head = lead.empty() ? std::string() : std::string(lead) + ": ";
  const std::string_view title = s.ctitle.title.trimmed();
  const std::size_t room = kWidth - std::min(kWidth, head.size() + note.size());
  const std::string kept(title.substr(0, utf8_cut(title, room)));
  const std::string rest = kept.substr(0, kept.find_last_not_of(' ') + 1) + note;
  // A blank title leaves the lead alone; a lead too long for the width is cut.
  const std::string marked = rest.empty() ? std::string(lead) : head + rest;
  s.ctitle.title = marked.substr(0, utf8_cut(marked, kWidth));
}

}  // namespace korva
