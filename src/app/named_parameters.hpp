// Run parameters given by name with typed values, as the Python module takes
// them: each becomes the text --set would be given and is applied as a batch
// run applies --set, so both check them by the same rules.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "run/state.hpp"
#include "setup/measures.hpp"
#include "setup/settings.hpp"

namespace korva {

struct NamedValue {
  std::string name;
  std::variant<std::string, double> value;  // text (whole numbers as decimal text), or a real
};

// The --set form of a value: text as it is, a real as the shortest decimal
// that reads back as it. InputError naming the parameter for text holding a
// NUL character, which no file or console line can carry.
Setting named_setting(const NamedValue& v);

// The rest of the set-up of `korva --batch` once the defaults are read: the
// measure's parameters, the settings, then every default accepted. A measure
// leads the title with its quantity in place of noting the parameters it set;
// a setting of one of those is refused.
void apply_named(RunState& s, const std::vector<Setting>& settings,
                 const std::optional<Measure>& measure = std::nullopt);

}  // namespace korva
