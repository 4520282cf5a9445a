// Reading the defaults file: the run parameters every set-up starts from.
#pragma once

#include <array>
#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "numerics/freeform.hpp"
#include "run/state.hpp"

namespace korva {

// Values the file carries that no run uses; they are held so that a rewrite
// puts them back in their places. (The kept value of the idealized-sky line is
// held in criop.c until the driver derives c.)
struct DefaultsKept {
  Text<32> phase5_text;                      // text line present only for phase code 5
  float semi_empirical_extra = 0.0F;         // third value of the semi-empirical sky line
  float computed_sun_lead = 0.0F;            // first value of the computed-Sun sky line
  std::array<float, 3> computed_sun_tail{};  // last three values of that line
  // What follows each number group's values on its line (the example's
  // explanations), by group, so that a rewrite keeps it.
  std::map<std::string, std::string> comments;
};

// Why a root name cannot name the run's output files, or nothing: it becomes
// part of the output file names, so it must be a plain name (no folder
// separators, no control characters, more than blanks and dots).
std::optional<std::string> rootname_problem(std::string_view trimmed_name);

// Reads the whole file into the run state, deciding the conditional items on
// the values just read. Sky-grid counts and boundaries that the run could not
// use are rejected here, naming the line.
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
