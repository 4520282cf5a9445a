/*
 * Splits a given total irradiance into sky and sun parts and spreads the sky part over direction
 * as a radiance linear in cos(theta). The two methods share no state: each has its own first-call
 * flag, so they may be called in either order.
 */
#include "sky/cosine_sky.hpp"

#include <cmath>

#include "numerics/fixed_format.hpp"

namespace korva {

float CosineSky::cosrad(const RunState& s, float theta, std::ostream* printout) {
  const Crsurf& sky = s.crsurf;
  // Later calls reuse l0_ but read Ccos afresh, so one object serves one set of Edtotl, Rsky and
  // Ccos.
  if (!rad_started_) {
    if (printout != nullptr) {
      *printout << "\n Normalized sky radiances are computed using sky model \"COSRAD\"\n"
                << "     (COSine RADiance model)\n\n     with parameters:\n\n"
                << "     Rsky = ratio of sky to total plane irradiance =" << fmt_f(sky.Rsky, 6, 3)
                << "\n\n     C = cosine parameter =" << fmt_f(sky.Ccos, 6, 3)
                << "\n\n     Edtotl = total (sun + sky) Ed in W/(m^2 nm) ="
                << fmt_f(sky.Edtotl, 6, 3) << '\n';
    }
    // The plane irradiance of L0 (1 + C cos(theta)) over the upper
    // hemisphere is 2 pi L0 (1/2 + C/3).
    l0_ = sky.Edtotl * sky.Rsky / (Constants::twopi * (0.5F + sky.Ccos / 3.0F));
    rad_started_ = true;
  }
  // With Ccos = 2 the zenith gets 3 l0_ and the horizon l0_.
  return (sky.Ccos * std::cos(theta) + 1.0F) * l0_;
}

void CosineSky::cosirrad(const RunState& s, float& eddif, float& eddir, std::ostream* printout) {
  const Crsurf& sky = s.crsurf;
  // Recomputed on every call, unlike l0_: Edtotl = 1.5 and Rsky = 0.2 give 0.3 diffuse and 1.2
  // direct.
  eddif = sky.Edtotl * sky.Rsky;
  eddir = sky.Edtotl * (1.0F - sky.Rsky);
  if (!irrad_started_) {
    if (printout != nullptr) {
      *printout << "\n Sky irradiances are computed using sky irradiance model \"COSIRRAD\"\n"
                << "     (COSine IRRADiances; for use with the COSRAD model)\n\n"
                << "     diffuse (sky) spectral plane irradiance Ed(diffuse) =  "
                << fmt_pe(eddif, 10, 3) << " W/(m^2 nm)\n\n"
                << "     direct (sun) spectral plane irradiance Ed(direct) =    "
                << fmt_pe(eddir, 10, 3) << " W/(m^2 nm)\n\n"
                << "     total (sun + sky) spectral plane irradiance Ed(total) ="
                << fmt_pe(sky.Edtotl, 10, 3) << " W/(m^2 nm)\n\n"
                << "     ratio of sky to total plane irradiance, Rsky =" << fmt_f(sky.Rsky, 6, 3)
                << '\n';
    }
    // Set even when printout is null, so a stream passed later gets no block.
    irrad_started_ = true;
  }
}

}  // namespace korva
