// The tabulated samplers a run needs, built on first use and kept for the
// run: the Petzold and Fournier-Forand scattering-angle tables and the TSRB
// launch-angle fit.
#pragma once

#include <optional>
#include <ostream>

#include "numerics/xerror.hpp"
#include "optics/phase_functions.hpp"
#include "optics/tsrb.hpp"
#include "run/state.hpp"

namespace korva {

struct Samplers {
  std::optional<PetzoldPhase> petzold_phase;
  std::optional<PetzoldSampler> petzold;
  std::optional<FournierForandSampler> fournier_forand;
  std::optional<TsrbSampler> tsrb;

  // Builds the tables the run's phase function and detector type need, once:
  // their summaries go to `printout`, quadrature warnings to `console`.
  void prepare(const RunState& s, std::ostream* printout, std::ostream* console,
               ErrorHandler& errors);
};

}  // namespace korva
