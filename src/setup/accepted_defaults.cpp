/*
 * Brings a run state to the point where tracing parameters are settled without asking anything: it
 * checks the water and phase function, derives the title text, presets the sky, then checks the
 * whole state. A failure is thrown, and one found by the last check leaves the earlier changes in
 * s.
 */
#include "setup/accepted_defaults.hpp"

#include "numerics/fixed_format.hpp"
#include "platform/errors.hpp"
#include "setup/parameters.hpp"

namespace korva {

std::string phase_name(std::int32_t iphase, float g) {
  switch (iphase) {
    case Iphase::kNone:
      return "no scattering (psi = 0)";
    case Iphase::kIsotropic:
      return "isotropic phase function";
    case Iphase::kHenyeyGreenstein: {
      // The number is formatted to a fixed width, so leading blanks are cut before it joins the
      // sentence.
      std::string v = fmt_f(g, 6, 3);
      return "Henyey-Greenstein phase function with g = " + v.substr(v.find_first_not_of(' '));
    }
    case Iphase::kPetzold:
      return "Petzold average-particle phase function";
    case Iphase::kFournierForand:
      return "Fournier-Forand phase function";
    default:
      return "";
  }
}

void accept_defaults(RunState& s) {
  if (auto p = water_problem(s.criop.a, s.criop.b)) throw InputError(*p);
  // Tested before phase_name, which would turn an unknown code into an empty text without
  // complaint.
  if (!allows("iphase", s.citype.iphase)) {
    throw Stop(" error:  iphase = " + free_int(s.citype.iphase));
  }
  s.ctitle.phasename = phase_name(s.citype.iphase, s.criop.g);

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
