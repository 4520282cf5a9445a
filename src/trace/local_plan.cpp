#include "trace/local_plan.hpp"

#include <numbers>
#include <sstream>

namespace korva {
namespace {

// The share of a law's draws about the unit `axis`, with the cosine to the
// axis cos_of(u) for the uniform deviate u and a uniform azimuth, whose
// direction points up with a cosine of at least mu0: a midpoint rule in u
// and the azimuth.
template <class CosOf>
double share_up(const Vec3& axis, CosOf&& cos_of, double mu0) {
  constexpr int kU = 64;
  constexpr int kPhi = 32;
  // Two unit vectors across the axis.
  const Vec3 helper = std::fabs(axis.z) < 0.9 ? Vec3{0.0, 0.0, 1.0} : Vec3{1.0, 0.0, 0.0};
  Vec3 e1{axis.y * helper.z - axis.z * helper.y, axis.z * helper.x - axis.x * helper.z,
          axis.x * helper.y - axis.y * helper.x};
  const double len = std::sqrt(e1.x * e1.x + e1.y * e1.y + e1.z * e1.z);
  e1 = {e1.x / len, e1.y / len, e1.z / len};
  const Vec3 e2{axis.y * e1.z - axis.z * e1.y, axis.z * e1.x - axis.x * e1.z,
                axis.x * e1.y - axis.y * e1.x};
  int count = 0;
  for (int iu = 0; iu < kU; ++iu) {
    const double c = std::clamp(cos_of((iu + 0.5) / kU), -1.0, 1.0);
    const double s = std::sqrt(1.0 - c * c);
    for (int ip = 0; ip < kPhi; ++ip) {
      const double phi = 2.0 * std::numbers::pi * (ip + 0.5) / kPhi;
      const double up = -(c * axis.z + s * (std::cos(phi) * e1.z + std::sin(phi) * e2.z));
      if (up >= mu0) ++count;
    }
  }
  return count / static_cast<double>(kU * kPhi);
}

}  // namespace

LocalPlan::LocalPlan(const TraceConfig& cfg)
    : cfg_(cfg),
      hg_(cfg.iphase == Iphase::kHenyeyGreenstein && !cfg.hg_isotropic),
      hg_scale_(cfg.hg3 / (4.0 * std::numbers::pi)) {
  const SurfaceOptics& o = cfg.surface;
  const double c = cfg.c;
  att_ = cfg.iphase == Iphase::kNone ? c * (1.0 - static_cast<double>(cfg.omega0)) : c;
  per_reach0_ =
      1.0 / std::max(std::exp(-c * (1.0 - static_cast<double>(cfg.omega0)) * cfg.zD), 1e-300);
  n2_ = static_cast<double>(o.nwater) * o.nwater;
  axis_ = detector_axis(cfg);
  // Steep enough to leave: past the critical angle a level sea reflects
  // everything; a rough one lets some of the less steep through.
  const double mu0 = o.level() ? o.cos_critical : 0.5 * o.cos_critical;
  {
    std::ostringstream discard;
    ErrorHandler quiet(discard);
    int hint = 1;
    launch_up_ = share_up(
        axis_, [&](double u) { return launch_angle(cfg, u, hint, quiet).cost; }, mu0);
  }
  // A narrow field of view reaches few quads, through a small part of each:
  // the crossings find it as well, and the local work is cut by the share of
  // the sky (seen through a level sea) that the field spans.
  double field = 2.0 * std::numbers::pi;  // solid angle [sr]
  if (cfg.launch == LaunchLaw::kTopHat) {
    field = 2.0 * std::numbers::pi * (1.0 - std::sqrt(1.0 - double{cfg.sin_fov} * cfg.sin_fov));
  } else if (cfg.launch == LaunchLaw::kTsrb) {
    field = 2.0 * std::numbers::pi * (1.0 - std::cos(25.0 * std::numbers::pi / 180.0));
  }
  launch_all_up_ = launch_up_;
  launch_up_ *= std::min(1.0, n2_ * field / (2.0 * std::numbers::pi));
  wall_up_ = share_up(
      Vec3{1.0, 0.0, 0.0}, [](double u) { return std::sqrt(u); }, mu0);
  top_up_ = 1.0 - mu0 * mu0;  // the cosine law about the vertical
  if (cfg.iphase != Iphase::kNone) {
    for (int k = 0; k <= kShareRows; ++k) {
      const double z = -1.0 + 2.0 * k / kShareRows;
      const Vec3 in{std::sqrt(std::max(0.0, 1.0 - z * z)), 0.0, z};
      scatter_up_.push_back(share_up(
          in, [&](double u) { return scattering_cosine_of(cfg, u); }, mu0));
    }
  }
}

double LocalPlan::steep_share(VertexLaw law, double in_z) const {
  switch (law) {
    case VertexLaw::kLaunch:
      return launch_up_;
    case VertexLaw::kTop:
      return top_up_;
    case VertexLaw::kWall:
      return wall_up_;
    case VertexLaw::kScatter:
      break;
  }
  if (scatter_up_.empty()) return 0.0;
  const double x = std::clamp((in_z + 1.0) * 0.5 * kShareRows, 0.0, double{kShareRows});
  const int k = std::min(static_cast<int>(x), kShareRows - 1);
  const double t = x - k;
  return scatter_up_[static_cast<std::size_t>(k)] * (1.0 - t) +
         scatter_up_[static_cast<std::size_t>(k + 1)] * t;
}

double LocalPlan::other_density(const Vertex& v, const Vec3& u) const {
  constexpr double kPi = std::numbers::pi;
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  switch (v.law) {
    case VertexLaw::kScatter: {
      const double mu = std::clamp(v.in.x * u.x + v.in.y * u.y + v.in.z * u.z, -1.0, 1.0);
      switch (cfg_.iphase) {
        case Iphase::kHenyeyGreenstein:  // g = 0: density() takes any other g inline
        case Iphase::kIsotropic:
          return isotropic_density<double>();
        case Iphase::kPetzold:
          return cfg_.petzold->density(mu) / kTwoPi;
        case Iphase::kFournierForand:
          return cfg_.fournier_forand->density(mu) / kTwoPi;
        default:
          return 0.0;  // no scattering: the flight goes straight on
      }
    }
    case VertexLaw::kTop:
      return lambertian_density(-u.z);  // about the upward normal
    case VertexLaw::kWall:
      return lambertian_density(u.x);  // about +x
    case VertexLaw::kLaunch:
      break;
  }
  const double cos_t = axis_.x * u.x + axis_.y * u.y + axis_.z * u.z;
  switch (cfg_.launch) {
    case LaunchLaw::kTopHat: {
      // sin t = sin(FOVhalf) sqrt(u): uniform in sin^2 t within the cone.
      const double s2 = static_cast<double>(cfg_.sin_fov) * cfg_.sin_fov;
      if (!(cos_t > 0.0) || 1.0 - cos_t * cos_t > s2 || !(s2 > 0.0)) return 0.0;
      return cos_t / (kPi * s2);
    }
    case LaunchLaw::kCosine:
      return lambertian_density(cos_t);
    case LaunchLaw::kUniformCap: {
      const double cap = cfg_.one_minus_cos_fov;
      return 1.0 - cos_t <= cap && cap > 0.0 ? 1.0 / (kTwoPi * cap) : 0.0;
    }
    case LaunchLaw::kTsrb: {
      const double t = std::acos(std::clamp(cos_t, -1.0, 1.0));
      const double s = std::sin(t);
      return s > 0.0 ? TsrbSampler::density(t) / (kTwoPi * s) : 0.0;
    }
  }
  return 0.0;
}

}  // namespace korva
