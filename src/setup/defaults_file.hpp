// Reading the defaults file: the run parameters every set-up starts from.
#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "numerics/freeform.hpp"
#include "run/state.hpp"
#include "setup/defaults_layout.hpp"

namespace korva {

// Why a root name cannot name the run's output files, or nothing: it becomes
// part of the output file names, so it must be a plain name (no folder
// separators, no control characters, more than blanks and dots).
std::optional<std::string> rootname_problem(std::string_view trimmed_name);

// Why a text of the run cannot stand on its line of the files it is written
// into (the results' # lines, the printout, the defaults file), or nothing: a
// line break would start a line of its own, another control character
// (below 0x20, or 0x7F) garbles it. A tab is text, as in every fixed-width
// field. `what` names the text in the message ("the title").
std::optional<std::string> one_line_problem(std::string_view text, std::string_view what);

// Reads the whole file into the run state, line by line as defaults_layout()
// gives them, deciding the conditional lines on the values just read. Sky-grid counts and
// boundaries that the run could not use are rejected here, naming the line.
DefaultsKept read_defaults(FreeFormReader& in, RunState& s);

// Opens the defaults file at `path` and reads it (FileError naming it when it
// cannot be opened).
DefaultsKept read_defaults_file(const std::filesystem::path& path, RunState& s);

// Writes the current values (in dialogue units) in the file's layout, with
// the kept values in their places.
void write_defaults(std::ostream& out, const RunState& s, const DefaultsKept& kept);

// Replaces the file at `path` by write_defaults(): a temporary file beside it
// is renamed over it, so an interrupted rewrite leaves the old file whole.
void rewrite_defaults(const std::filesystem::path& path, const RunState& s,
                      const DefaultsKept& kept);

}  // namespace korva
