#include "trace/local_plan.hpp"

#include <numbers>
#include <sstream>
#include <variant>

#include "optics/steep_share.hpp"

namespace korva {

LocalPlan::LocalPlan(const TraceConfig& cfg)
    : cfg_(cfg),
      hg_(std::get_if<HenyeyGreensteinScattering>(&cfg.scattering)),
      scatters_(korva::scatters(cfg.scattering)),
      scatter_sweep_(std::visit([](const auto& law) { return law.kSweep; }, cfg.scattering)) {
  const SurfaceOptics& o = cfg.surface;
  const double c = cfg.c;
  att_ = !scatters_ ? c * (1.0 - static_cast<double>(cfg.omega0)) : c;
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
        axis_, [&](double u) { return launch_angle(cfg.launch, u, hint, &quiet).cost; }, mu0);
  }
  // A narrow field of view reaches few quads, through a small part of each:
  // the crossings find it as well, and the local work is cut by the share of
  // the sky (seen through a level sea) that the field spans.
  const double field = std::visit([](const auto& law) { return law.field(); }, cfg.launch);
  launch_all_up_ = launch_up_;
  launch_up_ *= std::min(1.0, n2_ * field / (2.0 * std::numbers::pi));
  wall_up_ = LambertianWall::steep_share(mu0);
  top_up_ = LambertianTop::steep_share(mu0);
  if (scatters_) {
    for (int k = 0; k <= kShareRows; ++k) {
      const double z = -1.0 + 2.0 * k / kShareRows;
      const Vec3 in{std::sqrt(std::max(0.0, 1.0 - z * z)), 0.0, z};
      scatter_up_.push_back(share_up(
          in, [&](double u) { return scattering_cosine(cfg.scattering, u); }, mu0));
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
  switch (v.law) {
    case VertexLaw::kScatter: {
      const double mu = std::clamp(v.in.x * u.x + v.in.y * u.y + v.in.z * u.z, -1.0, 1.0);
      return scattering_density(cfg_.scattering, mu);
    }
    case VertexLaw::kTop:
      return LambertianTop::density(LambertianTop::cosine_to_normal(u));
    case VertexLaw::kWall:
      return LambertianWall::density(LambertianWall::cosine_to_normal(u));
    case VertexLaw::kLaunch:
      break;
  }
  const double cos_t = axis_.x * u.x + axis_.y * u.y + axis_.z * u.z;
  return std::visit([cos_t](const auto& law) { return law.density(cos_t); }, cfg_.launch);
}

}  // namespace korva
