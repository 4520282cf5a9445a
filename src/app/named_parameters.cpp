/*
 * Turns typed parameter values into the text of settings, then applies a measure and the settings
 * to the run state around the accepting of defaults.
 */
#include "app/named_parameters.hpp"

#include <charconv>

#include "platform/errors.hpp"
#include "setup/accepted_defaults.hpp"

namespace korva {

Setting named_setting(const NamedValue& v) {
  if (const auto* text = std::get_if<std::string>(&v.value)) {
    if (text->find('\0') != std::string::npos) {
      throw InputError("--set " + v.name + "=...: the value holds a NUL character");
    }
    return {v.name, *text};
  }
  // The shortest form of a double takes at most 24 characters, so the result needs no check for a
  // full buffer.
  char buffer[64];
  const auto res = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(v.value));
  return {v.name, std::string(buffer, res.ptr)};
}

void apply_named(RunState& s, const std::vector<Setting>& settings,
                 const std::optional<Measure>& measure) {
  // Taken before the state changes, since mark_modified_title needs the earlier values.
  const std::vector<std::string> before = values_before(s, settings);
  std::vector<Setting> all;
  if (measure) {
    check_measure_conflicts(*measure, settings);
    all = measure_settings(*measure);
  }
  all.insert(all.end(), settings.begin(), settings.end());
  apply_settings(s, all);
  accept_defaults(s);
  apply_late_settings(s, all);
  mark_modified_title(s, settings, before, measure ? measure_title(*measure) : std::string());
}

}  // namespace korva
