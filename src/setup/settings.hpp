// Run parameters set by name on the command line (--set NAME=VALUE), checked
// as the set-up dialogue checks a typed value and with its side effects.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/state.hpp"

namespace korva {

struct Setting {
  std::string name;
  std::string value;
  bool operator==(const Setting&) const = default;
};

// "NAME=VALUE"; InputError when there is no '='.
Setting parse_setting(const std::string& text);

// The names that can be set, in the order they are listed to the user.
std::vector<std::string> settable_names();

// A settable parameter as it is listed: its name, its unit ("" for none) and
// what its checks allow.
struct ParameterInfo {
  std::string name;
  std::string unit;
  std::string range;
};
std::vector<ParameterInfo> settable_parameters();

// Applies the settings to a run state read from the defaults file, before the
// accepted-defaults step; InputError naming the setting and what is allowed
// for an unknown name or a bad value.
void apply_settings(RunState& s, const std::vector<Setting>& settings);

// Applies what the accepted-defaults step would otherwise preset (the date,
// place and time of the semi-empirical sky and the background sky type), so
// that settings of those win.
void apply_late_settings(RunState& s, const std::vector<Setting>& settings);

// The values of the named parameters as they stand (in the order of
// `settings`), to tell later which settings changed the run.
std::vector<std::string> values_before(const RunState& s, const std::vector<Setting>& settings);

// A title that no longer describes the run says so: "<title> (modified: zD,
// a)" names the parameters whose values the settings changed from `before`.
// The ray count and seed change the sample, not the scene, and are left out;
// a title set by name is kept as given. The title is cut, between
// characters, to keep the note within its 80 characters. A `lead` (the
// quantity a measure names) goes before the title, "<lead>: <title>", and is
// kept whole as the note is.
void mark_modified_title(RunState& s, const std::vector<Setting>& settings,
                         const std::vector<std::string>& before, std::string_view lead = {});

}  // namespace korva
