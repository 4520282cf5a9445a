// UTF-8 at the edges of the program: texts are kept as the bytes the user
// gave, but a cut must not split a character, and the results file, which
// must be valid UTF-8, replaces what is not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korva {

// Length of the well-formed UTF-8 sequence at the start of s (1 to 4), or 0
// when s does not start with one (a stray continuation byte, an overlong
// form, a surrogate, a code point above U+10FFFF, a truncated sequence).
std::size_t utf8_sequence_length(std::string_view s);

// The largest cut point k <= n (and <= s.size()) that does not split a
// well-formed UTF-8 sequence of s. Bytes that are not UTF-8 (Latin-1, say)
// are single characters, cut anywhere.
std::size_t utf8_cut(std::string_view s, std::size_t n);

// s with every byte that is not part of a well-formed sequence replaced by
// U+FFFD; `replaced` (when given) is set when anything was.
std::string utf8_valid(std::string_view s, bool* replaced = nullptr);

// s with its control characters (below 0x20, and 0x7F) written as \n, \r,
// \t or \xHH, so that a message quoting a text stays one readable line.
std::string shown_controls(std::string_view s);

}  // namespace korva
