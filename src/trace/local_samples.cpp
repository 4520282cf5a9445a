#include "trace/local_samples.hpp"

#include <numeric>
#include <utility>

namespace korva {

LocalSamples::LocalSamples(const LocalPlan& plan, const VertexShares& shares,
                           std::vector<SkyQuad> quads)
    : plan_(plan), shares_(shares), quads_(std::move(quads)) {
  // The spread order: steps of about N / golden ratio through the grid's
  // order, coprime to N so that every quad has one place.
  const std::size_t n = quads_.size();
  auto stride = static_cast<std::size_t>(std::lround(static_cast<double>(n) * 0.6180339887));
  while (std::gcd(stride, n) != 1) ++stride;
  places_.resize(n);
  place_of_.resize(n);
  for (std::size_t p = 0; p < n; ++p) {
    const std::size_t k = p * stride % n;
    places_[p] = Place{quads_[k].i, quads_[k].j};
    place_of_[k] = p;
  }
}

LocalSamples::Sample LocalSamples::pool_sample(const Pool& pool, std::size_t m,
                                               std::size_t k) const {
  const std::size_t i = m * pool.quads + place_of_[k];
  Sample p;
  p.ux = pool.ux[i];
  p.uy = pool.uy[i];
  p.uz = pool.uz[i];
  p.carry = pool.carry[i];
  p.q = pool.q[i];
  return p;
}

SweepArgs LocalSamples::sweep_args(const Vertex& v) const {
  const TraceConfig& cfg = plan_.cfg();
  SweepArgs a;
  a.law = plan_.sweep_law(v.law);
  a.ix = static_cast<float>(v.in.x);
  a.iy = static_cast<float>(v.in.y);
  a.iz = static_cast<float>(v.in.z);
  if (const HenyeyGreensteinScattering* hg = plan_.henyey_greenstein()) {
    a.hg_scale = static_cast<float>(hg->scale);
    a.hg_g2 = static_cast<float>(hg->g2);
    a.hg_1 = static_cast<float>(hg->hg1);
  }
  a.uniform = isotropic_density<float>();
  a.x = static_cast<float>(v.x);
  a.z = static_cast<float>(v.z);
  a.ztop = static_cast<float>(cfg.ztop);
  a.att = static_cast<float>(plan_.att());
  // Each sample's value carries the factor by which the shares count kappa.
  a.w = static_cast<float>(v.w * LocalPlan::run_factor(v));
  a.forced = static_cast<float>(v.forced);
  a.kappa = static_cast<float>(LocalPlan::counted_kappa(v));
  return a;
}

}  // namespace korva
