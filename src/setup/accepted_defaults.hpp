// The run parameters as the set-up dialogue leaves them when every default
// of the defaults file is accepted.
#pragma once

#include <string>

#include "run/state.hpp"

namespace korva {

// The description of the run's phase function (with its g for
// Henyey-Greenstein).
std::string phase_name(const RunState& s);

// What accepting every default does: the checks of every value the run uses
// (InputError naming the first the run could not use), the derived
// phase-function text, the sky presets (the semi-empirical sky's date, place
// and time; the idealized sky's uniform background), the Sun angles reset to
// 0 and the run-time limit of 10 hours.
void accept_defaults(RunState& s);

}  // namespace korva
