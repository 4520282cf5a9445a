// The forced flights: further directions u drawn from the vertex's law, each
// carried straight to the surface with its attenuation and the reef's shadow
// as factors rather than chances, meeting a first facet drawn as the tracer
// draws it; what escapes there is counted with the share no other wave masks
// and the flight's share (vertex_shares.hpp). They are the analog flight
// without its chances, and they carry the forward-peaked part of a phase
// function, where the local samples, spread evenly over the sky, seldom fall.
#pragma once

#include "optics/surface.hpp"
#include "run/tally.hpp"
#include "trace/local_plan.hpp"
#include "trace/spectral.hpp"
#include "trace/vertex.hpp"
#include "trace/vertex_shares.hpp"

namespace korva {

class ForcedFlights {
 public:
  ForcedFlights(const LocalPlan& plan, const VertexShares& shares) : plan_(plan), shares_(shares) {}

  // The vertex's floor(m + U) forced flights, each along a direction
  // `draw()` gives from the vertex's law; U and the flights' facets are
  // drawn from `source`.
  template <class Draw, class Source>
  void score(const Vertex& v, Draw&& draw, Source& source, Tally& tally) const {
    if (!(v.forced > 0.0)) return;
    const int count = static_cast<int>(v.forced + source.uniform());
    for (int k = 0; k < count; ++k) force(v, draw(), source, tally);
  }

  // One forced flight along the unit direction u.
  template <class Source>
  void force(const Vertex& v, const Vec3& u, Source& source, Tally& tally) const {
    if (!(u.z < 0.0)) return;  // down: this flight does not reach the surface
    const double f = plan_.density(v, u);
    if (!(f > 0.0)) return;
    const double along = plan_.attenuation_up(v, u);
    if (along < 0.0) return;  // behind the reef
    const SurfaceOptics& o = plan_.cfg().surface;
    const FacetDeviates fd = draw_facet(o, source, u.x, u.y, -u.z);
    const Vec3 h = facet_normal(o, fd.g1, fd.g2);
    const IntoAir e = into_air(o, u, h);
    if (!e.passes) return;  // reflected whole: the analog flight goes on
    if (!(e.t.z < 0.0)) return;
    const QuadIndex q = sky_quad(o, e.t.x, e.t.y, e.t.z);
    const double share = f / shares_.shared_by(v, u, f, along, -h.z, e.cos_t, q);
    const double value = v.w * along * (1.0 - e.R) * unmasked(o, e.t) * share;
    if (v.spectral != nullptr) {
      const double path = v.z / -u.z;
      tally.band_factors = v.law == VertexLaw::kScatter
                               ? v.spectral->leg(path, v.in.x * u.x + v.in.y * u.y + v.in.z * u.z)
                               : v.spectral->leg(path);
      tally.add(q.i, q.j, value);
      tally.band_factors = nullptr;
      return;
    }
    tally.add(q.i, q.j, value);
  }

 private:
  const LocalPlan& plan_;
  const VertexShares& shares_;
};

}  // namespace korva
