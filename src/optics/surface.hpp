// Crossing of the wind-roughened sea surface from below.
//
// Facet slopes are Gaussian with the Cox-Munk clean-surface variances. A ray
// meets a facet in proportion to the facet's area projected across the ray,
// and never from behind, so the facet of a crossing is drawn from the slope
// law and kept with that weight (draw_facet). The ray splits by the facet's
// Fresnel reflectance: the transmitted part is refracted into the air and
// tallied in its sky quad at once, the reflected part goes on as the ray. A
// reflection that still points up meets the surface again (cross_surface).
//
// Waves hide waves: a ray leaving a facet at a grazing angle often meets a
// neighbouring wave (masking). On a rough sea every part leaving a facet is
// tested with Smith's masking function for the slope law (the slope variance
// along the ray's azimuth): a part going down into the water that is masked
// meets the surface again from below, like a reflection that points up; a
// part going up into the air that is masked meets a facet of the other wave
// from the air, chosen by its area projected across the ray, where it splits
// by Fresnel again: its reflected part goes on in the air (and is tested
// again), its refracted part enters the water and joins the ray (one of the
// two goes on, chosen in proportion to weight, carrying both weights, so the
// expected weight is kept). A part refracted down into the water, on the
// steepest facets, stays an anomaly whose weight is reported lost, as
// before. A level sea has no masking and draws nothing for it.
#pragma once

#include <cmath>
#include <cstdint>

#include "run/arrays.hpp"
#include "run/skygrid.hpp"
#include "run/state.hpp"
#include "run/tally.hpp"

namespace korva {

// Fresnel reflectance of unpolarized light for incidence angle thetai and
// refraction angle thetat [rad]; the normal-incidence value ((n-1)/(n+1))^2
// where the general formula degenerates.
float reflf(float thetai, float thetat, float nwater);

// What a crossing needs to know of the run, fixed for the whole trace.
struct SurfaceOptics {
  float nwater = 1.34F;  // index of refraction of sea water
  float su = 0.0F;       // rms upwind facet slope: sqrt(0.00316 windspeed)
  float sc = 0.0F;       // rms crosswind facet slope: sqrt(0.00192 windspeed)
  float pi = 0.0F;       // twopi / 2 as the run holds it
  float twopi = 0.0F;
  const Cigrid* sizes = nullptr;   // the sky grid the tally uses
  const Crgrid* bounds = nullptr;  // boundaries in radians
  // For crossings worked in direction cosines: the cosine of the critical
  // angle, and cos thetabnd(k + 1) at index k, the lower edge of band k.
  double cos_critical = 0.0;
  double cos_band[kMaxBands + 1]{};

  // The wind blows toward the azimuth winddir (from +x toward +y): the slope
  // law's upwind axis is turned by it. cw, sw: its cosine and sine.
  bool turned = false;
  double cw = 1.0, sw = 0.0;

  bool level() const { return su == 0.0F && sc == 0.0F; }

  // The slopes along x and y of the facet whose upwind and crosswind normal
  // deviates are g1 and g2.
  void slopes(double g1, double g2, double& sx, double& sy) const {
    const double up = static_cast<double>(su) * g1;
    const double across = static_cast<double>(sc) * g2;
    if (!turned) {
      sx = up;
      sy = across;
      return;
    }
    sx = cw * up - sw * across;
    sy = sw * up + cw * across;
  }

  // The variance of the slope along the horizontal vector (hx, hy), times its
  // squared length: su^2 h_up^2 + sc^2 h_across^2.
  double spread2(double hx, double hy) const {
    if (turned) {
      const double up = cw * hx + sw * hy;
      const double across = cw * hy - sw * hx;
      hx = up;
      hy = across;
    }
    return hx * hx * su * su + hy * hy * sc * sc;
  }

  // From the run state once its grid boundaries are in radians.
  static SurfaceOptics from(const RunState& s);
};

// What happened at one crossing, for the ray-track file and the diagnostics.
struct Crossing {
  // kBlocked: the transmitted part met another wave (masking) and went on
  // from there; it was tallied (or joined the ray) as that allowed.
  enum class Transmission { kTotalInternalReflection, kTallied, kAnomalous, kBlocked };
  Transmission transmission = Transmission::kTallied;
  float reflectance = 0.0F;         // R
  float thetap = 0.0F;              // transmitted polar angle from +z (down) [rad]
  float phip = 0.0F;                // transmitted azimuth [rad]
  float transmitted_weight = 0.0F;  // (1 - R) w
  float cos_incidence = 0.0F;       // u . N: above 0 for a facet met from below
  bool reflected_upward = false;    // the reflected ray points up: it meets the surface again
  float reflected_theta = 0.0F;     // its polar angle [rad]
  float reflected_weight = 0.0F;    // R w
  bool discarded = false;           // still up after the last allowed crossing: weight dropped
};

// Crosses one facet with slopes sx = su g1, sy = sc g2 (g1, g2 standard normal
// deviates). On entry theta, phi is the upward direction of the ray and w its
// weight; on return they are the reflected ray's direction and weight (R w; w
// unchanged under total internal reflection), which may still point up.
// `tally_now` false leaves the transmitted part untallied (for the caller's
// masking test); one refracted down into the water is lost all the same.
Crossing surface(const SurfaceOptics& optics, float g1, float g2, float& theta, float& phi,
                 float& w, Tally& tally, bool tally_now = true);

// Tallies weight w leaving the water at the sky zenith angle pi - thetap and
// azimuth phip (32-bit angles, as `surface` forms them).
void tally_angles(const SurfaceOptics& optics, float thetap, float phip, float w, Tally& tally);

// Fresnel reflectance of unpolarized light from the cosines of incidence and
// refraction, for light going from index n into index 1.
inline double fresnel_cosines(double cos_i, double cos_t, double n) {
  const double rs = (n * cos_i - cos_t) / (n * cos_i + cos_t);
  const double rp = (cos_i - n * cos_t) / (cos_i + n * cos_t);
  return 0.5 * (rs * rs + rp * rp);
}

// Whether the facet (su g1, sc g2) is kept for a ray along (ux, uy, -up), with
// u01 a uniform deviate: accepted with probability proportional to the facet's
// area projected across the ray, (u . N) / (N_z u_z), zero for a facet facing
// away. The bound of that ratio is 1 + 6 sd of its slope term, which the ratio
// exceeds with a probability below 1e-9 (those facets are kept with
// probability 1, a bias far below any statistical error).
bool facet_seen(const SurfaceOptics& optics, float g1, float g2, double ux, double uy, double up,
                double u01);

// A reflected ray that still points up meets the surface again at once, on a
// new facet; after this many further crossings its weight is dropped.
inline constexpr int kMaxRecrossings = 10;

// A direction as a unit vector (z down).
struct Vec3 {
  double x = 0.0, y = 0.0, z = 0.0;
};

// Smith's Lambda for Gaussian slopes: for a ray leaving the mean surface with
// horizontal components (hx, hy) and vertical cosine mu > 0 (away from the
// surface), with nu = mu / sqrt(2 (su^2 hx^2 + sc^2 hy^2)),
// Lambda = (exp(-nu^2) / (nu sqrt(pi)) - erfc(nu)) / 2. The share of such rays
// that no other wave blocks is 1 / (1 + Lambda). 0 on a level sea.
double smith_lambda(const SurfaceOptics& optics, double hx, double hy, double mu);

// Whether a ray leaving the surface along d meets the surface again: always
// when it points back at the surface (into_air and d.z >= 0, or into the
// water and d.z <= 0), else with probability Lambda / (1 + Lambda), decided
// by one uniform deviate of `source` (a level sea draws nothing).
template <class Source>
bool meets_surface_again(const SurfaceOptics& o, Source& source, const Vec3& d, bool into_air) {
  const double mu = into_air ? -d.z : d.z;
  if (!(mu > 0.0)) return true;
  if (o.level()) return false;
  const double lambda = smith_lambda(o, d.x, d.y, mu);
  return source.surface_uniform() * (1.0 + lambda) < lambda;
}

// The ray of a surface meeting that goes on in the water, and its weight.
struct WaterRay {
  Vec3 u;
  float w = 0.0F;
};

// Joins a part entering the water along b with weight wb to the ray: one of
// the two goes on, chosen with probability in proportion to its weight,
// carrying both weights (one uniform deviate).
template <class Source>
void join_water_ray(Source& source, WaterRay& water, const Vec3& b, float wb) {
  if (!(wb > 0.0F)) return;
  const float total = water.w + wb;
  if (source.surface_uniform() * total < wb) water.u = b;
  water.w = total;
}

// The slopes of the facet that a ray along d, coming from the air, meets:
// drawn from the slope law and kept in proportion to the facet's area
// projected across the ray (as draw_facet does from below). False when no
// facet within six standard deviations of the slope law can face the ray.
template <class Source>
bool draw_facet_from_air(const SurfaceOptics& o, Source& source, const Vec3& d, double& sx,
                         double& sy) {
  // With the unnormalised up normal (sx, sy, -1), the ray meets the facet
  // from the air where -(d . N) = d.z - d.x sx - d.y sy > 0.
  constexpr double kSpread = 6.0;
  const double sd = std::sqrt(o.spread2(d.x, d.y));
  const double bound = d.z + kSpread * sd;
  if (!(bound > 0.0)) return false;
  for (;;) {
    const float g1 = source.surface_normal();
    const float g2 = source.surface_normal();
    o.slopes(g1, g2, sx, sy);
    const double seen = d.z - d.x * sx - d.y * sy;
    if (seen > 0.0 && source.surface_uniform() * bound <= seen) return true;
  }
}

// A ray along t (weight m) coming from the air meets a facet and splits there
// by Fresnel: the refracted part joins `water`, the reflected part goes on in
// the air, and meets the surface again if it points down or another wave
// hides it; what escapes is tallied through tally_sky(direction, weight);
// after 1 + kMaxRecrossings facets the rest is dropped into
// tally.lost.discarded.
template <class Source, class TallySky>
void meet_from_air(const SurfaceOptics& o, Source& source, Vec3 t, float m, WaterRay& water,
                   Tally& tally, TallySky&& tally_sky) {
  const double n = o.nwater;
  for (int k = 0;; ++k) {
    double sx = 0.0;
    double sy = 0.0;
    if (!o.level() && !draw_facet_from_air(o, source, t, sx, sy)) {
      tally_sky(t, m);  // no wave can face it: it escapes
      return;
    }
    const double inv_len = 1.0 / std::sqrt(1.0 + sx * sx + sy * sy);
    const Vec3 N{sx * inv_len, sy * inv_len, -inv_len};  // up into the air
    const double cos_a = -(t.x * N.x + t.y * N.y + t.z * N.z);
    const double eta = 1.0 / n;
    const double cos_w = std::sqrt(1.0 - eta * eta * (1.0 - cos_a * cos_a));
    const double R = fresnel_cosines(cos_w, cos_a, n);  // the same from either side
    const double k_in = eta * cos_a - cos_w;
    join_water_ray(source, water,
                   {eta * t.x + k_in * N.x, eta * t.y + k_in * N.y, eta * t.z + k_in * N.z},
                   static_cast<float>((1.0 - R) * m));
    t = {t.x + 2.0 * cos_a * N.x, t.y + 2.0 * cos_a * N.y, t.z + 2.0 * cos_a * N.z};
    m = static_cast<float>(R * m);
    if (!meets_surface_again(o, source, t, true)) {
      tally_sky(t, m);
      return;
    }
    if (k == kMaxRecrossings) {
      tally.lost.discarded += m;
      return;
    }
  }
}

// What became of a part transmitted into the air.
enum class AirPart { kEscaped, kBlocked };

// The part transmitted into the air along t with weight m: kEscaped when no
// wave blocks it (the caller tallies it); else it meets the blocking wave
// from the air (meet_from_air) and is kBlocked.
template <class Source, class TallySky>
AirPart leave_into_air(const SurfaceOptics& o, Source& source, const Vec3& t, float m,
                       WaterRay& water, Tally& tally, TallySky&& tally_sky) {
  if (!meets_surface_again(o, source, t, true)) return AirPart::kEscaped;
  meet_from_air(o, source, t, m, water, tally, tally_sky);
  return AirPart::kBlocked;
}

// The normal deviates of the facet a ray along (theta, phi) meets, drawn from
// `source`. Each try takes the x slope's deviate, the y slope's, then one
// uniform deviate for the projected-area test; a rejected facet's three draws
// are spent and the next try draws anew. A level sea (wind 0) has one flat
// facet: its two deviates are drawn as documented and no test is made.
struct FacetDeviates {
  float g1 = 0.0F, g2 = 0.0F;
};
// The same for a ray along the unit vector (ux, uy, -up), up > 0.
template <class Source>
FacetDeviates draw_facet(const SurfaceOptics& optics, Source& source, double ux, double uy,
                         double up) {
  const bool level = optics.level();
  for (;;) {
    FacetDeviates f;
    f.g1 = source.surface_normal();
    f.g2 = source.surface_normal();
    if (level || facet_seen(optics, f.g1, f.g2, ux, uy, up, source.surface_uniform())) return f;
  }
}
template <class Source>
FacetDeviates draw_facet(const SurfaceOptics& optics, Source& source, float theta, float phi) {
  const double st = std::sin(static_cast<double>(theta));
  return draw_facet(optics, source, st * std::cos(static_cast<double>(phi)),
                    st * std::sin(static_cast<double>(phi)), -std::cos(static_cast<double>(theta)));
}

// The whole meeting of a ray with the sea surface from below: facet after
// facet while the reflected ray still points up, at most 1 + kMaxRecrossings
// crossings. `on_crossing` sees each crossing (for tracks and diagnostics). On
// return theta, phi, w are the ray going down into the water (w = 0 when the
// weight was dropped, which is then counted in tally.lost.discarded).
// The unit vector of the direction at polar angle theta from +z (down) and
// azimuth phi, and back (32-bit angles, the azimuth in [0, 2 pi)).
Vec3 angles_vector(float theta, float phi);
void vector_angles(const SurfaceOptics& optics, const Vec3& d, float& theta, float& phi);

template <class Source, class OnCrossing>
void cross_surface(const SurfaceOptics& optics, Source& source, float& theta, float& phi, float& w,
                   Tally& tally, OnCrossing&& on_crossing) {
  const bool masking = !optics.level();
  for (int k = 0;; ++k) {
    const FacetDeviates f = draw_facet(optics, source, theta, phi);
    Crossing c = surface(optics, f.g1, f.g2, theta, phi, w, tally, !masking);
    bool again = c.reflected_upward;
    if (masking) {
      WaterRay water{angles_vector(theta, phi), w};
      const Vec3 reflected = water.u;
      if (c.transmission == Crossing::Transmission::kTallied) {
        const auto tally_sky = [&](const Vec3& d, float m) {
          float thetap = 0.0F;
          float phip = 0.0F;
          vector_angles(optics, d, thetap, phip);
          tally_angles(optics, thetap, phip, m, tally);
        };
        if (leave_into_air(optics, source, angles_vector(c.thetap, c.phip), c.transmitted_weight,
                           water, tally, tally_sky) == AirPart::kEscaped) {
          tally_angles(optics, c.thetap, c.phip, c.transmitted_weight, tally);
        } else {
          c.transmission = Crossing::Transmission::kBlocked;
        }
      }
      if (water.u.x != reflected.x || water.u.y != reflected.y || water.u.z != reflected.z) {
        vector_angles(optics, water.u, theta, phi);  // a part that entered the water goes on
      }
      w = water.w;
      again = meets_surface_again(optics, source, water.u, false);
    }
    if (again && k == kMaxRecrossings) {
      c.discarded = true;
      c.reflected_theta = theta;
      c.reflected_weight = w;
      tally.lost.discarded += w;
      w = 0.0F;
    }
    on_crossing(c);
    if (!again || c.discarded) return;
  }
}

// The quad of the sky that a direction leaving the water along the unit
// vector (tx, ty, tz), tz < 0, looks into: the band by comparing cosines with
// the band edges, the sector by the azimuth.
QuadIndex sky_quad(const SurfaceOptics& optics, double tx, double ty, double tz);

// What a crossing worked in direction cosines reports of one facet, for the
// ray-track file and the diagnostics.
struct CosineCrossing {
  Crossing::Transmission transmission = Crossing::Transmission::kTallied;
  double tx = 0.0, ty = 0.0, tz = 0.0;  // the transmitted direction
  float transmitted_weight = 0.0F;      // (1 - R) w
  bool discarded = false;               // still up after the last allowed crossing
  double reflected_uz = 0.0;            // the discarded ray's z cosine
  float reflected_weight = 0.0F;        // its weight R w
  bool meets_again = false;             // the ray goes on to another facet from below
};

// The share of the first facet's escaping part that a crossing tallies: all
// of it, unless local estimates count the same flight (local_estimate.hpp).
struct WholeShare {
  double operator()(const Vec3& /*u*/, double /*cos_h*/, double /*cos_a*/, QuadIndex /*q*/) const {
    return 1.0;
  }
};

// The whole meeting of a ray along the unit vector u (u_z < 0, going up) with
// the sea surface, worked in direction cosines: facet after facet while the
// reflected ray still points up, at most 1 + kMaxRecrossings crossings. Each
// facet is drawn as draw_facet draws it (two normal deviates, then the
// projected-area test on a uniform deviate); the transmitted part is tallied
// in its sky quad. On return u is the ray going down into the water and w its
// weight (0 when it was dropped, counted in tally.lost.discarded).
// `first_share(u, cos_h, cos_a, quad)` scales the part refracted at the first
// facet that escapes at once (facet normal at cos_h to the vertical, leaving
// it at cos_a); every later part is tallied whole.
template <class Source, class OnCrossing, class Share = WholeShare>
void cross_surface_cosines(const SurfaceOptics& o, Source& source, double& ux, double& uy,
                           double& uz, float& w, Tally& tally, OnCrossing&& on_crossing,
                           Share&& first_share = Share{}) {
  const bool level = o.level();
  const double n = o.nwater;
  for (int k = 0;; ++k) {
    const FacetDeviates f = draw_facet(o, source, ux, uy, -uz);
    double sx = 0.0;
    double sy = 0.0;
    o.slopes(f.g1, f.g2, sx, sy);
    const double inv_len = 1.0 / std::sqrt(1.0 + sx * sx + sy * sy);
    const double nx = sx * inv_len;
    const double ny = sy * inv_len;
    const double nz = -inv_len;                    // the facet normal points up into the air
    const double c = ux * nx + uy * ny + uz * nz;  // cosine of incidence

    CosineCrossing report;
    double R = 1.0;
    double cos_t = 0.0;
    if (c > o.cos_critical) {
      cos_t = std::sqrt(1.0 - n * n * (1.0 - c * c));
      R = fresnel_cosines(c, cos_t, n);
      const double b = n * c - cos_t;
      report.tx = n * ux - b * nx;
      report.ty = n * uy - b * ny;
      report.tz = n * uz - b * nz;
      report.transmitted_weight = static_cast<float>((1.0 - R) * w);
    } else {
      report.transmission = Crossing::Transmission::kTotalInternalReflection;
      ++tally.ntir;
    }
    WaterRay water{{ux - 2.0 * c * nx, uy - 2.0 * c * ny, uz - 2.0 * c * nz},
                   static_cast<float>(R * w)};
    if (report.transmission != Crossing::Transmission::kTotalInternalReflection) {
      if (report.tz > 0.0) {  // refracted down into the water: not tallied
        report.transmission = Crossing::Transmission::kAnomalous;
        ++tally.nanomal;
        tally.lost.anomalous += report.transmitted_weight;
      } else {
        const Vec3 t{report.tx, report.ty, report.tz};
        const auto tally_sky = [&](const Vec3& d, float m) {
          const QuadIndex q = sky_quad(o, d.x, d.y, d.z);
          tally.add(q.i, q.j, m);
        };
        if (level || leave_into_air(o, source, t, report.transmitted_weight, water, tally,
                                    tally_sky) == AirPart::kEscaped) {
          const QuadIndex q = sky_quad(o, t.x, t.y, t.z);
          const double share = k == 0 ? first_share(Vec3{ux, uy, uz}, inv_len, cos_t, q) : 1.0;
          if (share > 0.0) tally.add(q.i, q.j, share * report.transmitted_weight);
        } else {
          report.transmission = Crossing::Transmission::kBlocked;
        }
      }
    }
    ux = water.u.x;
    uy = water.u.y;
    uz = water.u.z;
    w = water.w;
    const bool again = level ? uz < 0.0 : meets_surface_again(o, source, water.u, false);
    report.meets_again = again;
    if (again && k == kMaxRecrossings) {
      report.discarded = true;
      report.reflected_uz = uz;
      report.reflected_weight = w;
      tally.lost.discarded += w;
      w = 0.0F;
    }
    on_crossing(report);
    if (!again || report.discarded) return;  // back down into the water, or dropped
  }
}

}  // namespace korva
