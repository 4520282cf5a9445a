// The backward ray tracer: rays leave the detector, run free paths through
// scattering water, reflect off the reef top and wall, and cross the sea
// surface, where their transmitted weight is tallied by sky quad.
//
// A Tracer reads its inputs from a const configuration and changes only what
// it owns: the tallies, the counters, its random source and the outputs it is
// handed. The random source is a template parameter (see streams.hpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <utility>

#include "numerics/fixed_format.hpp"
#include "optics/samplers.hpp"
#include "optics/surface.hpp"
#include "platform/errors.hpp"
#include "run/elapsed.hpp"
#include "run/skygrid.hpp"
#include "run/state.hpp"
#include "run/tally.hpp"
#include "trace/trace_loop.hpp"
#include "trace/track_file.hpp"

namespace korva {

// Inputs of a trace, fixed for the whole run (angles in radians).
struct TraceConfig {
  double xD = 0, yD = 0, zD = 0;  // detector position [m]
  float thetaD = 0, phiD = 0;     // detector axis [rad]
  std::int32_t isensor = 1;
  float sin_fov = 0;            // sin FOVhalf
  float one_minus_cos_fov = 0;  // 1 - cos FOVhalf
  double ztop = 0, z2deep = 0;  // reef top and kill depth [m]
  float Rtop = 0, Rwall = 0;
  float c = 0, omega0 = 0;  // [1/m], [1]
  std::int32_t iphase = 0;
  bool hg_isotropic = false;  // g = 0 has no Henyey-Greenstein form: scatter isotropically
  // The Henyey-Greenstein inversion's constants for g: hg1 = (1 + g^2) / 2g,
  // hg2 = 1 / 2g, hg3 = 1 - g^2, gp1 = 1 + g, g2 = 2g; then
  // cos = hg1 - hg2 * (hg3 / (gp1 - g2 u))^2 (see hg_cosine).
  double hg1 = 0, hg2 = 0, hg3 = 0, gp1 = 0, g2 = 0;
  float epsRaywt = 0;
  float twopi = 0, pi = 0, rad2deg = 0;
  double time_limit = 0;  // [s]
  SurfaceOptics surface;
  const PetzoldSampler* petzold = nullptr;                 // Iphase::kPetzold
  const FournierForandSampler* fournier_forand = nullptr;  // Iphase::kFournierForand
  const TsrbSampler* tsrb = nullptr;                       // Isensor::kTsrb

  // Checks the codes the trace depends on (a documented stop for an unknown
  // detector type or phase function) and takes the samplers they need, which
  // must have been prepared.
  static TraceConfig from(const RunState& s, const Samplers& samplers);
};

// A ray that runs on and on (no absorption, no weight floor) would fill the
// disk, or the memory of its chunk, with its track: its lines stop here.
inline constexpr std::int32_t kMaxTrackLinesPerRay = 10000;

// Cosine of the one-term Henyey-Greenstein scattering angle for the uniform
// deviate u, by inversion of its cumulative distribution. Rounding can put it
// just outside [-1, 1] for g near +-1; callers check.
inline double hg_cosine(const TraceConfig& c, double u) {
  const double q = c.hg3 / (c.gp1 - c.g2 * u);
  return c.hg1 - c.hg2 * q * q;
}

// Divides the grid's tallied weights by the number of rays started (the polar
// cap once, bands 2..ntheta by sectors 1..nphi); nothing for no rays.
inline void normalise_wsum(QuadArray<double>& wsum, std::int64_t nstarted, const Cigrid& grid) {
  if (nstarted <= 0) return;
  const double n = static_cast<double>(nstarted);
  for_each_quad(grid, [&](int i, int j) { wsum(i, j) = wsum(i, j) / n; });
}

// Where a segment from (x, y, z) to (x2, y2, z2) ends up: on in the water, at
// the sea surface, too deep, on the reef top or wall (the wall's crossing point
// in yw, zw), or on an anomalous trajectory.
enum class Segment { kContinue, kSurface, kTooDeep, kTop, kWall, kAnomalous };
inline Segment classify_segment(const TraceConfig& cfg, double x, double y, double z, double x2,
                                double y2, double z2, double& yw, double& zw) {
  constexpr double kTol = 1e-6;  // geometric tolerance [m]
  const double ztop = cfg.ztop;
  if (x >= 0.0 && x2 > 0.0) {  // open water
    if (z2 >= cfg.z2deep) return Segment::kTooDeep;
    return z2 <= 0.0 ? Segment::kSurface : Segment::kContinue;
  }
  if (x <= 0.0 && x2 < 0.0) {  // over the reef top
    if (std::fabs(z - z2) < kTol || std::fabs(z - ztop) < kTol) return Segment::kContinue;
    if (z2 < ztop) return z2 <= 0.0 ? Segment::kSurface : Segment::kContinue;
    return Segment::kTop;
  }
  if (x > 0.0 && x2 <= 0.0) {  // crosses the wall plane from open water
    const double f = x / (x - x2);
    yw = y + (y2 - y) * f;
    zw = z + (z2 - z) * f;
    if (zw >= cfg.z2deep) return Segment::kTooDeep;
    if (zw > ztop) return Segment::kWall;
    if (z2 > 0.0 && z2 < ztop) return Segment::kContinue;  // over the top of the wall
    if (z2 <= 0.0) return Segment::kSurface;
    return Segment::kTop;
  }
  if (x < 0.0 && x2 >= 0.0) {  // from over the reef top toward open water
    if (std::fabs(z - z2) < kTol || std::fabs(z - ztop) < kTol) return Segment::kContinue;
    if (z >= z2) return z2 <= 0.0 ? Segment::kSurface : Segment::kContinue;
    const double f = (z - ztop) / (z - z2);
    return x + (x2 - x) * f < 0.0 ? Segment::kTop : Segment::kContinue;
  }
  // Both ends in the wall plane (or positions that are not numbers).
  if (std::fabs(x) < kTol && z2 > ztop) return Segment::kContinue;
  return Segment::kAnomalous;
}

// One " anom ray:" diagnostics line: both ends of the segment.
inline void write_anomaly_line(std::ostream& out, double x, double y, double z, double x2,
                               double y2, double z2) {
  out << " anom ray: (x1,y1,z1), (x2,y2,z2) = (" << fmt_f(x, 10, 4) << ", " << fmt_f(y, 10, 4)
      << ", " << fmt_f(z, 10, 4) << "), (" << fmt_f(x2, 10, 4) << ", " << fmt_f(y2, 10, 4) << ", "
      << fmt_f(z2, 10, 4) << ")\n";
}

template <class Streams>
class Tracer {
 public:
  Tracer(const TraceConfig& config, Streams& streams, const TraceSinks& sinks, ElapsedTimer& timer)
      : cfg_(config), rng_(streams), out_(sinks), timer_(timer) {}

  // Traces rays 1..nrays, then normalises wsum by the rays started. Ends early
  // at the time limit with the rays started so far.
  TraceEnd run(std::int64_t nrays);

  const Tally& tally() const { return tally_; }
  const UnitSpread& spread() const { return spread_; }
  // Rays started by the last run(), the ray in flight at an early end included.
  std::int64_t started() const { return started_; }
  // Whether tracks were still being written when tracing ended.
  bool tracking() const { return tracking_; }

 private:
  enum class Step { kSegment, kContinuation, kSurface, kEnd, kTimeLimit };

  struct Ray {
    double x = 0, y = 0, z = 0;     // segment start [m]
    double x2 = 0, y2 = 0, z2 = 0;  // segment end [m]
    double xn = 0, yn = 0, zn = 0;  // unit direction after the last rotation
    double s = 0;                   // free path of the segment [m]
    float theta = 0, phi = 0;       // direction [rad]
    float wt = 1;
    std::int32_t nseg = 2;
  };

  // Traces ray iray to its end; false when the run must end inside it.
  bool trace_ray(std::int64_t iray);

  double draw() { return rng_.uniform(); }
  double free_path() { return -std::log(draw()) / cfg_.c; }
  void launch(Ray& r, std::int64_t iray);
  void rotate(Ray& r, float theta_p, float phi_p) const;
  void advance_along(Ray& r, double x0, double y0, double z0);
  Step segment_step(Ray& r);
  Step continuation_step(Ray& r);
  Step surface_exit(Ray& r);
  Step top_reflection(Ray& r);
  Step wall_reflection(Ray& r, double yw, double zw);
  Step anomalous(Ray& r);
  float scattering_angle();
  bool time_is_up() { return loop_->time_is_up(); }
  // A track line of the ray's segment from its start to (x2, y2, z2), with
  // the ray's counter, free path and direction and the weight w.
  void track_to(const Ray& r, double x2, double y2, double z2, float w, const char* kind) {
    track_line(r.nseg, r.x, r.y, r.z, x2, y2, z2, r.s, w, r.theta, r.phi, kind);
  }
  // A track line without a position: weight w leaving along (theta, phi)
  // (counter 99), or the end of the ray (counter -1).
  void track_event(std::int32_t counter, float w, float theta, float phi, const char* kind) {
    track_line(counter, 0, 0, 0, 0, 0, 0, 0, w, theta, phi, kind);
  }
  void track_line(std::int32_t counter, double x1, double y1, double z1, double x2, double y2,
                  double z2, double s, float w, float theta, float phi, const char* kind) {
    if (tracking_ && ray_track_lines_ < kMaxTrackLinesPerRay) {
      ++ray_track_lines_;
      write_track_line(*out_.tracks, counter, static_cast<float>(x1), static_cast<float>(y1),
                       static_cast<float>(z1), static_cast<float>(x2), static_cast<float>(y2),
                       static_cast<float>(z2), static_cast<float>(s), w, theta * cfg_.rad2deg,
                       phi * cfg_.rad2deg, kind);
    }
  }

  const TraceConfig& cfg_;
  Streams& rng_;
  TraceSinks out_;
  ElapsedTimer& timer_;
  TraceLoop* loop_ = nullptr;  // of the run() in progress
  Tally tally_;
  UnitSpread spread_;
  std::int64_t started_ = 0;
  bool tracking_ = false;
  std::int32_t ray_track_lines_ = 0;  // of the ray in flight
  int tsrb_hint_ = 1;                 // where the TSRB interval search starts
};

// ---------------------------------------------------------------------------

template <class Streams>
TraceEnd Tracer<Streams>::run(std::int64_t nrays) {
  tally_ = Tally{};
  tracking_ = out_.tracks != nullptr;
  TraceLoop loop(out_, nrays, cfg_.time_limit, timer_, *cfg_.surface.sizes);
  loop_ = &loop;
  tally_.unit = &loop.unit_weights();
  const TraceEnd end = loop.run([&](std::int64_t k) {
    for (std::int64_t iray = loop.first_ray(k); iray <= loop.last_ray(k); ++iray) {
      loop.count(1);
      if (!trace_ray(iray)) {
        loop.end_early(iray);  // the ray in flight counts as started
        return false;
      }
      loop.done_to(iray);
      if (time_is_up()) {
        loop.end_early(iray);
        return false;
      }
      track_event(-1, 0.0F, 0.0F, 0.0F, "end of photon");
    }
    return true;
  });
  tally_.unit = nullptr;
  loop_ = nullptr;
  started_ = loop.started();
  spread_ = std::move(loop.spread());
  normalise_wsum(tally_.wsum, started_, *cfg_.surface.sizes);
  return end;
}

template <class Streams>
bool Tracer<Streams>::trace_ray(std::int64_t iray) {
  rng_.start_ray(iray);
  Ray ray;
  launch(ray, iray);
  Step step = Step::kSegment;
  for (;;) {
    if (step == Step::kSegment) {
      step = segment_step(ray);
    } else if (step == Step::kContinuation) {
      step = continuation_step(ray);
    } else if (step == Step::kSurface) {
      step = surface_exit(ray);
    } else {
      break;
    }
  }
  return step != Step::kTimeLimit;
}

template <class Streams>
void Tracer<Streams>::launch(Ray& r, std::int64_t iray) {
  if (out_.ntrack > 0 && iray > out_.ntrack) tracking_ = false;
  ray_track_lines_ = 0;
  r.x = cfg_.xD;
  r.y = cfg_.yD;
  r.z = cfg_.zD;
  r.wt = 1.0F;
  if (tracking_) write_ray_line(*out_.tracks, iray);
  r.s = free_path();
  r.theta = cfg_.thetaD;
  r.phi = cfg_.phiD;

  const double u = draw();
  float theta_p = 0.0F;
  switch (cfg_.isensor) {
    case Isensor::kRadiance:  // top-hat field of view: uniform in solid angle within FOVhalf
      theta_p = static_cast<float>(std::asin(cfg_.sin_fov * std::sqrt(u)));
      break;
    case Isensor::kTsrb:  // the TSRB instrument's measured response
      theta_p = static_cast<float>((*cfg_.tsrb)(static_cast<float>(u), tsrb_hint_, *out_.errors));
      break;
    case Isensor::kPlane:  // cosine response
      theta_p = static_cast<float>(std::asin(std::sqrt(u)));
      break;
    default:  // kHemispherical and kScalar: uniform over the cap of half-angle FOVhalf
      theta_p = static_cast<float>(std::acos(1.0 - u * cfg_.one_minus_cos_fov));
      break;
  }
  const auto phi_p = static_cast<float>(cfg_.twopi * draw());
  rotate(r, theta_p, phi_p);
  r.x2 = r.x + r.s * r.xn;
  r.y2 = r.y + r.s * r.yn;
  r.z2 = r.z + r.s * r.zn;
  ++tally_.npaths;
  r.nseg = 1;
  track_to(r, r.x2, r.y2, r.z2, 1.0F, "initial");
  r.nseg = 2;
}

// Turns the direction by the polar deflection theta_p at azimuth phi_p about
// the current direction.
template <class Streams>
void Tracer<Streams>::rotate(Ray& r, float theta_p, float phi_p) const {
  const double st = std::sin(theta_p), ct = std::cos(theta_p);
  const double sp = std::sin(phi_p), cp = std::cos(phi_p);
  const double sT = std::sin(r.theta), cT = std::cos(r.theta);
  const double sP = std::sin(r.phi), cP = std::cos(r.phi);
  const double X = st * cp * cT * cP - st * sp * sP + ct * sT * cP;
  const double Y = st * cp * cT * sP + st * sp * cP + ct * sT * sP;
  const double Z = ct * cT - st * cp * sT;
  const double d = static_cast<float>(std::sqrt(X * X + Y * Y + Z * Z));
  r.xn = X / d;
  r.yn = Y / d;
  r.zn = Z / d;
  if (std::fabs(r.zn) >= 1.0) {
    r.theta = r.zn >= 0.0 ? 0.0F : static_cast<float>(std::acos(-1.0));
    r.phi = phi_p;
    return;
  }
  r.theta = static_cast<float>(std::acos(r.zn));
  float phi = 0.0F;
  if (std::fabs(r.xn) >= 1e-6 || std::fabs(r.yn) >= 1e-6) {
    phi = static_cast<float>(std::atan2(r.yn, r.xn));
  }
  const float q = phi + cfg_.twopi;
  r.phi = q - cfg_.twopi * std::trunc(q / cfg_.twopi);
}

// A new segment of the current free path from (x0, y0, z0) along the stored
// direction angles.
template <class Streams>
void Tracer<Streams>::advance_along(Ray& r, double x0, double y0, double z0) {
  const double st = std::sin(r.theta);
  r.x = x0;
  r.y = y0;
  r.z = z0;
  r.x2 = x0 + r.s * st * std::cos(r.phi);
  r.y2 = y0 + r.s * st * std::sin(r.phi);
  r.z2 = z0 + r.s * std::cos(r.theta);
  ++tally_.npaths;
}

template <class Streams>
typename Tracer<Streams>::Step Tracer<Streams>::segment_step(Ray& r) {
  double yw = 0.0;
  double zw = 0.0;
  switch (classify_segment(cfg_, r.x, r.y, r.z, r.x2, r.y2, r.z2, yw, zw)) {
    case Segment::kTooDeep:
      ++tally_.ntoodeep;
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

template <class Streams>
typename Tracer<Streams>::Step Tracer<Streams>::anomalous(Ray& r) {
  ++tally_.nanomal;
  tally_.lost.anomalous += r.wt;
  if (out_.anomalies != nullptr)
    write_anomaly_line(*out_.anomalies, r.x, r.y, r.z, r.x2, r.y2, r.z2);
  track_to(r, r.x2, r.y2, r.z2, 0.0F, "anomalous");
  return Step::kEnd;
}

template <class Streams>
typename Tracer<Streams>::Step Tracer<Streams>::top_reflection(Ray& r) {
  const double f = (r.z - cfg_.ztop) / (r.z - r.z2);
  const double xh = r.x + (r.x2 - r.x) * f;
  const double yh = r.y + (r.y2 - r.y) * f;
  track_to(r, xh, yh, cfg_.ztop, r.wt, "top incident");
  ++tally_.ntopref;
  // Lambertian about the upward normal: azimuth, then cos(theta) = -sqrt(r).
  const auto phitmp = static_cast<float>(cfg_.twopi * draw());
  r.theta = cfg_.pi - static_cast<float>(std::acos(std::sqrt(draw())));
  r.phi = cfg_.twopi - phitmp;
  r.wt = r.wt * cfg_.Rtop;
  r.s = free_path();
  advance_along(r, xh, yh, cfg_.ztop);
  track_to(r, r.x2, r.y2, r.z2, r.wt, "top reflected");
  return Step::kContinuation;
}

template <class Streams>
typename Tracer<Streams>::Step Tracer<Streams>::wall_reflection(Ray& r, double yw, double zw) {
  track_to(r, 0.0, yw, zw, r.wt, "wall incident");
  ++tally_.nwallref;
  r.s = free_path();
  r.wt = r.wt * cfg_.Rwall;
  // Lambertian about the wall normal +x, so that the wall looks equally bright
  // from every direction of the open-water half-space. Draws, in order: the
  // free path (above), the azimuth about the normal, then u with the cosine to
  // the normal sqrt(u). The depth component gives theta; the two horizontal
  // components (x > 0) give phi in (-90, 90) degrees.
  const auto phitmp = static_cast<float>(cfg_.twopi * draw());
  const double u = draw();
  const double ux = std::sqrt(u);
  const double in_wall = std::sqrt(1.0 - u);  // length of the component along the wall
  const double uy = in_wall * std::cos(phitmp);
  const double uz = in_wall * std::sin(phitmp);
  r.theta = static_cast<float>(std::acos(std::clamp(uz, -1.0, 1.0)));
  r.phi = static_cast<float>(std::atan2(uy, ux));
  advance_along(r, 0.0, yw, zw);
  track_to(r, r.x2, r.y2, r.z2, r.wt, "wall reflected");
  return Step::kContinuation;
}

template <class Streams>
float Tracer<Streams>::scattering_angle() {
  switch (cfg_.iphase) {
    case Iphase::kNone:
      return 0.0F;
    case Iphase::kHenyeyGreenstein:
      if (!cfg_.hg_isotropic) {
        const double u = draw();
        const double m = hg_cosine(cfg_, u);
        if (std::fabs(m) <= 1.0) return static_cast<float>(std::acos(m));
        if (out_.console != nullptr) {
          *out_.console << " HG dacos argd = " << free_real(m) << "  RU01d = " << free_real(u)
                        << '\n';
        }
        return 0.0F;
      }
      [[fallthrough]];
    case Iphase::kIsotropic:
      return static_cast<float>(std::acos(1.0 - 2.0 * draw()));
    case Iphase::kPetzold:
      return static_cast<float>((*cfg_.petzold)(static_cast<float>(draw())));
    default:  // kFournierForand
      return static_cast<float>((*cfg_.fournier_forand)(static_cast<float>(draw())));
  }
}

template <class Streams>
typename Tracer<Streams>::Step Tracer<Streams>::continuation_step(Ray& r) {
  if (r.wt < cfg_.epsRaywt) return Step::kEnd;
  if (r.z2 <= 0.0) return Step::kSurface;

  const float thetas = scattering_angle();
  const double u = draw();
  const float phis = cfg_.iphase == Iphase::kNone ? 0.0F : static_cast<float>(cfg_.twopi * u);
  r.x = r.x2;
  r.y = r.y2;
  r.z = r.z2;
  r.wt = r.wt * cfg_.omega0;
  r.s = free_path();
  rotate(r, thetas, phis);
  r.x2 = r.x + r.s * r.xn;
  r.y2 = r.y + r.s * r.yn;
  r.z2 = r.z + r.s * r.zn;
  ++r.nseg;
  ++tally_.npaths;
  track_to(r, r.x2, r.y2, r.z2, r.wt, "normal");
  return time_is_up() ? Step::kTimeLimit : Step::kSegment;
}

template <class Streams>
typename Tracer<Streams>::Step Tracer<Streams>::surface_exit(Ray& r) {
  const double dz = r.z2 - r.z;
  if (std::fabs(dz) < 1e-6) {  // level segment: no crossing point
    ++tally_.nanomal;
    tally_.lost.anomalous += r.wt;
    return Step::kEnd;
  }
  const double xs = r.x - r.z * (r.x2 - r.x) / dz;
  const double ys = r.y - r.z * (r.y2 - r.y) / dz;
  track_to(r, xs, ys, 0.0, r.wt, "surface incident");

  cross_surface(cfg_.surface, rng_, r.theta, r.phi, r.wt, tally_, [this](const Crossing& c) {
    if (c.transmission == Crossing::Transmission::kAnomalous && tracking_) {
      if (out_.console != nullptr) {
        // "anomolous" (sic): a fixed output text, kept as scripts match it.
        *out_.console << " anomolous downward-transmitted ray at the sea surface;  thetap, w ="
                      << fmt_f(c.thetap * cfg_.rad2deg, 10, 3) << fmt_e(c.transmitted_weight, 12, 3)
                      << '\n';
      }
      track_event(99, c.transmitted_weight, c.thetap, c.phip, "anomalous");
    } else if (c.transmission == Crossing::Transmission::kTallied) {
      track_event(99, c.transmitted_weight, c.thetap, c.phip, "surface refracted");
    }
    if (c.discarded && out_.printout != nullptr) {
      *out_.printout << " anomalous reflected ray discarded at surface: "
                     << free_real(c.reflected_theta * cfg_.rad2deg) << ' '
                     << free_real(c.reflected_weight) << '\n';
    }
  });
  if (r.wt < cfg_.epsRaywt) return Step::kEnd;

  r.s = free_path();
  advance_along(r, xs, ys, 0.0);
  track_to(r, r.x2, r.y2, r.z2, r.wt, "surface reflected");
  // A ray can bounce between the surface and open water without scattering
  // (no scattering water, a weight floor of 0): it is watched here as well.
  return time_is_up() ? Step::kTimeLimit : Step::kSegment;
}

}  // namespace korva
