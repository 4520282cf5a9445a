// The point Sun: each Sun direction of the run is a sample point of its own,
// which the analog flight never meets, so its local estimate takes the whole
// of it. What one Sun direction holds apart from the vertex is drawn ahead
// per unit, as the local samples' pool is for the quads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "optics/surface.hpp"
#include "run/tally.hpp"
#include "trace/local_plan.hpp"
#include "trace/spectral.hpp"
#include "trace/vertex.hpp"

namespace korva {

class PointSun {
 public:
  // `value` is the facet's transmittance times the share no wave masks times
  // the Jacobian from the air's solid angle to the water's,
  // cos_a / (n^2 cos_h E(u)): the factor that makes a local sample's value a
  // density per steradian of air (a quad's local tally is that density
  // integrated over the quad). 0: none.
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

  explicit PointSun(const LocalPlan& plan) : plan_(plan) {}

  int sun_facets() const { return plan_.cfg().surface.level() ? 1 : kSunFacets; }
  int sun_beams() const { return plan_.cfg().surface.level() ? 0 : kSunBeams; }

  // Draws a unit's point-Sun pool: sun_facets() samples of every Sun in
  // turn; then fill_beams appends sun_beams() of every Sun in turn.
  template <class Source>
  void fill(std::vector<SunSample>& pool, Source& source) const;
  template <class Source>
  void fill_beams(std::vector<SunSample>& pool, Source& source) const;

  // Adds the vertex's local estimate toward every Sun direction to `out` (one
  // per Sun), the vertex evaluated with a probability that follows its reach
  // (the vertex's steep share, set by LocalPlan::plan); every Sun at the
  // launch. `launch`, when given, holds launch_values() of this vertex: the
  // products are then read instead of worked out, the same to the bit.
  // In a spectral run (v.spectral set) each Sun's value also goes to
  // `bands`, a row of the padded bands a Sun, times its leg's factors.
  template <class Source>
  void score(const Vertex& v, const std::vector<SunSample>& pool, Source& source,
             std::vector<double>& out, const std::vector<double>* launch = nullptr,
             std::vector<double>* bands = nullptr) const;

  // The launch of a ray has the same position and law for every ray, and
  // the weight 1, so each pool sample's value there (the path up times the
  // sample's value times the law's density, multiplied as score() does) is
  // the same for every ray of a unit: worked out once a unit, one a sample
  // (0 where score() would add nothing).
  void launch_values(const Vertex& v, const std::vector<SunSample>& pool,
                     std::vector<double>& out) const {
    out.assign(pool.size(), 0.0);
    for (std::size_t i = 0; i < pool.size(); ++i) out[i] = value_at(v, pool[i]);
  }

 private:
  // What one pool sample adds at the vertex v before its scale: v.w times
  // the path up, the sample's value and the law's density; 0 for none.
  double value_at(const Vertex& v, const SunSample& p) const {
    if (!(p.value > 0.0F)) return 0.0;
    const Vec3 u{p.ux, p.uy, p.uz};
    const double f = plan_.density(v, u);
    if (!(f > 0.0)) return 0.0;
    const double along = plan_.attenuation_up(v, u);
    if (along < 0.0) return 0.0;  // behind the reef
    return v.w * along * p.value * f;
  }

  const LocalPlan& plan_;
};

template <class Source>
void PointSun::fill(std::vector<SunSample>& pool, Source& source) const {
  const TraceConfig& cfg = plan_.cfg();
  // One set of facets serves every Sun, so that a Sun's samples do not
  // depend on which other Suns the run holds.
  const auto m = static_cast<std::size_t>(sun_facets());
  std::vector<Vec3> normals;
  for (std::size_t f = 0; f < m; ++f) normals.push_back(draw_normal(cfg.surface, source));
  pool.assign(cfg.point_suns.size() * m, SunSample{});
  std::size_t k = 0;
  for (const Vec3& a : cfg.point_suns) {
    for (std::size_t f = 0; f < m; ++f, ++k) {
      if (!(-a.z > 0.0)) continue;  // a Sun below the horizon sends nothing
      const SkyRefraction r = refract_toward(cfg.surface, a, normals[f]);
      if (!(r.carry > 0.0)) continue;
      const double e = seen_area(cfg.surface, r.u);
      pool[k].ux = static_cast<float>(r.u.x);
      pool[k].uy = static_cast<float>(r.u.y);
      pool[k].uz = static_cast<float>(r.u.z);
      pool[k].value = static_cast<float>(r.carry * r.cos_a / (plan_.n2() * r.cos_h * e));
    }
  }
}

template <class Source>
void PointSun::fill_beams(std::vector<SunSample>& pool, Source& source) const {
  const TraceConfig& cfg = plan_.cfg();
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
  pool.resize(k + cfg.point_suns.size() * beams);
  Tally scratch;
  for (const Vec3& a : cfg.point_suns) {
    Source beam_source = source;
    for (std::size_t b = 0; b < beams; ++b, ++k) {
      if (!(-a.z > 0.0)) continue;
      const WaterRay d = sun_through_waves(cfg.surface, beam_source, a, scratch).water;
      if (!(d.w > 0.0F) || !(d.u.z > 0.0)) continue;
      pool[k].ux = static_cast<float>(-d.u.x);
      pool[k].uy = static_cast<float>(-d.u.y);
      pool[k].uz = static_cast<float>(-d.u.z);
      pool[k].value = static_cast<float>(-a.z * d.w / (plan_.n2() * d.u.z));
    }
  }
}

template <class Source>
void PointSun::score(const Vertex& v, const std::vector<SunSample>& pool, Source& source,
                     std::vector<double>& out, const std::vector<double>* launch,
                     std::vector<double>* bands) const {
  const std::size_t suns = plan_.cfg().point_suns.size();
  if (suns == 0 || !(v.w > 0.0)) return;
  if (out.size() < suns) out.resize(suns, 0.0);
  double keep = 1.0;
  if (v.law != VertexLaw::kLaunch) {
    keep = std::clamp(v.w * v.up * v.rise * plan_.per_reach0(), kSunFloor, 1.0);
    if (source.uniform() >= keep) return;
  }
  // One facet of the pool for all Suns (each Sun's pick is still uniform).
  const auto m = static_cast<std::size_t>(sun_facets());
  const std::size_t facet =
      m > 1 ? std::min(m - 1, static_cast<std::size_t>(source.uniform() * double(m))) : 0;
  // The pool's samples from `first`, `stride` apart, one a Sun, each
  // counting `scale` times.
  const auto add_all = [&](std::size_t first, std::size_t stride, double scale) {
    if (v.spectral != nullptr && bands != nullptr) {
      const std::size_t padded = v.spectral->bands().padded;
      for (std::size_t k = 0; k < suns; ++k) {
        const SunSample& p = pool[first + k * stride];
        const double x = launch != nullptr ? (*launch)[first + k * stride] : value_at(v, p);
        if (x == 0.0) continue;
        out[k] += x * scale;
        const double path = v.z / -static_cast<double>(p.uz);
        const float* leg =
            v.law == VertexLaw::kScatter
                ? v.spectral->leg(path, v.in.x * p.ux + v.in.y * p.uy + v.in.z * p.uz)
                : v.spectral->leg(path);
        add_scaled(bands->data() + k * padded, x * scale, leg, padded);
      }
      return;
    }
    if (launch != nullptr) {
      const double* at = launch->data() + first;
      for (std::size_t k = 0; k < suns; ++k) {
        const double x = at[k * stride];
        if (x != 0.0) out[k] += x * scale;
      }
      return;
    }
    for (std::size_t k = 0; k < suns; ++k) {
      const double x = value_at(v, pool[first + k * stride]);
      if (x != 0.0) out[k] += x * scale;
    }
  };
  add_all(facet, m, 1.0 / keep);
  // The beams through more than one facet, one of them for all Suns.
  const auto beams = static_cast<std::size_t>(sun_beams());
  if (beams == 0 || source.uniform() * kSunBeamEvery >= 1.0) return;
  const std::size_t beam =
      std::min(beams - 1, static_cast<std::size_t>(source.uniform() * double(beams)));
  add_all(suns * m + beam, beams, kSunBeamEvery / keep);
}

}  // namespace korva
