#include "trace/ray_engine.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korva {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Turns the unit direction u by the polar angle with cosine `cost` (sine
// `sint`) at the azimuth with cosine `cosp` and sine `sinp` about u. Near the
// vertical the frame about u is taken from the x axis.
inline void turn(double& ux, double& uy, double& uz, double cost, double sint, double cosp,
                 double sinp) {
  if (std::fabs(uz) > 0.99999) {
    ux = sint * cosp;
    uy = sint * sinp;
    uz = uz > 0.0 ? cost : -cost;
    return;
  }
  const double across = std::sqrt(1.0 - uz * uz);
  const double k = sint / across;
  const double nx = k * (ux * uz * cosp - uy * sinp) + ux * cost;
  const double ny = k * (uy * uz * cosp + ux * sinp) + uy * cost;
  uz = -sint * cosp * across + uz * cost;
  ux = nx;
  uy = ny;
}

// Azimuth of (x, y) in [0, 2 pi).
inline double azimuth(double x, double y) {
  const double a = std::atan2(y, x);
  return a < 0.0 ? a + kTwoPi : a;
}

}  // namespace

RayEngine::RayEngine(const TraceConfig& config, std::int32_t seed) : cfg_(config), rng_(seed) {
  inv_c_ = 1.0 / static_cast<double>(cfg_.c);
  const double st = std::sin(static_cast<double>(cfg_.thetaD));
  axis_[0] = st * std::cos(static_cast<double>(cfg_.phiD));
  axis_[1] = st * std::sin(static_cast<double>(cfg_.phiD));
  axis_[2] = std::cos(static_cast<double>(cfg_.thetaD));
  const Cigrid& g = *cfg_.surface.sizes;
  for (int k = 1; k <= g.ntheta; ++k) {
    cos_band_[k] = std::cos(static_cast<double>(cfg_.surface.bounds->thetabnd(k + 1)));
  }
  const double n = cfg_.surface.nwater;
  cos_critical_ = std::sqrt(1.0 - 1.0 / (n * n));
}

// A point uniform in the unit disc (by rejection from the square, 4/pi pairs
// on average) has a uniform polar angle a; the doubled angle is uniform too,
// and its cosine and sine need no trigonometry: (x^2 - y^2, 2 x y) / r^2.
void RayEngine::azimuth_pair(double& cosp, double& sinp) {
  for (;;) {
    const double x = 2.0 * draw() - 1.0;
    const double y = 2.0 * draw() - 1.0;
    const double r2 = x * x + y * y;
    if (r2 <= 1.0 && r2 > 0.0) {
      cosp = (x * x - y * y) / r2;
      sinp = 2.0 * x * y / r2;
      return;
    }
  }
}

void RayEngine::begin_chunk(const TraceSinks& sinks) {
  out_ = sinks;
  tally_ = Tally{};
  tracking_ = out_.tracks != nullptr;
}

bool RayEngine::trace_single(std::int64_t iray) {
  rng_.start_ray(iray);
  Ray ray;
  launch(ray, iray);
  Step step = Step::kSegment;
  while (step != Step::kEnd) {
    if (step == Step::kAbandon) return false;
    if (step == Step::kSegment) {
      step = segment_step(ray);
    } else if (step == Step::kContinuation) {
      step = continuation_step(ray);
    } else {
      step = surface_exit(ray);
    }
  }
  if (tracking_) write_ray_end_line(*out_.tracks);
  return true;
}

void RayEngine::launch(Ray& r, std::int64_t iray) {
  if (out_.ntrack > 0 && iray > out_.ntrack) tracking_ = false;
  ray_track_lines_ = 0;
  r.x = cfg_.xD;
  r.y = cfg_.yD;
  r.z = cfg_.zD;
  r.wt = 1.0F;
  if (tracking_) write_ray_line(*out_.tracks, iray);
  r.s = free_path();
  const double u = draw();
  double cost = 1.0;
  double sint = 0.0;
  switch (cfg_.isensor) {
    case Isensor::kRadiance:  // top-hat field of view: uniform in solid angle within FOVhalf
      sint = cfg_.sin_fov * std::sqrt(u);
      cost = std::sqrt(1.0 - sint * sint);
      break;
    case Isensor::kTsrb: {  // the TSRB instrument's measured response
      const double t = (*cfg_.tsrb)(static_cast<float>(u), tsrb_hint_, *out_.errors);
      cost = std::cos(t);
      sint = std::sin(t);
      break;
    }
    case Isensor::kPlane:  // cosine response
      sint = std::sqrt(u);
      cost = std::sqrt(1.0 - u);
      break;
    default:  // kHemispherical and kScalar: uniform over the cap of half-angle FOVhalf
      cost = 1.0 - u * cfg_.one_minus_cos_fov;
      sint = std::sqrt(std::max(0.0, 1.0 - cost * cost));
      break;
  }
  double cosp = 1.0;
  double sinp = 0.0;
  azimuth_pair(cosp, sinp);
  r.ux = axis_[0];
  r.uy = axis_[1];
  r.uz = axis_[2];
  turn(r.ux, r.uy, r.uz, cost, sint, cosp, sinp);
  move(r, r.x, r.y, r.z);
  r.nseg = 1;
  track_to(r, r.x2, r.y2, r.z2, 1.0F, "initial");
  r.nseg = 2;
}

// A new segment of the current free path from (x0, y0, z0) along u.
void RayEngine::move(Ray& r, double x0, double y0, double z0) {
  r.x = x0;
  r.y = y0;
  r.z = z0;
  r.x2 = x0 + r.s * r.ux;
  r.y2 = y0 + r.s * r.uy;
  r.z2 = z0 + r.s * r.uz;
  ++tally_.npaths;
}

RayEngine::Step RayEngine::segment_step(Ray& r) {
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

RayEngine::Step RayEngine::anomalous(Ray& r) {
  ++tally_.nanomal;
  tally_.lost.anomalous += r.wt;
  if (out_.anomalies != nullptr)
    write_anomaly_line(*out_.anomalies, r.x, r.y, r.z, r.x2, r.y2, r.z2);
  track_to(r, r.x2, r.y2, r.z2, 0.0F, "anomalous");
  return Step::kEnd;
}

RayEngine::Step RayEngine::top_reflection(Ray& r) {
  const double f = (r.z - cfg_.ztop) / (r.z - r.z2);
  const double xh = r.x + (r.x2 - r.x) * f;
  const double yh = r.y + (r.y2 - r.y) * f;
  track_to(r, xh, yh, cfg_.ztop, r.wt, "top incident");
  ++tally_.ntopref;
  // Lambertian about the upward normal: azimuth, cosine sqrt(u), free path.
  const double phi = kTwoPi * draw();
  const double u = draw();
  const double along = std::sqrt(1.0 - u);
  r.ux = along * std::cos(phi);
  r.uy = along * std::sin(phi);
  r.uz = -std::sqrt(u);
  r.wt = r.wt * cfg_.Rtop;
  r.s = free_path();
  move(r, xh, yh, cfg_.ztop);
  track_to(r, r.x2, r.y2, r.z2, r.wt, "top reflected");
  return Step::kContinuation;
}

RayEngine::Step RayEngine::wall_reflection(Ray& r, double yw, double zw) {
  track_to(r, 0.0, yw, zw, r.wt, "wall incident");
  ++tally_.nwallref;
  r.s = free_path();
  r.wt = r.wt * cfg_.Rwall;
  // Lambertian about the wall normal +x: azimuth about it, then cosine sqrt(u).
  const double phi = kTwoPi * draw();
  const double u = draw();
  const double along = std::sqrt(1.0 - u);
  r.ux = std::sqrt(u);
  r.uy = along * std::cos(phi);
  r.uz = along * std::sin(phi);
  move(r, 0.0, yw, zw);
  track_to(r, r.x2, r.y2, r.z2, r.wt, "wall reflected");
  return Step::kContinuation;
}

double RayEngine::scattering_cosine() {
  switch (cfg_.iphase) {
    case Iphase::kHenyeyGreenstein:
      if (!cfg_.hg_isotropic) return std::clamp(hg_cosine(cfg_, draw()), -1.0, 1.0);
      [[fallthrough]];
    case Iphase::kIsotropic:
      return 1.0 - 2.0 * draw();
    case Iphase::kPetzold:
      return cfg_.petzold->cosine(static_cast<float>(draw()));
    default:  // kFournierForand
      return cfg_.fournier_forand->cosine(static_cast<float>(draw()));
  }
}

RayEngine::Step RayEngine::continuation_step(Ray& r) {
  if (r.wt < cfg_.epsRaywt) return Step::kEnd;
  if (r.z2 <= 0.0) return Step::kSurface;
  r.wt = r.wt * cfg_.omega0;
  if (cfg_.iphase != Iphase::kNone) {  // no scattering: the ray goes straight on
    const double cost = scattering_cosine();
    const double sint = std::sqrt(std::max(0.0, 1.0 - cost * cost));
    double cosp = 1.0;
    double sinp = 0.0;
    azimuth_pair(cosp, sinp);
    turn(r.ux, r.uy, r.uz, cost, sint, cosp, sinp);
  }
  r.s = free_path();
  move(r, r.x2, r.y2, r.z2);
  ++r.nseg;
  track_to(r, r.x2, r.y2, r.z2, r.wt, "normal");
  // A ray may scatter for ever (no absorption, no weight limit): the stop
  // flag is looked at every 256 scatterings.
  if (abandon_ != nullptr && (++events_ & 255U) == 0 && abandon_->load(std::memory_order_relaxed)) {
    return Step::kAbandon;
  }
  return Step::kSegment;
}

RayEngine::Step RayEngine::surface_exit(Ray& r) {
  const double dz = r.z2 - r.z;
  if (std::fabs(dz) < 1e-6) {  // level segment: no crossing point
    ++tally_.nanomal;
    tally_.lost.anomalous += r.wt;
    return Step::kEnd;
  }
  const double xs = r.x - r.z * (r.x2 - r.x) / dz;
  const double ys = r.y - r.z * (r.y2 - r.y) / dz;
  track_to(r, xs, ys, 0.0, r.wt, "surface incident");
  cross_surface(r);
  if (r.wt < cfg_.epsRaywt) return Step::kEnd;
  r.s = free_path();
  move(r, xs, ys, 0.0);
  track_to(r, r.x2, r.y2, r.z2, r.wt, "surface reflected");
  return Step::kSegment;
}

void RayEngine::cross_surface(Ray& r) {
  const SurfaceOptics& o = cfg_.surface;
  const bool level = o.su == 0.0F && o.sc == 0.0F;
  const double n = o.nwater;
  for (int k = 0;; ++k) {
    // The facet met: from the slope law, kept in proportion to its area
    // projected across the ray.
    float g1 = 0.0F;
    float g2 = 0.0F;
    do {
      g1 = rng_.surface_normal();
      g2 = rng_.surface_normal();
    } while (!level && !facet_seen(o, g1, g2, r.ux, r.uy, -r.uz, rng_.surface_uniform()));
    const double sx = static_cast<double>(o.su) * g1;
    const double sy = static_cast<double>(o.sc) * g2;
    const double inv_len = 1.0 / std::sqrt(1.0 + sx * sx + sy * sy);
    const double nx = sx * inv_len;
    const double ny = sy * inv_len;
    const double nz = -inv_len;                          // the facet normal points up into the air
    const double c = r.ux * nx + r.uy * ny + r.uz * nz;  // cosine of incidence

    double R = 1.0;
    if (c > cos_critical_) {
      const double cos_t = std::sqrt(1.0 - n * n * (1.0 - c * c));
      R = fresnel_cosines(c, cos_t, n);
      const double b = n * c - cos_t;
      const double tx = n * r.ux - b * nx;
      const double ty = n * r.uy - b * ny;
      const double tz = n * r.uz - b * nz;
      const auto transmitted = static_cast<float>((1.0 - R) * r.wt);
      if (tz > 0.0) {  // refracted down into the water: not tallied
        ++tally_.nanomal;
        tally_.lost.anomalous += transmitted;
        if (tracking_) {
          if (out_.console != nullptr) {
            // "anomolous" (sic): a fixed output text, kept as scripts match it.
            *out_.console << " anomolous downward-transmitted ray at the sea surface;  thetap, w ="
                          << fmt_f(std::acos(std::min(tz, 1.0)) * cfg_.rad2deg, 10, 3)
                          << fmt_e(transmitted, 12, 3) << '\n';
          }
          track_event(99, transmitted, tx, ty, tz, "anomalous");
        }
      } else {
        tally_sky(tx, ty, tz, transmitted);
        if (tracking_) track_event(99, transmitted, tx, ty, tz, "surface refracted");
      }
    } else {
      ++tally_.ntir;
    }
    r.ux -= 2.0 * c * nx;
    r.uy -= 2.0 * c * ny;
    r.uz -= 2.0 * c * nz;
    r.wt = static_cast<float>(R * r.wt);
    if (r.uz >= 0.0) return;  // back down into the water
    if (k == kMaxRecrossings) {
      tally_.lost.discarded += r.wt;
      if (out_.printout != nullptr) {
        *out_.printout << " anomalous reflected ray discarded at surface: "
                       << free_real(std::acos(std::max(r.uz, -1.0)) * cfg_.rad2deg) << ' '
                       << free_real(r.wt) << '\n';
      }
      r.wt = 0.0F;
      return;
    }
  }
}

void RayEngine::tally_sky(double tx, double ty, double tz, float w) {
  const Cigrid& g = *cfg_.surface.sizes;
  const double up = -tz;  // cosine of the sky zenith angle
  int i = g.ntheta;       // past the last boundary by rounding: the horizon band
  for (int k = 1; k <= g.ntheta; ++k) {
    if (up >= cos_band_[k]) {
      i = k;
      break;
    }
  }
  int j = 1;
  if (i > 1) {
    const auto phi = static_cast<float>(azimuth(tx, ty));
    for (int k = 1; k <= g.nphi; ++k) {
      if (phi <= cfg_.surface.bounds->phibnd(k)) {
        j = k;
        break;
      }
    }
  }
  tally_.wsum(i, j) += w;
  tally_.nsum(i, j) += 1;
}

void RayEngine::track_to(const Ray& r, double x2, double y2, double z2, float w, const char* kind) {
  if (tracking_) track_line(r.nseg, r.x, r.y, r.z, x2, y2, z2, r.s, w, r.ux, r.uy, r.uz, kind);
}

void RayEngine::track_event(std::int32_t counter, float w, double ux, double uy, double uz,
                            const char* kind) {
  track_line(counter, 0, 0, 0, 0, 0, 0, 0, w, ux, uy, uz, kind);
}

void RayEngine::track_line(std::int32_t counter, double x1, double y1, double z1, double x2,
                           double y2, double z2, double s, float w, double ux, double uy, double uz,
                           const char* kind) {
  if (ray_track_lines_ >= kMaxTrackLinesPerRay) return;
  ++ray_track_lines_;
  const double to_deg = cfg_.rad2deg;
  write_track_line(*out_.tracks, counter, static_cast<float>(x1), static_cast<float>(y1),
                   static_cast<float>(z1), static_cast<float>(x2), static_cast<float>(y2),
                   static_cast<float>(z2), static_cast<float>(s), w,
                   static_cast<float>(std::acos(std::clamp(uz, -1.0, 1.0)) * to_deg),
                   static_cast<float>(azimuth(ux, uy) * to_deg), kind);
}

}  // namespace korva
