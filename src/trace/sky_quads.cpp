#include "trace/sky_quads.hpp"

#include <numbers>

#include "run/skygrid.hpp"

namespace korva {

std::vector<SkyQuad> sky_quads(const SurfaceOptics& o) {
  const Cigrid& g = *o.sizes;
  const Crgrid& b = *o.bounds;
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  std::vector<SkyQuad> quads;
  // The cap is one quad; band i lies between the cosines cos_band[i] (its
  // lower edge) and cos_band[i - 1]; sector 1 wraps through azimuth 0.
  for_each_quad(g, [&](int i, int j) {
    SkyQuad q;
    q.i = i;
    q.j = j;
    const double top = i == 1 ? 1.0 : o.cos_band[i - 1];
    q.mu_lo = o.cos_band[i];
    q.dmu = top - q.mu_lo;
    if (i == 1) {
      q.phi_lo = 0.0;
      q.dphi = kTwoPi;
    } else if (j == 1) {
      q.phi_lo = static_cast<double>(b.phibnd(g.nphi));
      q.dphi = kTwoPi + static_cast<double>(b.phibnd(1)) - q.phi_lo;
    } else {
      q.phi_lo = static_cast<double>(b.phibnd(j - 1));
      q.dphi = static_cast<double>(b.phibnd(j)) - q.phi_lo;
    }
    q.omega = q.dmu * q.dphi;
    quads.push_back(q);
  });
  return quads;
}

}  // namespace korva
