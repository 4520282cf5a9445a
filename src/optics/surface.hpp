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
#include <type_traits>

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

// A direction as a unit vector (z down).
struct Vec3 {
  double x = 0.0, y = 0.0, z = 0.0;
};

// A direction as the reference stream holds it: 32-bit polar angle from +z
// (down) and azimuth [rad].
struct Polar {
  float theta = 0.0F, phi = 0.0F;
};

// Fresnel reflectance of unpolarized light from the cosines of incidence and
// refraction, for light going from index n into index 1.
inline double fresnel_cosines(double cos_i, double cos_t, double n) {
  const double rs = (n * cos_i - cos_t) / (n * cos_i + cos_t);
  const double rp = (cos_i - n * cos_t) / (cos_i + n * cos_t);
  return 0.5 * (rs * rs + rp * rp);
}

// ---------------------------------------------------------------------------
// The facet law, in direction cosines: the slope law's facets, the facet a
// ray meets, the refraction through a facet either way, and the masking of
// one wave by another. The crossings below and the local estimates
// (trace/local_samples.hpp, forced_flights.hpp, point_sun.hpp) are written
// on these alone.

// The normal deviates of a facet; its slopes are optics.slopes(g1, g2).
struct FacetDeviates {
  float g1 = 0.0F, g2 = 0.0F;
};

// The unit normal, up into the air, of the facet whose slopes the slope law
// makes of the normal deviates g1, g2.
inline Vec3 facet_normal(const SurfaceOptics& o, float g1, float g2) {
  double sx = 0.0;
  double sy = 0.0;
  o.slopes(g1, g2, sx, sy);
  const double inv_len = 1.0 / std::sqrt(1.0 + sx * sx + sy * sy);
  return {sx * inv_len, sy * inv_len, -inv_len};
}

// A facet's normal drawn from the slope law alone (two normal deviates); the
// vertical on a level sea, which draws nothing.
template <class Source>
Vec3 draw_normal(const SurfaceOptics& o, Source& source) {
  if (o.level()) return {0.0, 0.0, -1.0};
  const float g1 = source.surface_normal();
  const float g2 = source.surface_normal();
  return facet_normal(o, g1, g2);
}

// The facet that a ray meets, drawn from the slope law and kept in
// proportion to its area projected across the ray, zero for a facet facing
// away. The ray has the horizontal components (hx, hy) and the vertical
// cosine up > 0 toward the facets, both as seen from the side it comes from;
// with the unnormalised normal (sx, sy, -1), the facet faces it where
// seen = up + hx sx + hy sy > 0, whose mean over the slope law is up. A facet
// is kept with probability seen / bound, bound = up + 6 sd of the slope term,
// which seen exceeds with a probability below 1e-9 (those facets are kept
// with probability 1, a bias far below any statistical error). Each try
// draws the two normal deviates, then a uniform deviate; `spend_behind`: a
// facet facing away spends its uniform deviate too (the draw order of a ray
// from the water), else it draws none (a ray from the air).
template <class Source>
FacetDeviates draw_seen_facet(const SurfaceOptics& o, Source& source, double hx, double hy,
                              double up, double bound, bool spend_behind) {
  for (;;) {
    FacetDeviates f;
    f.g1 = source.surface_normal();
    f.g2 = source.surface_normal();
    double sx = 0.0;
    double sy = 0.0;
    o.slopes(f.g1, f.g2, sx, sy);
    const double seen = up + hx * sx + hy * sy;
    if (spend_behind) {
      const double u01 = source.surface_uniform();
      if (seen > 0.0 && u01 * bound <= seen) return f;
    } else if (seen > 0.0 && source.surface_uniform() * bound <= seen) {
      return f;
    }
  }
}
// bound for draw_seen_facet.
inline double seen_bound(const SurfaceOptics& o, double hx, double hy, double up) {
  constexpr double kSpread = 6.0;
  return up + kSpread * std::sqrt(o.spread2(hx, hy));
}

// The deviates of the facet that a ray from the water along the unit vector
// (ux, uy, -up), up > 0, meets. A level sea (wind 0) has one flat facet: its
// two deviates are drawn as documented and no test is made.
template <class Source>
FacetDeviates draw_facet(const SurfaceOptics& o, Source& source, double ux, double uy, double up) {
  if (o.level()) {
    FacetDeviates f;
    f.g1 = source.surface_normal();
    f.g2 = source.surface_normal();
    return f;
  }
  return draw_seen_facet(o, source, ux, uy, up, seen_bound(o, ux, uy, up), true);
}
// The same for a ray along the 32-bit angles (theta, phi).
template <class Source>
FacetDeviates draw_facet(const SurfaceOptics& o, Source& source, float theta, float phi) {
  const double st = std::sin(static_cast<double>(theta));
  return draw_facet(o, source, st * std::cos(static_cast<double>(phi)),
                    st * std::sin(static_cast<double>(phi)), -std::cos(static_cast<double>(theta)));
}

// The normal of the facet that a ray along d coming from the air (d.z > 0
// down) meets, on a rough sea; false when no facet within six standard
// deviations of the slope law can face the ray.
template <class Source>
bool draw_facet_from_air(const SurfaceOptics& o, Source& source, const Vec3& d, Vec3& normal) {
  const double bound = seen_bound(o, -d.x, -d.y, d.z);
  if (!(bound > 0.0)) return false;
  const FacetDeviates f = draw_seen_facet(o, source, -d.x, -d.y, d.z, bound, false);
  normal = facet_normal(o, f.g1, f.g2);
  return true;
}

// u mirrored by the facet with unit normal h, with c = u . h.
inline Vec3 reflect(const Vec3& u, const Vec3& h, double c) {
  return {u.x - 2.0 * c * h.x, u.y - 2.0 * c * h.y, u.z - 2.0 * c * h.z};
}

// Light along u in the water meeting the facet with unit normal h (up into
// the air): the cosine of incidence c = u . h; beyond the critical angle
// (c not above cos_critical) it is reflected whole (R = 1, no t); else it is
// refracted into the air along t at the cosine cos_t to the facet, with the
// Fresnel reflectance R.
struct IntoAir {
  double c = 0.0, cos_t = 0.0, R = 1.0;
  Vec3 t;
  bool passes = false;
};
inline IntoAir into_air(const SurfaceOptics& o, const Vec3& u, const Vec3& h) {
  IntoAir out;
  const double n = o.nwater;
  out.c = u.x * h.x + u.y * h.y + u.z * h.z;
  if (!(out.c > o.cos_critical)) return out;
  const double c = out.c;
  out.cos_t = std::sqrt(1.0 - n * n * (1.0 - c * c));
  out.R = fresnel_cosines(c, out.cos_t, n);
  const double b = n * c - out.cos_t;
  out.t = {n * u.x - b * h.x, n * u.y - b * h.y, n * u.z - b * h.z};
  out.passes = true;
  return out;
}

// The refraction toward a given sky direction: the facet with unit normal h
// seen from the sky direction a (toward the air, a . h = cos_a > 0) refracts
// into a the water direction u (toward the surface), the air ray along -a
// refracted and reversed, at the cosine cos_w to the facet, with the Fresnel
// reflectance R (the same from either side). Light from the air along -a
// enters the water along -u.
struct IntoWater {
  Vec3 u;
  double cos_a = 0.0, cos_w = 0.0, R = 1.0;
};
inline IntoWater into_water(const SurfaceOptics& o, const Vec3& a, const Vec3& h) {
  IntoWater out;
  const double n = o.nwater;
  const double eta = 1.0 / n;
  out.cos_a = a.x * h.x + a.y * h.y + a.z * h.z;
  const double cos_a = out.cos_a;
  out.cos_w = std::sqrt(1.0 - eta * eta * (1.0 - cos_a * cos_a));
  out.R = fresnel_cosines(out.cos_w, cos_a, n);
  const double k_in = eta * cos_a - out.cos_w;
  out.u = {eta * a.x - k_in * h.x, eta * a.y - k_in * h.y, eta * a.z - k_in * h.z};
  return out;
}

// Smith's Lambda for Gaussian slopes: for a ray leaving the mean surface with
// horizontal components (hx, hy) and vertical cosine mu > 0 (away from the
// surface), with nu = mu / sqrt(2 (su^2 hx^2 + sc^2 hy^2)),
// Lambda = (exp(-nu^2) / (nu sqrt(pi)) - erfc(nu)) / 2. The share of such rays
// that no other wave blocks is 1 / (1 + Lambda). 0 on a level sea.
double smith_lambda(const SurfaceOptics& optics, double hx, double hy, double mu);

// The share of light leaving the surface into the air along d (d.z < 0)
// that no other wave blocks: 1 / (1 + Lambda).
inline double unmasked(const SurfaceOptics& o, const Vec3& d) {
  return o.level() ? 1.0 : 1.0 / (1.0 + smith_lambda(o, d.x, d.y, -d.z));
}

// The facets' area, per unit of mean surface, projected across a ray along
// u (u.z < 0, toward the surface from the water): mu (1 + Lambda(u)) with
// mu = -u.z. It normalises the law of the facet such a ray meets.
inline double seen_area(const SurfaceOptics& o, const Vec3& u) {
  const double mu = -u.z;
  return mu * (1.0 + smith_lambda(o, u.x, u.y, mu));
}

// What the facet with unit normal h makes of the sky direction a (toward
// the air), for an estimate that picks the sky direction first: the water
// direction u that it refracts into a (toward the surface), the share that
// passes (Fresnel transmittance times the share no wave masks; 0: none) and
// the cosines of a to the facet and of the facet to the vertical.
struct SkyRefraction {
  Vec3 u;
  double carry = 0, cos_a = 0, cos_h = 1;
};
inline SkyRefraction refract_toward(const SurfaceOptics& o, const Vec3& a, const Vec3& h) {
  SkyRefraction out;
  if (!(a.x * h.x + a.y * h.y + a.z * h.z > 0.0)) return out;  // the facet faces away from a
  const IntoWater e = into_water(o, a, h);
  if (!(e.u.z < 0.0)) return out;  // it would come from above the surface
  out.u = e.u;
  out.carry = (1.0 - e.R) * unmasked(o, a);
  out.cos_a = e.cos_a;
  out.cos_h = -h.z;
  return out;
}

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

// ---------------------------------------------------------------------------
// The crossing of the surface from below, written once against a direction
// type: Polar for the reference stream (its documented 32-bit angle
// arithmetic, surface() below), Vec3 for the per-ray streams' direction
// cosines. A SurfaceWay<Dir> draws a facet and splits the ray there; the
// crossing decides what becomes of each part.

// A reflected ray that still points up meets the surface again at once, on a
// new facet; after this many further crossings its weight is dropped.
inline constexpr int kMaxRecrossings = 10;

// What became of the part transmitted at a facet. kBlocked: it met another
// wave (masking) and went on from there; it was tallied (or joined the ray)
// as that allowed.
enum class Transmission { kTotalInternalReflection, kTallied, kAnomalous, kBlocked };

// One facet's split of a ray from the water: the ray itself becomes the
// reflected part (R w); this is the transmitted part.
template <class Dir>
struct FacetSplit {
  bool tir = false;                 // beyond the critical angle: nothing transmitted
  Dir transmitted{};                // its direction
  float transmitted_weight = 0.0F;  // (1 - R) w
  double reflectance = 1.0;         // R
  double cos_incidence = 0.0;       // u . N: above 0 for a facet met from below
  double cos_h = 1.0;               // the facet normal's cosine to the vertical
  double cos_t = 0.0;               // the transmitted part's cosine to the facet normal
};

// What a crossing reports of one facet, for the ray-track file and the
// diagnostics.
template <class Dir>
struct Crossing {
  Transmission transmission = Transmission::kTallied;
  Dir transmitted{};                // the transmitted direction
  float transmitted_weight = 0.0F;  // (1 - R) w
  bool meets_again = false;         // the ray goes on to another facet from below
  bool discarded = false;           // still up after the last allowed crossing: weight dropped
  Dir reflected{};                  // the discarded ray's direction
  float reflected_weight = 0.0F;    // its weight R w
};

// Fresnel reflectance of unpolarized light for incidence angle thetai and
// refraction angle thetat [rad]; the normal-incidence value ((n-1)/(n+1))^2
// where the general formula degenerates.
float reflf(float thetai, float thetat, float nwater);

// The reference stream's split of a ray along d (pointing up) with weight w
// at the facet with slopes from the deviates g1, g2, worked in 32-bit angles:
// on return d and w are the reflected ray's (R w; w unchanged under total
// internal reflection), which may still point up.
FacetSplit<Polar> surface(const SurfaceOptics& optics, float g1, float g2, Polar& d, float& w);

// Tallies weight w leaving the water at the sky zenith angle pi - thetap and
// azimuth phip (32-bit angles, as `surface` forms them).
void tally_angles(const SurfaceOptics& optics, float thetap, float phip, float w, Tally& tally);

// The quad of the sky that a direction leaving the water along the unit
// vector (tx, ty, tz), tz < 0, looks into: the band by comparing cosines with
// the band edges, the sector by the azimuth.
QuadIndex sky_quad(const SurfaceOptics& optics, double tx, double ty, double tz);

// The unit vector of the direction at polar angle theta from +z (down) and
// azimuth phi, and back (32-bit angles, the azimuth in [0, 2 pi)).
Vec3 angles_vector(float theta, float phi);
void vector_angles(const SurfaceOptics& optics, const Vec3& d, float& theta, float& phi);

// The share of the first facet's escaping part that a crossing tallies: all
// of it, unless local estimates count the same flight (local_estimate.hpp).
struct WholeShare {
  template <class Dir>
  double operator()(const Dir& /*u*/, double /*cos_h*/, double /*cos_t*/, QuadIndex /*q*/) const {
    return 1.0;
  }
};

template <class Dir>
struct SurfaceWay;

// The reference stream's way: the facet drawn for the ray's angles, the
// split worked in 32-bit angles by surface(), the sky quad found from the
// transmitted angles. It has no local estimates: every escape is whole.
template <>
struct SurfaceWay<Polar> {
  template <class Source>
  static FacetSplit<Polar> split(const SurfaceOptics& o, Source& source, Polar& d, float& w) {
    const FacetDeviates f = draw_facet(o, source, d.theta, d.phi);
    return surface(o, f.g1, f.g2, d, w);
  }
  static bool refracted_down(const SurfaceOptics& o, const Polar& t) {
    return t.theta < o.pi / 2.0F;
  }
  static bool points_up(const SurfaceOptics& o, const Polar& d) { return d.theta > o.pi / 2.0F; }
  static Vec3 vector(const Polar& d) { return angles_vector(d.theta, d.phi); }
  static void set(const SurfaceOptics& o, Polar& d, const Vec3& u) {
    vector_angles(o, u, d.theta, d.phi);
  }
  static void tally_along(const SurfaceOptics& o, const Vec3& t, float m, Tally& tally) {
    Polar p;
    vector_angles(o, t, p.theta, p.phi);
    tally_angles(o, p.theta, p.phi, m, tally);
  }
  template <class Share>
  static void escape(const SurfaceOptics& o, const Polar& /*in*/, const FacetSplit<Polar>& f,
                     bool /*first*/, Tally& tally, Share& /*share*/) {
    static_assert(std::is_same_v<std::decay_t<Share>, WholeShare>);
    tally_angles(o, f.transmitted.theta, f.transmitted.phi, f.transmitted_weight, tally);
  }
};

// The per-ray streams' way: the facet law in direction cosines, the sky quad
// found by comparing cosines.
template <>
struct SurfaceWay<Vec3> {
  template <class Source>
  static FacetSplit<Vec3> split(const SurfaceOptics& o, Source& source, Vec3& u, float& w) {
    const FacetDeviates f = draw_facet(o, source, u.x, u.y, -u.z);
    const Vec3 h = facet_normal(o, f.g1, f.g2);
    const IntoAir e = into_air(o, u, h);
    FacetSplit<Vec3> out;
    out.tir = !e.passes;
    out.reflectance = e.R;
    out.cos_incidence = e.c;
    out.cos_h = -h.z;
    if (e.passes) {
      out.transmitted = e.t;
      out.cos_t = e.cos_t;
      out.transmitted_weight = static_cast<float>((1.0 - e.R) * w);
    }
    u = reflect(u, h, e.c);
    w = static_cast<float>(e.R * w);
    return out;
  }
  static bool refracted_down(const SurfaceOptics& /*o*/, const Vec3& t) { return t.z > 0.0; }
  static bool points_up(const SurfaceOptics& /*o*/, const Vec3& u) { return u.z < 0.0; }
  static Vec3 vector(const Vec3& u) { return u; }
  static void set(const SurfaceOptics& /*o*/, Vec3& u, const Vec3& v) { u = v; }
  static void tally_along(const SurfaceOptics& o, const Vec3& t, float m, Tally& tally) {
    const QuadIndex q = sky_quad(o, t.x, t.y, t.z);
    tally.add(q.i, q.j, m);
  }
  template <class Share>
  static void escape(const SurfaceOptics& o, const Vec3& in, const FacetSplit<Vec3>& f, bool first,
                     Tally& tally, Share& share) {
    const Vec3& t = f.transmitted;
    const QuadIndex q = sky_quad(o, t.x, t.y, t.z);
    const double s = first ? share(in, f.cos_h, f.cos_t, q) : 1.0;
    if (s > 0.0) tally.add(q.i, q.j, s * f.transmitted_weight);
  }
};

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

// A ray along t (weight m) coming from the air meets a facet and splits there
// by Fresnel: the refracted part joins `water`, the reflected part goes on in
// the air, and meets the surface again if it points down or another wave
// hides it; what escapes is tallied through tally_sky(direction, weight);
// after 1 + kMaxRecrossings facets the rest is dropped into
// tally.lost.discarded.
template <class Source, class TallySky>
void meet_from_air(const SurfaceOptics& o, Source& source, Vec3 t, float m, WaterRay& water,
                   Tally& tally, TallySky&& tally_sky) {
  for (int k = 0;; ++k) {
    Vec3 h{0.0, 0.0, -1.0};
    if (!o.level() && !draw_facet_from_air(o, source, t, h)) {
      tally_sky(t, m);  // no wave can face it: it escapes
      return;
    }
    const IntoWater e = into_water(o, Vec3{-t.x, -t.y, -t.z}, h);
    join_water_ray(source, water, Vec3{-e.u.x, -e.u.y, -e.u.z},
                   static_cast<float>((1.0 - e.R) * m));
    t = reflect(t, h, -e.cos_a);
    m = static_cast<float>(e.R * m);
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

// The whole meeting of a ray along d (going up) with weight w with the sea
// surface: facet after facet while the reflected ray still points up, at most
// 1 + kMaxRecrossings crossings. At each, the transmitted part is tallied in
// its sky quad, lost when refracted down into the water, or, on a rough sea,
// tested for masking (a blocked part meets the other wave from the air); the
// reflected part goes on, and is tested for masking in the water. On return
// d is the ray going down into the water and w its weight (0 when it was
// dropped, counted in tally.lost.discarded). `on_crossing` sees each
// crossing (for tracks and diagnostics). `first_share(in, cos_h, cos_t,
// quad)` scales the part refracted at the first facet that escapes at once
// (the ray along `in` met a facet normal at cos_h to the vertical and left
// it at cos_t); every later part is tallied whole.
template <class Dir, class Source, class OnCrossing, class Share = WholeShare>
void cross_surface(const SurfaceOptics& o, Source& source, Dir& d, float& w, Tally& tally,
                   OnCrossing&& on_crossing, Share&& first_share = Share{}) {
  using Way = SurfaceWay<Dir>;
  const bool level = o.level();
  for (int k = 0;; ++k) {
    const Dir in = d;
    const FacetSplit<Dir> f = Way::split(o, source, d, w);
    Crossing<Dir> report;
    report.transmitted = f.transmitted;
    report.transmitted_weight = f.transmitted_weight;
    if (f.tir) {
      report.transmission = Transmission::kTotalInternalReflection;
      ++tally.ntir;
    } else if (level && Way::refracted_down(o, f.transmitted)) {  // not tallied
      report.transmission = Transmission::kAnomalous;
      ++tally.nanomal;
      tally.lost.anomalous += f.transmitted_weight;
    }
    bool again = false;
    if (level) {
      if (report.transmission == Transmission::kTallied) {
        Way::escape(o, in, f, k == 0, tally, first_share);
      }
      again = Way::points_up(o, d);
    } else {
      WaterRay water{Way::vector(d), w};
      const Vec3 reflected = water.u;
      if (report.transmission == Transmission::kTallied) {
        const auto tally_sky = [&](const Vec3& t, float m) { Way::tally_along(o, t, m, tally); };
        if (leave_into_air(o, source, Way::vector(f.transmitted), f.transmitted_weight, water,
                           tally, tally_sky) == AirPart::kEscaped) {
          Way::escape(o, in, f, k == 0, tally, first_share);
        } else {
          report.transmission = Transmission::kBlocked;
        }
      }
      if (water.u.x != reflected.x || water.u.y != reflected.y || water.u.z != reflected.z) {
        Way::set(o, d, water.u);  // a part that entered the water goes on
      }
      w = water.w;
      again = meets_surface_again(o, source, water.u, false);
    }
    report.meets_again = again;
    if (again && k == kMaxRecrossings) {
      report.discarded = true;
      report.reflected = d;
      report.reflected_weight = w;
      tally.lost.discarded += w;
      w = 0.0F;
    }
    on_crossing(report);
    if (!again || report.discarded) return;  // back down into the water, or dropped
  }
}

// The Sun's beam along -a (a toward the Sun, a.z < 0, weight 1) through the
// waves. One path is set apart: the first facet's refracted part leaving it
// into the water unmasked (`direct`, its weight), which the point Sun's
// facet samples count in their own way. The rest is followed as the
// tracer's crossings follow light: the first facet's reflected part meeting
// further waves from the air, and its refracted part when another wave
// masks it, met again from below. The parts that end going down into the
// water are joined into one ray (`water`, its weight their sum, 0 when none
// does); parts that end in the sky are tallied into `sky`, and those dropped
// after the last allowed facet go to sky.lost.discarded.
struct SunBeam {
  WaterRay water{Vec3{0.0, 0.0, 1.0}, 0.0F};
  float direct = 0.0F;
};
template <class Source>
SunBeam sun_through_waves(const SurfaceOptics& o, Source& source, const Vec3& a, Tally& sky) {
  SunBeam out;
  const Vec3 beam{-a.x, -a.y, -a.z};
  Vec3 h{0.0, 0.0, -1.0};
  if (!draw_facet_from_air(o, source, beam, h)) return out;
  const IntoWater e = into_water(o, a, h);
  const auto tally_sky = [&](const Vec3& t, float m) {
    SurfaceWay<Vec3>::tally_along(o, t, m, sky);
  };
  // Met again from below: the refracted part when masked, and what enters
  // from the air and is masked.
  WaterRay below{Vec3{-e.u.x, -e.u.y, -e.u.z}, 0.0F};
  const auto refracted = static_cast<float>(1.0 - e.R);
  if (meets_surface_again(o, source, below.u, false)) {
    below.w = refracted;
  } else {
    out.direct = refracted;
  }
  const Vec3 r = reflect(beam, h, -e.cos_a);
  const auto reflected = static_cast<float>(e.R);
  WaterRay entered{r, 0.0F};
  if (leave_into_air(o, source, r, reflected, entered, sky, tally_sky) == AirPart::kEscaped) {
    tally_sky(r, reflected);
  } else if (entered.w > 0.0F) {
    if (meets_surface_again(o, source, entered.u, false)) {
      join_water_ray(source, below, entered.u, entered.w);
    } else {
      out.water = entered;
    }
  }
  if (below.w > 0.0F) {
    Vec3 u = below.u;
    float w = below.w;
    cross_surface(o, source, u, w, sky, [](const Crossing<Vec3>&) {});
    join_water_ray(source, out.water, u, w);
  }
  return out;
}

}  // namespace korva
