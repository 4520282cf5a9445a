// The phase functions: everything the set-up, the parameter rules, the
// results and the printout know of each, in one table that they walk (the
// tracer's side of each law, its draws and density, is optics/vertex_laws.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "run/state.hpp"

namespace korva {

struct PhaseLaw {
  std::int32_t iphase = 0;
  bool traced = true;          // false: read from the defaults file, but not traceable
  std::string_view code_text;  // the iphase parameter's text for the code ("2 Henyey-Greenstein")
  // The inputs the law uses, which the run needs only with it ("" ends).
  std::array<std::string_view, 2> parameters;
  std::string_view dialogue;  // the dialogue's line for the default law ("": none)
  std::string_view menu;      // the dialogue's menu line
  // The run's description (phasename), and the lines the printout's two
  // summaries add after it ("": none).
  std::string (*name)(const Criop& w) = nullptr;
  std::string (*summary_line)(const Criop& w) = nullptr;
  std::string (*inputs_line)(const Criop& w) = nullptr;
};

// The laws in code order; nullptr for an unknown code.
std::span<const PhaseLaw> phase_laws();
const PhaseLaw* phase_law(std::int32_t iphase);

// Whether the law iphase uses the input `parameter` (g, n, mu, phase_text).
bool phase_law_uses(std::int32_t iphase, std::string_view parameter);
// The same for the run's law.
inline bool phase_input_used(const RunState& s, std::string_view parameter) {
  return phase_law_uses(s.citype.iphase, parameter);
}

// "0 none, 1 isotropic, ...": the traced laws' codes.
const std::string& phase_codes_text();
// "iphase 2": the codes of the laws that use the input `parameter`.
std::string phase_codes_using(std::string_view parameter);

}  // namespace korva
