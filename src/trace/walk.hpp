// One ray's walk through the scene, event by event: the launch at the
// detector, free paths through the water, reflections off the reef top and
// wall, scatterings, and meetings with the sea surface, where the weight that
// leaves the water is tallied by sky quad. The physics of every event is
// written here once, for both stream modes.
//
// What differs between the modes is an arithmetic policy, a template
// parameter (so the walk makes no virtual calls): how a direction is held
// and turned, which deviates are drawn for it and in which order, and how the
// sea surface is crossed. AngleArithmetic (angle_arithmetic.hpp) keeps the
// reference stream's documented angles and draw order; CosineArithmetic
// (cosine_arithmetic.hpp) works in direction cosines on the per-ray streams.
// A policy gives:
//   Rng, Dir                      the random source and the direction
//   free_path()                   a free path [m]
//   launch(d, tsrb_hint)          the first direction, from the detector's response
//   scatter(d)                    a scattering (none for iphase 0)
//   lambert_top(d), lambert_wall(d)  a Lambertian reflection off the reef
//   turned_step(d, s), reflected_step(d, s)  the offset of a free path s
//                                 after a turn, and after a reflection
//   start_ray(iray), at_vertex(law, d, x, y, z, w, tally)  the start of a ray
//                                 and each vertex it leaves (where the per-ray
//                                 policy adds local estimates; see
//                                 local_estimate.hpp)
//   aim(law, d, w)                after a scattering or a wall reflection drew
//                                 d: the direction the ray goes on in and the
//                                 weight it carries there (with local
//                                 estimates, aimed at the sky now and then;
//                                 see aiming.hpp)
//   cross_surface(d, w, tally, on_crossing)  the meeting with the sea surface
//   goes_on(w)                    whether a ray of weight w goes on after a
//                                 flight or a surface meeting (the weight
//                                 floor, or Russian roulette, which may
//                                 change w)
//   theta_deg(d), phi_deg(d)      the direction's angles for track lines
//   and, for what cross_surface reports: transmitted_deg, anomaly_theta_deg,
//   discarded_theta_deg.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "numerics/fixed_format.hpp"
#include "run/tally.hpp"
#include "trace/segment.hpp"
#include "trace/spectral.hpp"
#include "trace/trace_config.hpp"
#include "trace/trace_loop.hpp"
#include "trace/track_file.hpp"
#include "trace/vertex.hpp"

namespace korva {

// A ray that runs on and on (no absorption, no weight floor) would fill the
// disk, or the memory of its chunk, with its track: its lines stop here.
inline constexpr std::int32_t kMaxTrackLinesPerRay = 10000;

// Where the walk asks its loop whether to go on: after every scattering and
// after every meeting with the sea surface.
enum class Watchpoint { kScattered, kLeftSurface };

template <class Arith>
class Walk {
 public:
  using Rng = typename Arith::Rng;
  using Dir = typename Arith::Dir;

  Walk(const TraceConfig& config, Rng& rng) : base_(config), rng_(rng), arith_(config, rng) {
    if constexpr (kSpectral) {
      if (config.spectral) {
        spectral_.emplace(config.spectral->bands);
        arith_.follow(&*spectral_);
      }
    } else if (config.spectral) {
      throw std::logic_error("a spectral run needs the per-ray arithmetic");
    }
  }

  // Before the rays of a run or a chunk: where to write, what to tally into.
  void begin(const TraceSinks& sinks, Tally& tally) {
    out_ = sinks;
    tally_ = &tally;
    if (spectral_) {
      tally.spectral_bands(spectral_->bands().padded, base_.point_suns.size());
    }
    tracking_ = out_.tracks != nullptr;
    arith_.attach(&out_);
  }

  // Traces ray iray to its end. `watch(Watchpoint)` returning true ends the
  // walk there, with false.
  template <class Watch>
  bool trace(std::int64_t iray, Watch&& watch);

  // The track's line that ends a ray (counted against the ray's lines).
  void track_end() { track_line(-1, 0, 0, 0, 0, 0, 0, 0, 0.0F, 0.0F, 0.0F, "end of photon"); }
  // Whether tracks are still being written.
  bool tracking() const { return tracking_; }

 private:
  enum class Step { kSegment, kContinuation, kSurface, kEnd, kStop };
  // Whether the arithmetic can trace spectral runs (the per-ray one).
  static constexpr bool kSpectral = requires(Arith & a) { a.use_band(std::size_t{0}); };
  // The cosine between the directions before and after a turn.
  double turned_cosine(const Dir& before, const Dir& after) const {
    if constexpr (kSpectral) {
      return arith_.cosine(before, after);
    } else {
      return 1.0;
    }
  }

  struct Ray {
    double x = 0, y = 0, z = 0;     // segment start [m]
    double x2 = 0, y2 = 0, z2 = 0;  // segment end [m]
    Dir d;                          // direction
    double s = 0;                   // free path of the segment [m]
    float wt = 1;
    std::int32_t nseg = 2;
  };

  void launch(Ray& r, std::int64_t iray);
  // A new segment of the free path r.s from (x0, y0, z0), `step` long.
  void advance(Ray& r, double x0, double y0, double z0, const Offset& step) {
    r.x = x0;
    r.y = y0;
    r.z = z0;
    r.x2 = x0 + step.dx;
    r.y2 = y0 + step.dy;
    r.z2 = z0 + step.dz;
    ++tally_->npaths;
  }
  Step segment_step(Ray& r);
  template <class Watch>
  Step continuation_step(Ray& r, Watch& watch);
  template <class Watch>
  Step surface_exit(Ray& r, Watch& watch);
  Step top_reflection(Ray& r);
  Step wall_reflection(Ray& r, double yw, double zw);
  Step anomalous(Ray& r);
  template <class Report>
  void on_crossing(const Report& c);

  // A track line of the ray's segment from its start to (x2, y2, z2), with
  // the ray's counter, free path and direction and the weight w.
  void track_to(const Ray& r, double x2, double y2, double z2, float w, const char* kind) {
    if (tracking_) {
      track_line(r.nseg, r.x, r.y, r.z, x2, y2, z2, r.s, w, arith_.theta_deg(r.d),
                 arith_.phi_deg(r.d), kind);
    }
  }
  void track_line(std::int32_t counter, double x1, double y1, double z1, double x2, double y2,
                  double z2, double s, float w, float theta_deg, float phi_deg, const char* kind) {
    if (tracking_ && ray_track_lines_ < kMaxTrackLinesPerRay) {
      ++ray_track_lines_;
      write_track_line(*out_.tracks, counter, static_cast<float>(x1), static_cast<float>(y1),
                       static_cast<float>(z1), static_cast<float>(x2), static_cast<float>(y2),
                       static_cast<float>(z2), static_cast<float>(s), w, theta_deg, phi_deg, kind);
    }
  }

  // The run's configuration, and in a spectral run the one of the ray's hero
  // band (same geometry, the hero's optics).
  const TraceConfig& base_;
  const TraceConfig* cfg_ = &base_;
  std::optional<SpectralPath> spectral_;  // a spectral run's band weights
  Rng& rng_;
  Arith arith_;
  TraceSinks out_;
  Tally* tally_ = nullptr;
  bool tracking_ = false;
  std::int32_t ray_track_lines_ = 0;  // of the ray in flight
  int tsrb_hint_ = 1;                 // where the TSRB interval search starts
};

// ---------------------------------------------------------------------------

template <class Arith>
template <class Watch>
bool Walk<Arith>::trace(std::int64_t iray, Watch&& watch) {
  rng_.start_ray(iray);
  if constexpr (kSpectral) {
    if (spectral_) {
      const std::size_t hero = arith_.hero(iray);
      cfg_ = &base_.spectral->configs[hero];
      arith_.use_band(hero);
      spectral_->start(hero);
    }
  }
  arith_.start_ray(iray);
  Ray ray;
  launch(ray, iray);
  Step step = Step::kSegment;
  for (;;) {
    if (step == Step::kSegment) {
      step = segment_step(ray);
    } else if (step == Step::kContinuation) {
      step = continuation_step(ray, watch);
    } else if (step == Step::kSurface) {
      step = surface_exit(ray, watch);
    } else {
      return step == Step::kEnd;
    }
  }
}

template <class Arith>
void Walk<Arith>::launch(Ray& r, std::int64_t iray) {
  if (out_.ntrack > 0 && iray > out_.ntrack) tracking_ = false;
  ray_track_lines_ = 0;
  r.x = cfg_->xD;
  r.y = cfg_->yD;
  r.z = cfg_->zD;
  r.wt = 1.0F;
  if (tracking_) write_ray_line(*out_.tracks, iray);
  r.s = arith_.free_path();
  arith_.launch(r.d, tsrb_hint_);
  arith_.at_vertex(VertexLaw::kLaunch, r.d, r.x, r.y, r.z, r.wt, *tally_);
  advance(r, r.x, r.y, r.z, arith_.turned_step(r.d, r.s));
  r.nseg = 1;
  track_to(r, r.x2, r.y2, r.z2, 1.0F, "initial");
  r.nseg = 2;
}

template <class Arith>
typename Walk<Arith>::Step Walk<Arith>::segment_step(Ray& r) {
  double yw = 0.0;
  double zw = 0.0;
  switch (classify_segment(*cfg_, r.x, r.y, r.z, r.x2, r.y2, r.z2, yw, zw)) {
    case Segment::kTooDeep:
      ++tally_->ntoodeep;
      return Step::kEnd;
    case Segment::kSurface:
      return Step::kSurface;
    case Segment::kTop:
      return top_reflection(r);
    case Segment::kWall:
      return wall_reflection(r, yw, zw);
    case Segment::kAnomalous:
      return anomalous(r);
    default:
      return Step::kContinuation;
  }
}

template <class Arith>
typename Walk<Arith>::Step Walk<Arith>::anomalous(Ray& r) {
  ++tally_->nanomal;
  tally_->lost.anomalous += r.wt;
  if (out_.anomalies != nullptr)
    write_anomaly_line(*out_.anomalies, r.x, r.y, r.z, r.x2, r.y2, r.z2);
  track_to(r, r.x2, r.y2, r.z2, 0.0F, "anomalous");
  return Step::kEnd;
}

template <class Arith>
typename Walk<Arith>::Step Walk<Arith>::top_reflection(Ray& r) {
  const double f = (r.z - cfg_->ztop) / (r.z - r.z2);
  const double xh = r.x + (r.x2 - r.x) * f;
  const double yh = r.y + (r.y2 - r.y) * f;
  track_to(r, xh, yh, cfg_->ztop, r.wt, "top incident");
  ++tally_->ntopref;
  arith_.lambert_top(r.d);
  if (spectral_) {
    r.wt = static_cast<float>(r.wt * spectral_->boundary(f * r.s, &base_.spectral->bands.rtop_f));
  } else {
    r.wt = r.wt * cfg_->Rtop;
  }
  arith_.at_vertex(VertexLaw::kTop, r.d, xh, yh, cfg_->ztop, r.wt, *tally_);
  r.s = arith_.free_path();
  advance(r, xh, yh, cfg_->ztop, arith_.reflected_step(r.d, r.s));
  track_to(r, r.x2, r.y2, r.z2, r.wt, "top reflected");
  return Step::kContinuation;
}

template <class Arith>
typename Walk<Arith>::Step Walk<Arith>::wall_reflection(Ray& r, double yw, double zw) {
  track_to(r, 0.0, yw, zw, r.wt, "wall incident");
  ++tally_->nwallref;
  if (spectral_) {
    const double t = std::sqrt(r.x * r.x + (r.y - yw) * (r.y - yw) + (r.z - zw) * (r.z - zw));
    r.wt = static_cast<float>(r.wt * spectral_->boundary(t, &base_.spectral->bands.rwall_f));
  }
  r.s = arith_.free_path();
  if (!spectral_) r.wt = r.wt * cfg_->Rwall;
  arith_.lambert_wall(r.d);
  arith_.at_vertex(VertexLaw::kWall, r.d, 0.0, yw, zw, r.wt, *tally_);
  arith_.aim(VertexLaw::kWall, r.d, r.wt);
  advance(r, 0.0, yw, zw, arith_.reflected_step(r.d, r.s));
  track_to(r, r.x2, r.y2, r.z2, r.wt, "wall reflected");
  return Step::kContinuation;
}

template <class Arith>
template <class Watch>
typename Walk<Arith>::Step Walk<Arith>::continuation_step(Ray& r, Watch& watch) {
  if (!arith_.goes_on(r.wt)) return Step::kEnd;
  if (r.z2 <= 0.0) return Step::kSurface;
  if (spectral_) {
    r.wt = static_cast<float>(r.wt * spectral_->collision(r.s));
    const Dir in = r.d;
    arith_.at_vertex(VertexLaw::kScatter, r.d, r.x2, r.y2, r.z2, r.wt, *tally_);
    arith_.scatter(r.d);
    arith_.aim(VertexLaw::kScatter, r.d, r.wt);
    r.wt = static_cast<float>(r.wt * spectral_->scattered(turned_cosine(in, r.d)));
  } else {
    r.wt = r.wt * cfg_->omega0;
    arith_.at_vertex(VertexLaw::kScatter, r.d, r.x2, r.y2, r.z2, r.wt, *tally_);
    arith_.scatter(r.d);
    arith_.aim(VertexLaw::kScatter, r.d, r.wt);
  }
  r.s = arith_.free_path();
  advance(r, r.x2, r.y2, r.z2, arith_.turned_step(r.d, r.s));
  ++r.nseg;
  track_to(r, r.x2, r.y2, r.z2, r.wt, "normal");
  return watch(Watchpoint::kScattered) ? Step::kStop : Step::kSegment;
}

template <class Arith>
template <class Watch>
typename Walk<Arith>::Step Walk<Arith>::surface_exit(Ray& r, Watch& watch) {
  const double dz = r.z2 - r.z;
  if (std::fabs(dz) < 1e-6) {  // level segment: no crossing point
    ++tally_->nanomal;
    tally_->lost.anomalous += r.wt;
    return Step::kEnd;
  }
  const double xs = r.x - r.z * (r.x2 - r.x) / dz;
  const double ys = r.y - r.z * (r.y2 - r.y) / dz;
  track_to(r, xs, ys, 0.0, r.wt, "surface incident");
  tally_->lost.reached += r.wt;
  // The flight's length to the surface [m], for a spectral run's ratios.
  const double t = spectral_ ? r.s * r.z / (r.z - r.z2) : 0.0;
  if (spectral_) {
    spectral_->vertex();
    tally_->band_factors = spectral_->leg(t);
  }
  arith_.cross_surface(r.d, r.wt, *tally_, [&](const auto& c) { on_crossing(c); });
  if (spectral_) {
    tally_->band_factors = nullptr;
    r.wt = static_cast<float>(r.wt * spectral_->boundary(t, nullptr));
  }
  if (!arith_.goes_on(r.wt)) return Step::kEnd;
  r.s = arith_.free_path();
  advance(r, xs, ys, 0.0, arith_.reflected_step(r.d, r.s));
  track_to(r, r.x2, r.y2, r.z2, r.wt, "surface reflected");
  // A ray can bounce between the surface and open water without scattering
  // (no scattering water, a weight floor of 0): it is watched here as well.
  return watch(Watchpoint::kLeftSurface) ? Step::kStop : Step::kSegment;
}

// The track lines and diagnostics of one facet of a surface meeting.
template <class Arith>
template <class Report>
void Walk<Arith>::on_crossing(const Report& c) {
  float theta = 0.0F;
  float phi = 0.0F;
  if (c.transmission == Transmission::kAnomalous && tracking_) {
    if (out_.console != nullptr) {
      // "anomolous" (sic): a fixed output text, kept as scripts match it.
      *out_.console << " anomolous downward-transmitted ray at the sea surface;  thetap, w ="
                    << fmt_f(arith_.anomaly_theta_deg(c), 10, 3)
                    << fmt_e(c.transmitted_weight, 12, 3) << '\n';
    }
    arith_.transmitted_deg(c, theta, phi);
    track_line(99, 0, 0, 0, 0, 0, 0, 0, c.transmitted_weight, theta, phi, "anomalous");
  } else if (c.transmission == Transmission::kTallied && tracking_) {
    arith_.transmitted_deg(c, theta, phi);
    track_line(99, 0, 0, 0, 0, 0, 0, 0, c.transmitted_weight, theta, phi, "surface refracted");
  }
  if (c.discarded && out_.printout != nullptr) {
    *out_.printout << " anomalous reflected ray discarded at surface: "
                   << free_real(arith_.discarded_theta_deg(c)) << ' '
                   << free_real(c.reflected_weight) << '\n';
  }
}

}  // namespace korva
