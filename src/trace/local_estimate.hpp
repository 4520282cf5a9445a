// The local estimate of the per-ray mode: at every vertex of a ray (the
// launch at the detector, each scattering, each reflection off the reef top
// or wall) the weight that the vertex's next flight would carry out of the
// water through a sky quad is computed rather than waited for.
//
// Three ways reach the sky from a vertex, and each counts a share of it:
//  - the analog flight: the ray's own direction, drawn from the vertex's
//    law, reaches the surface and its first facet, and the part refracted
//    there escapes (crossings after a reflection at the surface, or after the
//    transmitted part met another wave, are not covered and tally in full);
//  - local samples: a sky direction uniform in a quad, a
//    facet from the slope law (none on a level sea), and the water direction
//    that this facet refracts into that sky direction; its value is the
//    vertex's weight times the attenuation to the surface, the reef's shadow,
//    the facet's Fresnel transmittance and the share of such rays no other
//    wave masks;
//  - forced flights: further directions u drawn from the vertex's law, each
//    carried straight to the surface with its attenuation and the reef's
//    shadow as factors, meeting a first facet drawn as the tracer draws it;
//    what escapes there is counted with the share no other wave masks. They
//    are the analog flight without its chances, and they carry the
//    forward-peaked part of a phase function, where the local samples,
//    spread evenly over the sky, seldom fall.
// All are sample points (u, facet) of one integral; the balance heuristic
// splits each point between them in proportion to how densely each way
// draws it, so their shares sum to one everywhere and the sum of all is
// unbiased. A forced flight's density is the vertex law's density f(u) times
// the tracer's facet law; the analog way's is the same times the chance
// T = exp(-c z / mu) that the flight reaches the surface unscattered (its
// weight carries no attenuation, a forced flight's carries T); the local
// way's, per mean sample, is the quad's 1/N, the slope law and the
// refraction's Jacobian. The ratio of the last to a forced flight's reduces to
//   q = n^2 cos(theta_facet) E(u) / (Omega_quad cos_air),  E(u) = mu (1 + Lambda(u)),
// and a point's share of each forced flight is f / ((T + m) f + kappa q / N),
// of the analog way T times that, where kappa is the vertex's mean number of
// local samples (as counted_kappa counts it) and m its mean number of forced
// flights. Each value is bounded by the analog one, so a forward-peaked phase
// function has no heavy tail. (Giving the analog way the share of a forced
// flight, as if it always reached the surface, is unbiased too, but lets its
// chance T carry more of the peak.)
//
// The constants below were chosen by figure of merit; docs/tuning.md keeps
// the measurements and how to repeat them.
//
// kappa (and m in proportion) follows what the vertex could still send to
// the sky: its weight, the attenuation straight up, and the share of its
// law's directions steep enough to leave the water (a detector looking along
// the wall sends none, a scattering that goes on down little), so the local
// work goes where the answer is; it depends on the vertex alone, as the
// shares require. The numbers drawn are floor(kappa + U) and floor(m + U),
// whose means are kappa and m. The scale is
// the light the detector's depth still gets, taken as exp(-a zD) with the
// absorption a: light reaches a deep detector through many small-angle
// scatterings, attenuated far less than exp(-c zD), so a scale of
// exp(-c zD) would spend the samples of every vertex above the detector's
// depth at the cap while those vertices' straight paths to the surface still
// carry little of the answer.
//
// What a local sample holds apart from the vertex (the quad, the sky
// direction, the facet, the water direction and the surface's factors) is
// drawn ahead, kSamplesPerQuad for every quad, into a pool for each unit of
// the run, a column of the pool holding one sample of every quad. A vertex
// takes floor(kappa + U) samples in sweeps (at least kShortestRun at once,
// with the probability that keeps the mean): whole columns, then a run of
// the rest from a random place of a column, each column picked at random,
// and pays only for its own part (its law's density, the attenuation, the
// reef's shadow), worked four quads at a time (sweep.hpp). A quad is thus
// sampled kappa / quads times on the mean, which is what the shares count
// (fewer for a rare run, see counted_kappa), while the vertex's count stays
// nearly fixed: whole sweeps drawn by chance would make a vertex sample every
// quad or none, and an irradiance, the sum over all quads, carried that
// chance whole (its error grew 14 times). The
// quads stand in a column in a spread order, so that a run covers the sky
// evenly. Every sample is a draw of its quad's distribution, so each
// vertex's estimate stays unbiased.
// A pool is its unit's own (drawn from the run seed and the unit's index),
// so units stay independent, the unit spread holds the pools' own scatter,
// and the outputs do not depend on which thread traces a unit.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "numerics/exp_minus.hpp"
#include "optics/law_densities.hpp"
#include "optics/surface.hpp"
#include "run/tally.hpp"
#include "trace/segment.hpp"
#include "trace/shares.hpp"
#include "trace/sweep.hpp"
#include "trace/trace_config.hpp"

namespace korva {

// The law that draws a vertex's next direction.
enum class VertexLaw { kLaunch, kScatter, kTop, kWall };

// A vertex of a ray, as the local estimate sees it.
struct Vertex {
  VertexLaw law = VertexLaw::kLaunch;
  Vec3 in;                     // scattering: the incoming direction; launch: the detector's axis
  double x = 0, y = 0, z = 0;  // [m]
  double w = 0;                // the weight the next flight carries
  double kappa = 0;            // the mean number of local samples
  double forced = 0;           // the mean number of forced flights
  double up = 0;               // the share of the law's directions steep enough to leave
  double rise = 0;             // the attenuation straight up to the surface
};

class LocalEstimate {
 public:
  // Local samples per vertex, on the mean, at the detector's depth with the
  // full weight and every direction steep, where the light is exp(-a zD);
  // capped at kMostSamples. kSamples serves the laws whose density a sweep
  // evaluates itself (Henyey-Greenstein, isotropic, the reef's Lambertian
  // laws). The Petzold and Fournier-Forand scatterings, whose densities are
  // looked up sample by sample, take kSamplesTabulated: their peaks are the
  // forced flights' work, and more local samples there gain little for
  // their cost.
  static constexpr double kSamples = 1024.0;
  static constexpr double kSamplesTabulated = 256.0;
  static constexpr double kMostSamples = 4096.0;
  // Forced flights per vertex, on the mean, on the same scale; capped at
  // kMostForced. The launch, one a ray and the whole answer of a detector
  // looking up through clear water, takes more.
  static constexpr double kForced = 32.0;
  static constexpr double kForcedLaunch = 64.0;
  static constexpr double kMostForced = 128.0;
  // Samples drawn ahead per quad for each unit's pool (a unit is at most
  // 8192 rays).
  static constexpr int kSamplesPerQuad = 32;
  // The fewest samples a vertex past the launch evaluates at once (see add):
  // one with fewer on the mean evaluates this many with the probability
  // that keeps the mean. The launch takes its own count, whatever it is: a
  // narrow detector's few samples there are most of its answer. Shorter
  // runs lose to the sweeps' set-up.
  static constexpr double kShortestRun = 64.0;
  // Whether the vertex's samples come as one run of kShortestRun drawn by
  // chance (see add).
  static bool rare_runs(const Vertex& v) {
    return v.kappa < kShortestRun && v.law != VertexLaw::kLaunch;
  }
  // kappa as the shares count it. A rare run's samples come all at once or
  // not at all: for a record that sums many quads (an irradiance, a uniform
  // sky) they are worth about kappa / kShortestRun samples, for one quad
  // kappa. The shares count kappa (kappa / kShortestRun)^(1/4), and each
  // sample's value is scaled by the same factor, so that the shares of a
  // point still sum to one. Counting kappa itself gives a record whose
  // vertices are all faint (a single-scattering radiance looking up) several
  // times the variance.
  static double run_factor(const Vertex& v) {
    return rare_runs(v) ? std::sqrt(std::sqrt(v.kappa / kShortestRun)) : 1.0;
  }
  static double counted_kappa(const Vertex& v) { return v.kappa * run_factor(v); }

  // A local sample's part apart from the vertex, in single precision (the
  // pool, read by every vertex of a unit, must stay in the cache).
  struct Sample {
    float ux = 0, uy = 0, uz = 0;  // the water direction toward the surface
    float carry = 0;  // the facet's transmittance times the share no wave masks; 0: none
    float q = 0;      // the local way's density over the analog way's, over the quad count
  };
  // A unit's pool by column: column m holds the m-th sample of every quad,
  // each part in an array of its own, so that a sweep reads a column straight
  // through. Within a column the quads stand in the spread order (place p
  // holds quad p x stride mod N of the grid's order), so that any run of
  // places is spread over the whole sky.
  struct Pool {
    std::vector<float> ux, uy, uz, carry, q;
    std::vector<float> per_depth;  // 1 / -uz: the path per metre of depth; 0 for none
    std::size_t quads = 0;
  };
  // Sample m of quad k (in the grid's order) of a pool this estimate filled.
  Sample pool_sample(const Pool& pool, std::size_t m, std::size_t k) const;

  explicit LocalEstimate(const TraceConfig& cfg);

  // Sets the vertex's mean numbers of local samples and of forced flights
  // from its law, weight, depth and incoming direction.
  void plan(Vertex& v) const {
    v.rise = exp_minus(att_ * v.z);
    const double scale = v.w * v.rise * per_reach0_;
    v.up = steep_share(v.law, v.in.z);
    const double up = v.up;
    const bool swept = sweep_law(v.law) != SweepArgs::Law::kGiven;
    v.kappa = std::min(kMostSamples, (swept ? kSamples : kSamplesTabulated) * scale * up);
    // A forced flight follows the law's own directions: a narrow field of
    // view does not make them fewer.
    v.forced =
        std::min(kMostForced, v.law == VertexLaw::kLaunch ? kForcedLaunch * scale * launch_all_up_
                                                          : kForced * scale * up);
  }
  // How a sweep has the law's density: evaluated by the sweep itself, or
  // (kGiven) looked up sample by sample before it.
  SweepArgs::Law sweep_law(VertexLaw law) const {
    switch (law) {
      case VertexLaw::kWall:
        return SweepArgs::Law::kWall;
      case VertexLaw::kTop:
        return SweepArgs::Law::kTop;
      case VertexLaw::kScatter:
        if (hg_) return SweepArgs::Law::kHenyeyGreenstein;
        if (cfg_.iphase == Iphase::kIsotropic || cfg_.iphase == Iphase::kHenyeyGreenstein) {
          return SweepArgs::Law::kUniform;
        }
        break;
      case VertexLaw::kLaunch:
        break;
    }
    return SweepArgs::Law::kGiven;
  }
  // The share of the vertex law's directions steep enough to leave the
  // water; for a scattering, `in_z` is the incoming direction's z cosine.
  double steep_share(VertexLaw law, double in_z) const;

  // The density [1/sr] with which the vertex's law draws the unit direction u.
  // A Henyey-Greenstein scattering, the commonest case of every local
  // sample, is inline.
  double density(const Vertex& v, const Vec3& u) const {
    if (v.law == VertexLaw::kScatter && hg_) {
      return henyey_greenstein_density(v.in.x * u.x + v.in.y * u.y + v.in.z * u.z, hg_scale_,
                                       cfg_.g2, cfg_.hg1);
    }
    return other_density(v, u);
  }

  // Aimed directions. Light reaches the sky from the water only within the
  // cone about straight up that Snell's window (48.6 degrees) and the waves'
  // tilt allow, and a vertex's local estimates are largest when the ray
  // travels within it: under a peaked phase function a scattering's estimate
  // is large when its incoming direction points at a bright quad. A wall
  // sends 11 % of its rays into the window and a peaked scattering of a level
  // flight hardly any, so those rare rays made most of the local estimates'
  // path variance. With local estimates the walk's next direction after a
  // scattering or a wall reflection is therefore drawn from a mixture: with
  // probability e = aim_share(law, in_z) uniform in the cone within 60
  // degrees of straight up (after the wall, the half of it in front of the
  // wall), else by the law; the weight takes f / ((1 - e) f + e g), the law's
  // density over the mixture's. Each way from the vertex (its local samples,
  // forced flights and the ray's crossing) still counts the share the law's
  // own density gives it, and those shares sum to one at every point, so the
  // sum stays unbiased.
  //
  // e is at most 1 - albedo (1 - Rwall at the wall): a ray that is not aimed
  // takes 1 / (1 - e), so with that bound its weight never grows from one
  // vertex to the next (without it, weights grow scattering by scattering in
  // clear water). A scattering whose incoming direction is already in the
  // cone is not aimed: its law's peak keeps the ray there.
  static constexpr double kAimScatter = 0.3;
  static constexpr double kAimWall = 0.5;
  static constexpr double kAimCos = 0.5;  // the cone's half-angle: 60 degrees
  static bool in_aimed_cone(double uz) { return -uz > kAimCos; }
  // The mixture's chance of the cone after a vertex of this law whose
  // incoming direction has the z cosine in_z (0: not aimed).
  double aim_share(VertexLaw law, double in_z) const {
    switch (law) {
      case VertexLaw::kWall:
        return std::min(kAimWall, 1.0 - static_cast<double>(cfg_.Rwall));
      case VertexLaw::kScatter:
        if (cfg_.iphase == Iphase::kNone || in_aimed_cone(in_z)) return 0.0;
        return std::min(kAimScatter, 1.0 - static_cast<double>(cfg_.omega0));
      case VertexLaw::kLaunch:
      case VertexLaw::kTop:
        break;
    }
    return 0.0;
  }
  // A direction uniform in the cone for the deviate u of its cosine to the
  // vertical and the azimuth's cosine and sine; after a wall reflection
  // mirrored into the water in front of the wall (+x).
  static Vec3 aimed_direction(VertexLaw law, double u, double cosp, double sinp) {
    const double up = 1.0 - u * (1.0 - kAimCos);
    const double across = std::sqrt(std::max(0.0, 1.0 - up * up));
    const double x = across * cosp;
    return {law == VertexLaw::kWall ? std::fabs(x) : x, across * sinp, -up};
  }
  // The weight's factor for the direction u out of vertex v when the cone
  // is drawn with probability e: f / ((1 - e) f + e g). Outside the cone g
  // is 0 and the factor 1 / (1 - e) needs no density, which for a tabulated
  // phase function is a table search.
  double aimed_factor(const Vertex& v, const Vec3& u, double e) const {
    const bool wall = v.law == VertexLaw::kWall;
    if (!in_aimed_cone(u.z) || (wall && !(u.x > 0.0))) return 1.0 / (1.0 - e);
    const double f = density(v, u);
    const double g = (wall ? 2.0 : 1.0) / (2.0 * std::numbers::pi * (1.0 - kAimCos));
    // The pole of a tabulated law's forward peak (mu rounded to 1): the
    // law's part alone.
    if (!(f < std::numeric_limits<double>::infinity())) return 1.0 / (1.0 - e);
    return f / ((1.0 - e) * f + e * g);
  }

  // The share of the analog way for a first facet: the flight along u met the
  // facet whose normal makes cos_h with the vertical and escaped at cosine
  // cos_a to it into quad q. The flight got there unscattered, with the
  // chance exp(-c z / mu) that is its density's factor.
  double analog_share(const Vertex& v, const Vec3& u, double cos_h, double cos_a,
                      QuadIndex q) const {
    const double f = density(v, u);
    if (!(f > 0.0)) return 0.0;  // a direction the law cannot draw: not this flight
    const double t = exp_minus(att_ * (v.z / -u.z));
    const double all = shared_by(v, u, f, t, cos_h, cos_a, q);
    assert(!(all > 0.0) || shares_sum_to_one(v, u, f, t, cos_h, cos_a, q, all));
    return all > 0.0 ? t * f / all : 1.0;  // 0 / 0: no other way could draw it
  }
  // What a point's shares are divided by (balance_denominator), with kappa as
  // counted_kappa counts it; a sweep takes the same in single precision.
  double shared_by(const Vertex& v, const Vec3& u, double f, double t, double cos_h, double cos_a,
                   QuadIndex q) const {
    return balance_denominator(t, v.forced, f, local_part(v, u, cos_h, cos_a, q));
  }
  // The local samples' part of that sum: kappa q.
  double local_part(const Vertex& v, const Vec3& u, double cos_h, double cos_a, QuadIndex q) const {
    return counted_kappa(v) * ratio(u, cos_h, cos_a, omega_(q.i, q.j));
  }

  // A forced flight: the vertex's law drew the unit direction u; the flight
  // is carried straight to the surface with its attenuation as a factor
  // rather than a chance, and meets a first facet drawn as the tracer draws
  // it. Its part that escapes there is tallied with its share.
  template <class Source>
  void force(const Vertex& v, const Vec3& u, Source& source, Tally& tally) const;

  // The point Sun: what one Sun direction holds apart from the vertex, as a
  // Sample does for a quad. `value` is the facet's transmittance times the
  // share no wave masks times the Jacobian from the air's solid angle to the
  // water's, cos_a / (n^2 cos_h E(u)): the factor that makes a local sample's
  // value a density per steradian of air (a quad's local tally is that
  // density integrated over the quad). 0: none.
  struct SunSample {
    float ux = 0, uy = 0, uz = 0;
    float value = 0;
  };
  // Facets drawn ahead for each unit's pool on a rough sea, shared by every
  // Sun (a level sea has one, exact).
  static constexpr int kSunFacets = 128;
  // On a rough sea each Sun's pool also holds this many beams followed
  // through the waves by every other path (sun_through_waves): light that
  // meets more than one facet. A level sea has none. They carry a few percent
  // of the Sun's light, so a vertex evaluates them with the probability
  // 1 / kSunBeamEvery only, each counting kSunBeamEvery times.
  static constexpr int kSunBeams = 32;
  static constexpr double kSunBeamEvery = 4.0;
  // The least share of vertices past the launch that evaluate the point Sun:
  // a vertex whose reach is small is evaluated with the probability of its
  // reach relative to the detector's, at least this, and counts 1/probability.
  static constexpr double kSunFloor = 1.0 / 16.0;

  int sun_facets() const { return cfg_.surface.level() ? 1 : kSunFacets; }
  int sun_beams() const { return cfg_.surface.level() ? 0 : kSunBeams; }

  // Draws a unit's point-Sun pool: sun_facets() samples of every Sun in
  // turn; then fill_sun_beams appends sun_beams() of every Sun in turn.
  template <class Source>
  void fill_suns(std::vector<SunSample>& pool, Source& source) const;
  template <class Source>
  void fill_sun_beams(std::vector<SunSample>& pool, Source& source) const;

  // Adds the vertex's local estimate toward every Sun direction to `out` (one
  // per Sun), the vertex evaluated with a probability that follows its reach
  // (the vertex's steep share, set by plan); every Sun at the launch.
  template <class Source>
  void add_suns(const Vertex& v, const std::vector<SunSample>& pool, Source& source,
                std::vector<double>& out) const;

  // Draws a unit's pool: kSamplesPerQuad samples of every quad in turn.
  template <class Source>
  void fill(Pool& pool, Source& source) const;

  // Adds the vertex's floor(kappa + U) local samples from `pool`, in sweeps
  // picked with `source` (see the top of this file).
  template <class Source>
  void add(const Vertex& v, const Pool& pool, Source& source, Tally& tally) const;

  // The pool that ray iray (1-based) picks from: its unit's.
  std::int64_t pool_unit(std::int64_t iray) const { return (iray - 1) / cfg_.unit_rays; }

 private:
  struct Quad {
    int i = 1, j = 1;
    double mu_lo = 0, dmu = 0;    // cosines of the sky zenith angle
    double phi_lo = 0, dphi = 0;  // azimuths [rad]
    double omega = 0;             // solid angle [sr]
  };

  // n^2 cos_h E(u) / (Omega cos_a) / N: the local way's density over the
  // analog way's for a vertex law of density 1, per mean sample.
  double ratio(const Vec3& u, double cos_h, double cos_a, double omega) const {
    return n2_ * cos_h * seen_area(cfg_.surface, u) / (omega * cos_a) * inv_quads_;
  }

  template <class Source>
  Sample draw(const Quad& q, Source& source) const;
  // The vertex's part of a sweep.
  SweepArgs sweep_args(const Vertex& v) const;

  double other_density(const Vertex& v, const Vec3& u) const;

  // Whether a point's shares, the crossing's T f, the forced flights' m f and
  // the local samples' kappa q, each over the sum `all` they are divided by,
  // add up to one (a debug-build check of that sum).
  bool shares_sum_to_one(const Vertex& v, const Vec3& u, double f, double t, double cos_h,
                         double cos_a, QuadIndex q, double all) const {
    const double sum = t * f / all + v.forced * (f / all) + local_part(v, u, cos_h, cos_a, q) / all;
    return std::fabs(sum - 1.0) <= 1e-9;
  }

  // The attenuation along the straight path from the vertex up to the
  // surface along the unit direction u (u.z < 0); -1 where the reef blocks
  // it (the tracer's own segment geometry).
  double attenuation_up(const Vertex& v, const Vec3& u) const {
    const double path = v.z / -u.z;
    double yw = 0.0;
    double zw = 0.0;
    const Segment reach =
        classify_segment(cfg_, v.x, v.y, v.z, v.x + path * u.x, v.y + path * u.y, 0.0, yw, zw);
    if (reach != Segment::kSurface && reach != Segment::kContinue) return -1.0;
    return exp_minus(att_ * path);
  }

  // What the facet with normal h makes of the sky direction a: the water
  // direction u that it refracts into a (toward the surface), the share that
  // passes (Fresnel transmittance times the share no wave masks; 0: none) and
  // the cosines of a to the facet and of the facet to the vertical.
  struct Refraction {
    Vec3 u;
    double carry = 0, cos_a = 0, cos_h = 1;
  };
  Refraction refract_toward(const Vec3& a, const Vec3& h) const;

  const TraceConfig& cfg_;
  bool hg_ = false;      // the scattering is Henyey-Greenstein with g != 0
  double hg_scale_ = 0;  // (1 - g^2) / 4 pi
  std::vector<Quad> quads_;
  // The spread order of a pool column: the quad at each place, and the place
  // of each quad (by the grid's order).
  struct Place {
    int i = 1, j = 1;
  };
  std::vector<Place> places_;
  std::vector<std::size_t> place_of_;
  // The steep shares: of the launch, of a wall reflection, and of a
  // scattering by the incoming z cosine (kShareRows steps from -1 to 1).
  static constexpr int kShareRows = 64;
  double launch_up_ = 0, wall_up_ = 0, top_up_ = 0;
  double launch_all_up_ = 0;  // the launch's, whatever the field of view
  std::vector<double> scatter_up_;
  QuadArray<double> omega_;
  double inv_quads_ = 0;  // 1 / the number of quads
  double att_ = 0;  // attenuation along a flight [1/m]: c, or without scattering the absorption
  // 1 / exp(-a zD), the light at the detector's depth, for kappa: a product,
  // not a division, on every vertex's critical path.
  double per_reach0_ = 1;
  double n2_ = 0;  // n^2
  Vec3 axis_;      // the detector's axis
};

inline LocalEstimate::Refraction LocalEstimate::refract_toward(const Vec3& a, const Vec3& h) const {
  const SurfaceOptics& o = cfg_.surface;
  Refraction out;
  if (!(a.x * h.x + a.y * h.y + a.z * h.z > 0.0)) return out;  // the facet faces away from a
  const IntoWater e = into_water(o, a, h);
  if (!(e.u.z < 0.0)) return out;  // it would come from above the surface
  out.u = e.u;
  out.carry = (1.0 - e.R) * unmasked(o, a);
  out.cos_a = e.cos_a;
  out.cos_h = -h.z;
  return out;
}

template <class Source>
LocalEstimate::Sample LocalEstimate::draw(const Quad& q, Source& source) const {
  Sample out;
  const double mu_a = q.mu_lo + q.dmu * source.uniform();
  const double phi = q.phi_lo + q.dphi * source.uniform();
  const double sin_a = std::sqrt(std::max(0.0, 1.0 - mu_a * mu_a));
  const Vec3 a{sin_a * std::cos(phi), sin_a * std::sin(phi), -mu_a};  // toward the sky
  const Refraction r = refract_toward(a, draw_normal(cfg_.surface, source));
  if (!(r.carry > 0.0)) return out;
  out.ux = static_cast<float>(r.u.x);
  out.uy = static_cast<float>(r.u.y);
  out.uz = static_cast<float>(r.u.z);
  out.carry = static_cast<float>(r.carry);
  out.q = static_cast<float>(ratio(r.u, r.cos_h, r.cos_a, q.omega));
  return out;
}

template <class Source>
void LocalEstimate::fill_suns(std::vector<SunSample>& pool, Source& source) const {
  // One set of facets serves every Sun, so that a Sun's samples do not
  // depend on which other Suns the run holds.
  const auto m = static_cast<std::size_t>(sun_facets());
  std::vector<Vec3> normals;
  for (std::size_t f = 0; f < m; ++f) normals.push_back(draw_normal(cfg_.surface, source));
  pool.assign(cfg_.point_suns.size() * m, SunSample{});
  std::size_t k = 0;
  for (const Vec3& a : cfg_.point_suns) {
    for (std::size_t f = 0; f < m; ++f, ++k) {
      if (!(-a.z > 0.0)) continue;  // a Sun below the horizon sends nothing
      const Refraction r = refract_toward(a, normals[f]);
      if (!(r.carry > 0.0)) continue;
      const double e = seen_area(cfg_.surface, r.u);
      pool[k].ux = static_cast<float>(r.u.x);
      pool[k].uy = static_cast<float>(r.u.y);
      pool[k].uz = static_cast<float>(r.u.z);
      pool[k].value = static_cast<float>(r.carry * r.cos_a / (n2_ * r.cos_h * e));
    }
  }
}

template <class Source>
void LocalEstimate::fill_sun_beams(std::vector<SunSample>& pool, Source& source) const {
  // The beams through more than one facet. Every Sun starts them from the
  // same state of the stream, so that they too do not depend on the other
  // Suns. A beam's ray entering the water along d with weight W stands for
  // the Sun's light per steradian of air in the water's direction -d as
  // mu_a W / (n^2 |d_z|): the flux a horizontal plane receives from a beam
  // of unit irradiance, mu_a, spread over the radiance of its direction,
  // with the facet samples' n^2.
  const auto beams = static_cast<std::size_t>(sun_beams());
  if (beams == 0) return;
  std::size_t k = pool.size();
  pool.resize(k + cfg_.point_suns.size() * beams);
  Tally scratch;
  for (const Vec3& a : cfg_.point_suns) {
    Source beam_source = source;
    for (std::size_t b = 0; b < beams; ++b, ++k) {
      if (!(-a.z > 0.0)) continue;
      const WaterRay d = sun_through_waves(cfg_.surface, beam_source, a, scratch).water;
      if (!(d.w > 0.0F) || !(d.u.z > 0.0)) continue;
      pool[k].ux = static_cast<float>(-d.u.x);
      pool[k].uy = static_cast<float>(-d.u.y);
      pool[k].uz = static_cast<float>(-d.u.z);
      pool[k].value = static_cast<float>(-a.z * d.w / (n2_ * d.u.z));
    }
  }
}

template <class Source>
void LocalEstimate::add_suns(const Vertex& v, const std::vector<SunSample>& pool, Source& source,
                             std::vector<double>& out) const {
  const std::size_t suns = cfg_.point_suns.size();
  if (suns == 0 || !(v.w > 0.0)) return;
  if (out.size() < suns) out.resize(suns, 0.0);
  double keep = 1.0;
  if (v.law != VertexLaw::kLaunch) {
    keep = std::clamp(v.w * v.up * v.rise * per_reach0_, kSunFloor, 1.0);
    if (source.uniform() >= keep) return;
  }
  // One facet of the pool for all Suns (each Sun's pick is still uniform).
  const auto m = static_cast<std::size_t>(sun_facets());
  const std::size_t facet =
      m > 1 ? std::min(m - 1, static_cast<std::size_t>(source.uniform() * double(m))) : 0;
  // The pool's samples from `first`, `stride` apart, one a Sun, each
  // counting `scale` times.
  const auto add_all = [&](const SunSample* first, std::size_t stride, double scale) {
    for (std::size_t k = 0; k < suns; ++k) {
      const SunSample& p = first[k * stride];
      if (!(p.value > 0.0F)) continue;
      const Vec3 u{p.ux, p.uy, p.uz};
      const double f = density(v, u);
      if (!(f > 0.0)) continue;
      const double along = attenuation_up(v, u);
      if (along < 0.0) continue;  // behind the reef
      out[k] += v.w * along * p.value * f * scale;
    }
  };
  add_all(pool.data() + facet, m, 1.0 / keep);
  // The beams through more than one facet, one of them for all Suns.
  const auto beams = static_cast<std::size_t>(sun_beams());
  if (beams == 0 || source.uniform() * kSunBeamEvery >= 1.0) return;
  const std::size_t beam =
      std::min(beams - 1, static_cast<std::size_t>(source.uniform() * double(beams)));
  add_all(pool.data() + suns * m + beam, beams, kSunBeamEvery / keep);
}

template <class Source>
void LocalEstimate::fill(Pool& pool, Source& source) const {
  const std::size_t n = quads_.size();
  const std::size_t size = n * kSamplesPerQuad;
  for (std::vector<float>* part :
       {&pool.ux, &pool.uy, &pool.uz, &pool.carry, &pool.q, &pool.per_depth}) {
    part->assign(size, 0.0F);
  }
  pool.quads = n;
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t m = 0; m < static_cast<std::size_t>(kSamplesPerQuad); ++m) {
      const Sample p = draw(quads_[k], source);
      const std::size_t at = m * n + place_of_[k];
      pool.ux[at] = p.ux;
      pool.uy[at] = p.uy;
      pool.uz[at] = p.uz;
      pool.carry[at] = p.carry;
      pool.q[at] = p.q;
      pool.per_depth[at] = p.carry > 0.0F ? 1.0F / -p.uz : 0.0F;
    }
  }
}

template <class Source>
void LocalEstimate::add(const Vertex& v, const Pool& pool, Source& source, Tally& tally) const {
  if (!(v.kappa > 0.0) || !(v.w > 0.0)) return;
  const std::size_t n = pool.quads;
  // floor(kappa + U) samples, or past the launch below kShortestRun a run of
  // kShortestRun with the probability kappa / kShortestRun: whole sweeps of
  // every quad, then a run of the rest from a random place.
  const double u = source.uniform();
  const auto samples =
      !rare_runs(v) ? static_cast<std::size_t>(v.kappa + u)
                    : (u * kShortestRun < v.kappa ? static_cast<std::size_t>(kShortestRun) : 0);
  if (samples == 0) return;
  SweepArgs a = sweep_args(v);
  // The sweep's values and densities, a place each.
  std::array<float, static_cast<std::size_t>(kMaxBands) * kMaxSectors> value;
  std::array<float, static_cast<std::size_t>(kMaxBands) * kMaxSectors> densities;
  const auto run = [&](std::size_t column, std::size_t from, std::size_t count) {
    const std::size_t first = column * n + from;
    a.ux = pool.ux.data() + first;
    a.uy = pool.uy.data() + first;
    a.uz = pool.uz.data() + first;
    a.carry = pool.carry.data() + first;
    a.q = pool.q.data() + first;
    a.per_depth = pool.per_depth.data() + first;
    a.n = count;
    a.density = densities.data();
    if (a.law == SweepArgs::Law::kGiven) {
      for (std::size_t k = 0; k < count; ++k) {
        densities[k] = a.carry[k] > 0.0F
                           ? static_cast<float>(density(v, Vec3{a.ux[k], a.uy[k], a.uz[k]}))
                           : 0.0F;
      }
    }
    sweep_values(a, value.data());
    for (std::size_t k = 0; k < count; ++k) {
      const Place& at = places_[from + k];
      if (value[k] >= 0.0F) tally.add(at.i, at.j, value[k]);
    }
  };
  const auto pick_column = [&] {
    return std::min(static_cast<std::size_t>(kSamplesPerQuad - 1),
                    static_cast<std::size_t>(source.uniform() * kSamplesPerQuad));
  };
  for (std::size_t whole = samples / n; whole > 0; --whole) run(pick_column(), 0, n);
  const std::size_t rest = samples % n;
  if (rest == 0) return;
  const std::size_t column = pick_column();
  const std::size_t from = std::min(n - 1, static_cast<std::size_t>(source.uniform() * double(n)));
  const std::size_t head = std::min(rest, n - from);
  run(column, from, head);
  if (head < rest) run(column, 0, rest - head);  // the run wraps round the column
}

template <class Source>
void LocalEstimate::force(const Vertex& v, const Vec3& u, Source& source, Tally& tally) const {
  if (!(u.z < 0.0)) return;  // down: this flight does not reach the surface
  const double f = density(v, u);
  if (!(f > 0.0)) return;
  const double along = attenuation_up(v, u);
  if (along < 0.0) return;  // behind the reef
  const SurfaceOptics& o = cfg_.surface;
  const FacetDeviates fd = draw_facet(o, source, u.x, u.y, -u.z);
  const Vec3 h = facet_normal(o, fd.g1, fd.g2);
  const IntoAir e = into_air(o, u, h);
  if (!e.passes) return;  // reflected whole: the analog flight goes on
  if (!(e.t.z < 0.0)) return;
  const QuadIndex q = sky_quad(o, e.t.x, e.t.y, e.t.z);
  const double share = f / shared_by(v, u, f, along, -h.z, e.cos_t, q);
  tally.add(q.i, q.j, v.w * along * (1.0 - e.R) * unmasked(o, e.t) * share);
}

}  // namespace korva
