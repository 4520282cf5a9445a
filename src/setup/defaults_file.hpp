// Reading the defaults file: the run parameters every set-up starts from.
#pragma once

#include <array>
#include <istream>
#include <string>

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
};

// Reads the whole file into the run state, deciding the conditional items on
// the values just read. Sky-grid counts and boundaries that the run could not
// use are rejected here, naming the line.
DefaultsKept read_defaults(FreeFormReader& in, RunState& s);

}  // namespace korva
