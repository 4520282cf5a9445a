// Aimed directions. Light reaches the sky from the water only within the
// cone about straight up that Snell's window (48.6 degrees) and the waves'
// tilt allow, and a vertex's local estimates are largest when the ray
// travels within it: under a peaked phase function a scattering's estimate
// is large when its incoming direction points at a bright quad. A wall
// sends 11 % of its rays into the window and a peaked scattering of a level
// flight hardly any, so those rare rays made most of the local estimates'
// path variance. With local estimates the walk's next direction after a
// scattering or a wall reflection is therefore drawn from a mixture: with
// probability e = share(law, in_z) uniform in the cone within 60 degrees of
// straight up (after the wall, the half of it in front of the wall), else by
// the law; the weight takes f / ((1 - e) f + e g), the law's density over
// the mixture's. Each way from the vertex (its local samples, forced flights
// and the ray's crossing) still counts the share the law's own density gives
// it, and those shares sum to one at every point, so the sum stays unbiased.
//
// e is at most 1 - albedo (1 - Rwall at the wall): a ray that is not aimed
// takes 1 / (1 - e), so with that bound its weight never grows from one
// vertex to the next (without it, weights grow scattering by scattering in
// clear water). A scattering whose incoming direction is already in the
// cone is not aimed: its law's peak keeps the ray there.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "optics/surface.hpp"
#include "trace/local_plan.hpp"
#include "trace/vertex.hpp"

namespace korva {

class Aiming {
 public:
  static constexpr double kAimScatter = 0.3;
  static constexpr double kAimWall = 0.5;
  static constexpr double kAimCos = 0.5;  // the cone's half-angle: 60 degrees

  explicit Aiming(const LocalPlan& plan) : plan_(plan) {}

  static bool in_aimed_cone(double uz) { return -uz > kAimCos; }
  // The mixture's chance of the cone after a vertex of this law whose
  // incoming direction has the z cosine in_z (0: not aimed).
  double share(VertexLaw law, double in_z) const {
    const TraceConfig& cfg = plan_.cfg();
    switch (law) {
      case VertexLaw::kWall:
        return std::min(kAimWall, 1.0 - static_cast<double>(cfg.most_Rwall));
      case VertexLaw::kScatter:
        if (!plan_.scatters() || in_aimed_cone(in_z)) return 0.0;
        return std::min(kAimScatter, 1.0 - static_cast<double>(cfg.most_omega0));
      case VertexLaw::kLaunch:
      case VertexLaw::kTop:
        break;
    }
    return 0.0;
  }
  // A direction uniform in the cone for the deviate u of its cosine to the
  // vertical and the azimuth's cosine and sine; after a wall reflection
  // mirrored into the water in front of the wall (+x).
  static Vec3 direction(VertexLaw law, double u, double cosp, double sinp) {
    const double up = 1.0 - u * (1.0 - kAimCos);
    const double across = std::sqrt(std::max(0.0, 1.0 - up * up));
    const double x = across * cosp;
    return {law == VertexLaw::kWall ? std::fabs(x) : x, across * sinp, -up};
  }
  // The weight's factor for the direction u out of vertex v when the cone
  // is drawn with probability e: f / ((1 - e) f + e g). Outside the cone g
  // is 0 and the factor 1 / (1 - e) needs no density, which for a tabulated
  // phase function is a table search.
  double factor(const Vertex& v, const Vec3& u, double e) const {
    const bool wall = v.law == VertexLaw::kWall;
    if (!in_aimed_cone(u.z) || (wall && !(u.x > 0.0))) return 1.0 / (1.0 - e);
    const double f = plan_.density(v, u);
    const double g = (wall ? 2.0 : 1.0) / (2.0 * std::numbers::pi * (1.0 - kAimCos));
    // The pole of a tabulated law's forward peak (mu rounded to 1): the
    // law's part alone.
    if (!(f < std::numeric_limits<double>::infinity())) return 1.0 / (1.0 - e);
    return f / ((1.0 - e) * f + e * g);
  }

 private:
  const LocalPlan& plan_;
};

}  // namespace korva
