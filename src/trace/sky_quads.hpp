// The sky quads as the local estimate samples them: the bounds of each quad's
// sky zenith cosines and azimuths, and its solid angle.
#pragma once

#include <vector>

#include "optics/surface.hpp"

namespace korva {

struct SkyQuad {
  int i = 1, j = 1;
  double mu_lo = 0, dmu = 0;    // cosines of the sky zenith angle
  double phi_lo = 0, dphi = 0;  // azimuths [rad]
  double omega = 0;             // solid angle [sr]
};

// The quads of the surface's sky grid, in the grid's order.
std::vector<SkyQuad> sky_quads(const SurfaceOptics& o);

}  // namespace korva
