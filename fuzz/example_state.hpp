// The shipped example's defaults as a run state, read once: the starting
// point the harnesses apply their fuzzed settings to.
#pragma once

#include <fstream>

#include "numerics/freeform.hpp"
#include "run/state.hpp"
#include "setup/defaults_file.hpp"

namespace korva::fuzz {

inline const RunState& example() {
  static const RunState s = [] {
    RunState r;
    store_builtins(r);
    std::ifstream in(KORVA_SOURCE_DIR "/examples/wall/defaults_wall.txt");
    FreeFormReader reader(in, "defaults_wall.txt");
    read_defaults(reader, r);
    return r;
  }();
  return s;
}

}  // namespace korva::fuzz
