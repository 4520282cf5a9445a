/*
 * Fills only the empty samplers that the run state selects, so a repeated call rebuilds nothing.
 */
#include "optics/samplers.hpp"

#include "platform/errors.hpp"

namespace korva {

void Samplers::prepare(const RunState& s, std::ostream* printout, std::ostream* console,
                       ErrorHandler& errors) {
  if (s.citype.iphase == Iphase::kPetzold && !petzold) {
    // The sampler below is built from this phase, so it must exist first.
    if (!petzold_phase) petzold_phase.emplace(printout);
    petzold.emplace(*petzold_phase, printout, console);
  }
  if (s.citype.iphase == Iphase::kFournierForand && !fournier_forand) {
    // Tested before construction: a rejected n and mu throw while the sampler is still empty.
    if (auto problem = fournier_forand_problem(s.criop.n, s.criop.mu)) throw InputError(*problem);
    fournier_forand.emplace(s.criop.n, s.criop.mu, printout);
  }
  if (s.crdetect.isensor == Isensor::kTsrb && !tsrb) tsrb.emplace(errors);
}

}  // namespace korva
