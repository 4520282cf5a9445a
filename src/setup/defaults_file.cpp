#include "setup/defaults_file.hpp"

#include "optics/phase_functions.hpp"
#include "run/skygrid.hpp"

namespace korva {

DefaultsKept read_defaults(FreeFormReader& in, RunState& s) {
  using Group = FreeFormReader::Group;
  DefaultsKept kept;

  s.ctitle.rootname.assign(in.read_line("the root name"));
  s.ctitle.title.assign(in.read_line("the title"));
  s.cfiles.auxfile.assign(in.read_line("the auxiliary file line"));
  {
    Group g(in);
    g.get("ztop", s.ccoral.ztop);
    g.get("z2deep", s.ccoral.z2deep);
    g.get("Rtop", s.ccoral.Rtop);
    g.get("Rwall", s.ccoral.Rwall);
  }
  {
    Group g(in);
    Crdetect& d = s.crdetect;
    g.get("xD", d.xD);
    g.get("yD", d.yD);
    g.get("zD", d.zD);
    g.get("thetaD", d.thetaD);
    g.get("phiD", d.phiD);
    g.get("isensor", d.isensor);
    g.get("FOVhalf", d.FOVhalf);
  }
  s.crdetect.quantity.assign(in.read_line("the quantity name"));
  {
    Group g(in);
    g.get("iphase", s.citype.iphase);
    g.get("a", s.criop.a);
    g.get("b", s.criop.b);
  }
  if (s.citype.iphase == 2) {
    Group g(in);
    g.get("g", s.criop.g);
  } else if (s.citype.iphase == 4) {
    Group g(in);
    g.get("n", s.criop.n);
    g.get("mu", s.criop.mu);
    if (auto p = fournier_forand_problem(s.criop.n, s.criop.mu)) in.fail(*p);
  } else if (s.citype.iphase == 5) {
    kept.phase5_text.assign(in.read_line("the phase-function text"));
  }
  {
    Group g(in);
    g.get("windspeed", s.crsurf.windspeed);
    g.get("wavenm", s.crsurf.wavenm);
    g.get("iskymodel", s.cisurf.iskymodel);
  }
  Crsurf& sky = s.crsurf;
  switch (s.cisurf.iskymodel) {
    case 1: {
      Group g(in);
      g.get("thetasun", sky.thetasun);
      g.get("phisun", sky.phisun);
      g.get("the kept value", s.criop.c);
      g.get("Rsky", sky.Rsky);
      g.get("Edtotl", sky.Edtotl);
      break;
    }
    case 2: {
      Group g(in);
      g.get("thetasun", sky.thetasun);
      g.get("phisun", sky.phisun);
      g.get("the kept value", kept.semi_empirical_extra);
      break;
    }
    case 3: {
      Group g(in);
      g.get("the kept value", kept.computed_sun_lead);
      g.get("latitude", sky.latitude);
      g.get("longitude", sky.longitude);
      for (float& v : kept.computed_sun_tail) g.get("the kept value", v);
      break;
    }
    default:
      break;  // no sky line for other codes
  }
  {
    Group g(in);
    g.get("ntheta", s.cigrid.ntheta);
    if (auto p = sky_band_count_problem(s.cigrid.ntheta)) in.fail(*p);
    for (int k = 1; k <= s.cigrid.ntheta + 1; ++k) g.get("thetabnd", s.crgrid.thetabnd(k));
    if (auto p = sky_horizon_problem(s.cigrid, s.crgrid)) in.fail(*p);
  }
  {
    Group g(in);
    g.get("nphi", s.cigrid.nphi);
    if (auto p = sky_sector_count_problem(s.cigrid.nphi)) in.fail(*p);
    for (int k = 1; k <= s.cigrid.nphi; ++k) g.get("phibnd", s.crgrid.phibnd(k));
  }
  {
    Group g(in);
    g.get("nRays", s.citype.nRays);
    g.get("iseed", s.citype.iseed);
    g.get("epsRaywt", s.crtemp.epsRaywt);
  }
  return kept;
}

}  // namespace korva
