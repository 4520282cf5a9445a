#include "setup/accepted_defaults.hpp"

#include "numerics/fixed_format.hpp"
#include "platform/errors.hpp"
#include "run/phase_laws.hpp"
#include "setup/parameters.hpp"

namespace korva {

std::string phase_name(const RunState& s) {
  const PhaseLaw* law = phase_law(s.citype.iphase);
  return law != nullptr ? law->name(s.criop) : "";
}

void accept_defaults(RunState& s) {
  if (auto p = water_problem(s.criop.a, s.criop.b)) throw InputError(*p);
  if (!allows("iphase", s.citype.iphase)) {
    throw Stop(" error:  iphase = " + free_int(s.citype.iphase));
  }
  s.ctitle.phasename = phase_name(s);

  if (s.cisurf.iskymodel == Iskymodel::kIdealized) {
    // The uniform background sky (the lower Ccos) is offered first.
    s.crsurf.Ccos = static_cast<float>(run_parameter("Ccos").allowed.lo);
  } else {
    preset_semi_empirical_sky(s);
  }
  s.crsurf.thetasun = 0.0F;
  s.crsurf.phisun = 0.0F;
  s.crtemp.maxhours = kMaxHours;
  // Values the dialogue would ask again are refused here, as it cannot ask.
  if (auto p = run_state_problem(s)) throw InputError(*p);
}

}  // namespace korva
