// The set-up dialogue: reads the defaults file, lets the user confirm or
// change every group of run parameters, and may rewrite the defaults file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "run/state.hpp"
#include "setup/console.hpp"

namespace korva {

// The whole dialogue. `defaults_name` is the defaults file offered first.
// Returns the defaults file used.
std::filesystem::path runinput(RunState& s, Console& con, const std::string& defaults_name);

// The sea-surface and sky part of the dialogue.
void airh2obc(RunState& s, Console& con);

}  // namespace korva
