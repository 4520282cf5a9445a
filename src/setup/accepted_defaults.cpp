#include "setup/accepted_defaults.hpp"

#include "numerics/fixed_format.hpp"
#include "platform/errors.hpp"
#include "run/limits.hpp"

namespace korva {

std::string phase_name(std::int32_t iphase, float g) {
  switch (iphase) {
    case 0:
      return "no scattering (psi = 0)";
    case 1:
      return "isotropic phase function";
    case 2: {
      std::string v = fmt_f(g, 6, 3);
      return "Henyey-Greenstein phase function with g = " + v.substr(v.find_first_not_of(' '));
    }
    case 3:
      return "Petzold average-particle phase function";
    case 4:
      return "Fournier-Forand phase function";
    default:
      return "";
  }
}

void accept_defaults(RunState& s) {
  if (auto p = water_problem(s.criop.a, s.criop.b)) throw InputError(*p);
  if (s.citype.iphase < 0 || s.citype.iphase > 4) {
    throw Stop(" error:  iphase = " + free_int(s.citype.iphase));
  }
  s.ctitle.phasename = phase_name(s.citype.iphase, s.criop.g);

  if (s.cisurf.iskymodel == 1) {
    s.crsurf.Ccos = 0.0F;  // the uniform background sky is offered first
  } else {
    if (auto p = wavelength_problem(s.crsurf.wavenm)) throw InputError(*p);
    s.cisurf.jday = 183;
    s.crsurf.latitude = 60.0F;
    s.crsurf.longitude = -20.0F;
    s.crsurf.gmt = 12.0F;
  }
  s.crsurf.thetasun = 0.0F;
  s.crsurf.phisun = 0.0F;
  s.crtemp.maxhours = 10.0F;
}

}  // namespace korva
