// Crossing of the wind-roughened sea surface from below.
//
// Facet slopes are Gaussian with the Cox-Munk clean-surface variances. A ray
// meets a facet in proportion to the facet's area projected across the ray,
// and never from behind, so the facet of a crossing is drawn from the slope
// law and kept with that weight (draw_facet). The ray splits by the facet's
// Fresnel reflectance: the transmitted part is refracted into the air and
// tallied in its sky quad at once, the reflected part goes on as the ray. A
// reflection that still points up meets the surface again (cross_surface).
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

  bool level() const { return su == 0.0F && sc == 0.0F; }

  // From the run state once its grid boundaries are in radians.
  static SurfaceOptics from(const RunState& s);
};

// What happened at one crossing, for the ray-track file and the diagnostics.
struct Crossing {
  enum class Transmission { kTotalInternalReflection, kTallied, kAnomalous };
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
Crossing surface(const SurfaceOptics& optics, float g1, float g2, float& theta, float& phi,
                 float& w, Tally& tally);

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

// The normal deviates of the facet a ray along (theta, phi) meets, drawn from
// `source`. Each try takes the x slope's deviate, the y slope's, then one
// uniform deviate for the projected-area test; a rejected facet's three draws
// are spent and the next try draws anew. A level sea (wind 0) has one flat
// facet: its two deviates are drawn as documented and no test is made.
struct FacetDeviates {
  float g1 = 0.0F, g2 = 0.0F;
};
template <class Source>
FacetDeviates draw_facet(const SurfaceOptics& optics, Source& source, float theta, float phi) {
  const bool level = optics.level();
  for (;;) {
    FacetDeviates f;
    f.g1 = source.surface_normal();
    f.g2 = source.surface_normal();
    if (level) return f;
    const double st = std::sin(static_cast<double>(theta));
    if (facet_seen(optics, f.g1, f.g2, st * std::cos(static_cast<double>(phi)),
                   st * std::sin(static_cast<double>(phi)), -std::cos(static_cast<double>(theta)),
                   source.surface_uniform())) {
      return f;
    }
  }
}

// The whole meeting of a ray with the sea surface from below: facet after
// facet while the reflected ray still points up, at most 1 + kMaxRecrossings
// crossings. `on_crossing` sees each crossing (for tracks and diagnostics). On
// return theta, phi, w are the ray going down into the water (w = 0 when the
// weight was dropped, which is then counted in tally.lost.discarded).
template <class Source, class OnCrossing>
void cross_surface(const SurfaceOptics& optics, Source& source, float& theta, float& phi, float& w,
                   Tally& tally, OnCrossing&& on_crossing) {
  for (int k = 0;; ++k) {
    const FacetDeviates f = draw_facet(optics, source, theta, phi);
    Crossing c = surface(optics, f.g1, f.g2, theta, phi, w, tally);
    if (c.reflected_upward && k == kMaxRecrossings) {
      c.discarded = true;
      tally.lost.discarded += w;
      w = 0.0F;
    }
    on_crossing(c);
    if (!c.reflected_upward || c.discarded) return;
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
};

// The whole meeting of a ray along the unit vector u (u_z < 0, going up) with
// the sea surface, worked in direction cosines: facet after facet while the
// reflected ray still points up, at most 1 + kMaxRecrossings crossings. Each
// facet is drawn as draw_facet draws it (two normal deviates, then the
// projected-area test on a uniform deviate); the transmitted part is tallied
// in its sky quad. On return u is the ray going down into the water and w its
// weight (0 when it was dropped, counted in tally.lost.discarded).
template <class Source, class OnCrossing>
void cross_surface_cosines(const SurfaceOptics& o, Source& source, double& ux, double& uy,
                           double& uz, float& w, Tally& tally, OnCrossing&& on_crossing) {
  const bool level = o.level();
  const double n = o.nwater;
  for (int k = 0;; ++k) {
    float g1 = 0.0F;
    float g2 = 0.0F;
    do {
      g1 = source.surface_normal();
      g2 = source.surface_normal();
    } while (!level && !facet_seen(o, g1, g2, ux, uy, -uz, source.surface_uniform()));
    const double sx = static_cast<double>(o.su) * g1;
    const double sy = static_cast<double>(o.sc) * g2;
    const double inv_len = 1.0 / std::sqrt(1.0 + sx * sx + sy * sy);
    const double nx = sx * inv_len;
    const double ny = sy * inv_len;
    const double nz = -inv_len;                    // the facet normal points up into the air
    const double c = ux * nx + uy * ny + uz * nz;  // cosine of incidence

    CosineCrossing report;
    double R = 1.0;
    if (c > o.cos_critical) {
      const double cos_t = std::sqrt(1.0 - n * n * (1.0 - c * c));
      R = fresnel_cosines(c, cos_t, n);
      const double b = n * c - cos_t;
      report.tx = n * ux - b * nx;
      report.ty = n * uy - b * ny;
      report.tz = n * uz - b * nz;
      report.transmitted_weight = static_cast<float>((1.0 - R) * w);
      if (report.tz > 0.0) {  // refracted down into the water: not tallied
        report.transmission = Crossing::Transmission::kAnomalous;
        ++tally.nanomal;
        tally.lost.anomalous += report.transmitted_weight;
      } else {
        const QuadIndex q = sky_quad(o, report.tx, report.ty, report.tz);
        tally.add(q.i, q.j, report.transmitted_weight);
      }
    } else {
      report.transmission = Crossing::Transmission::kTotalInternalReflection;
      ++tally.ntir;
    }
    ux -= 2.0 * c * nx;
    uy -= 2.0 * c * ny;
    uz -= 2.0 * c * nz;
    w = static_cast<float>(R * w);
    if (uz < 0.0 && k == kMaxRecrossings) {
      report.discarded = true;
      report.reflected_uz = uz;
      report.reflected_weight = w;
      tally.lost.discarded += w;
      w = 0.0F;
    }
    on_crossing(report);
    if (uz >= 0.0 || report.discarded) return;  // back down into the water, or dropped
  }
}

}  // namespace korva
