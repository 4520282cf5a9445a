// The known name a mistyped one was most likely meant to be, for messages
// that suggest it ("did you mean zD?").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

// The edits that turn a into b, case aside: characters added, dropped or
// changed, and two neighbours swapped, each one edit.
std::size_t name_distance(std::string_view a, std::string_view b);

// The name of `known` nearest to `given`, when one is near enough to be what
// was meant: one that differs in case alone, else the fewest edits, at most
// one for a name of three to five characters and two for a longer one (a name
// of one or two characters is too short to guess from). The first in
// `known`'s order of those equally near.
std::optional<std::string> nearest_name(std::string_view given,
                                        const std::vector<std::string>& known);

// " (did you mean NAME?)" with nearest_name's answer, or "" when it has none:
// what a message about an unknown name puts after the name.
std::string did_you_mean(std::string_view given, const std::vector<std::string>& known);

}  // namespace korva
