// A vertex of a ray as the local estimate's scorers see it: where the next
// flight leaves, by which law its direction is drawn, the weight it carries
// and how much local work the vertex is worth (set by LocalPlan::plan).
#pragma once

#include "optics/surface.hpp"

namespace korva {

class SpectralPath;

// The law that draws a vertex's next direction.
enum class VertexLaw { kLaunch, kScatter, kTop, kWall };

struct Vertex {
  VertexLaw law = VertexLaw::kLaunch;
  Vec3 in;                     // scattering: the incoming direction; launch: the detector's axis
  double x = 0, y = 0, z = 0;  // [m]
  double w = 0;                // the weight the next flight carries
  double kappa = 0;            // the mean number of local samples
  double forced = 0;           // the mean number of forced flights
  double up = 0;               // the share of the law's directions steep enough to leave
  double rise = 0;             // the attenuation straight up to the surface
  // A spectral run's band weights at the vertex (SpectralPath::vertex
  // taken): each scorer's value takes their factors for its leg.
  SpectralPath* spectral = nullptr;
};

}  // namespace korva
