// The run parameters as the manual lists them: each row of the parameter
// table (name, unit, kind, allowed values, the table's own conditions) with a
// sentence on what the parameter is, so that the manual's reference is
// written from the table and cannot drift from it.
#pragma once

#include <string>
#include <string_view>

namespace korva {

// What the run parameter of that name is, in the manual's words; empty for a
// name that has no description (a parameter added to the table without one).
std::string_view parameter_description(std::string_view name);

// The parameter table as a Markdown page; std::logic_error naming the first
// parameter without a description.
std::string parameter_reference_markdown();

}  // namespace korva
