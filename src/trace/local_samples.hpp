// The local samples: a sky direction uniform in a quad, a facet from the
// slope law (none on a level sea), and the water direction that this facet
// refracts into that sky direction; its value is the vertex's weight times
// the attenuation to the surface, the reef's shadow, the facet's Fresnel
// transmittance and the share of such rays no other wave masks, times the
// sample's share (vertex_shares.hpp).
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
// (fewer for a rare run, see LocalPlan::counted_kappa), while the vertex's
// count stays nearly fixed: whole sweeps drawn by chance would make a vertex
// sample every quad or none, and an irradiance, the sum over all quads,
// carried that chance whole (its error grew 14 times). The quads stand in a
// column in a spread order, so that a run covers the sky evenly. Every
// sample is a draw of its quad's distribution, so each vertex's estimate
// stays unbiased. A pool is its unit's own (drawn from the run seed and the
// unit's index), so units stay independent, the unit spread holds the pools'
// own scatter, and the outputs do not depend on which thread traces a unit.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "optics/surface.hpp"
#include "run/tally.hpp"
#include "trace/local_plan.hpp"
#include "trace/sky_quads.hpp"
#include "trace/spectral.hpp"
#include "trace/sweep.hpp"
#include "trace/vertex.hpp"
#include "trace/vertex_shares.hpp"

namespace korva {

class LocalSamples {
 public:
  // Samples drawn ahead per quad for each unit's pool (a unit is at most
  // 8192 rays).
  static constexpr int kSamplesPerQuad = 32;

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

  LocalSamples(const LocalPlan& plan, const VertexShares& shares, std::vector<SkyQuad> quads);

  // Sample m of quad k (in the grid's order) of a pool this scorer filled.
  Sample pool_sample(const Pool& pool, std::size_t m, std::size_t k) const;

  // Draws a unit's pool: kSamplesPerQuad samples of every quad in turn.
  template <class Source>
  void fill(Pool& pool, Source& source) const;

  // Adds the vertex's floor(kappa + U) local samples from `pool`, in sweeps
  // picked with `source`.
  template <class Source>
  void score(const Vertex& v, const Pool& pool, Source& source, Tally& tally) const;

  // The vertex's part of a sweep.
  SweepArgs sweep_args(const Vertex& v) const;
  // One sweep: the values of `count` places of the pool's column `column`
  // from place `from` (within the column) for the vertex, whose part `a`
  // holds, into value[0, count), -1 for none; `density` takes the law's
  // density where the sweep is given it.
  void sweep(const Vertex& v, SweepArgs& a, const Pool& pool, std::size_t column, std::size_t from,
             std::size_t count, float* density, float* value) const {
    const std::size_t first = column * pool.quads + from;
    a.ux = pool.ux.data() + first;
    a.uy = pool.uy.data() + first;
    a.uz = pool.uz.data() + first;
    a.carry = pool.carry.data() + first;
    a.q = pool.q.data() + first;
    a.per_depth = pool.per_depth.data() + first;
    a.n = count;
    a.density = density;
    if (a.law == SweepArgs::Law::kGiven) {
      for (std::size_t k = 0; k < count; ++k) {
        density[k] = a.carry[k] > 0.0F
                         ? static_cast<float>(plan_.density(v, Vec3{a.ux[k], a.uy[k], a.uz[k]}))
                         : 0.0F;
      }
    }
    sweep_values(a, value);
  }

 private:
  template <class Source>
  Sample draw(const SkyQuad& q, Source& source) const;

  // A spectral run's tally of a sweep's values: each sample's leg, from the
  // pool's place `first` on, takes its factors by band. A leg costs its
  // attenuation and phase ratio in every band, and most of a sweep's values
  // are small beside the few that carry it: a sample below m =
  // kLegRoulette times the sweep's mean value is kept with the chance
  // value / m and then counts m (Russian roulette, drawn from `source`), so
  // what every band receives on the mean is unchanged and the legs go where
  // the light is. (1, 2 and 4 times the mean: figure of merit per band 14.5k,
  // 15.0k, 15.2k against 13.3k without, CPU per ray 13 %, 17 %, 19 % less;
  // docs/tuning.md.)
  static constexpr double kLegRoulette = 4.0;
  template <class Source>
  void spectral_run(const Vertex& v, const Pool& pool, std::size_t first, std::size_t count,
                    const float* value, Source& source, Tally& tally) const {
    double sum = 0.0;
    std::size_t lit = 0;
    for (std::size_t k = 0; k < count; ++k) {
      if (value[k] > 0.0F) {
        sum += value[k];
        ++lit;
      }
    }
    // Few bands make cheap legs: the roulette starts where the vertex's local
    // work is shared out (LocalPlan::spectral_share).
    const double mean = lit > 0 && plan_.cfg().local_share < 1.0
                            ? kLegRoulette * sum / static_cast<double>(lit)
                            : 0.0;
    const bool turned = v.law == VertexLaw::kScatter;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t p = first + k;
      const Place& at = places_[p % pool.quads];
      if (!(value[k] > 0.0F)) {
        if (value[k] == 0.0F) tally.add(at.i, at.j, 0.0);
        continue;
      }
      double w = value[k];
      if (w < mean) {
        if (source.uniform() * mean >= w) {
          tally.add(at.i, at.j, 0.0);
          continue;
        }
        w = mean;
      }
      const double path = v.z * static_cast<double>(pool.per_depth[p]);
      if (turned) {
        const double mu = v.in.x * pool.ux[p] + v.in.y * pool.uy[p] + v.in.z * pool.uz[p];
        tally.band_factors = v.spectral->leg(path, mu);
      } else {
        tally.band_factors = v.spectral->leg(path);
      }
      tally.add(at.i, at.j, w);
      tally.band_factors = nullptr;
    }
  }

  const LocalPlan& plan_;
  const VertexShares& shares_;
  std::vector<SkyQuad> quads_;
  // The spread order of a pool column: the quad at each place, and the place
  // of each quad (by the grid's order).
  struct Place {
    int i = 1, j = 1;
  };
  std::vector<Place> places_;
  std::vector<std::size_t> place_of_;
};

template <class Source>
LocalSamples::Sample LocalSamples::draw(const SkyQuad& q, Source& source) const {
  Sample out;
  const double mu_a = q.mu_lo + q.dmu * source.uniform();
  const double phi = q.phi_lo + q.dphi * source.uniform();
  const double sin_a = std::sqrt(std::max(0.0, 1.0 - mu_a * mu_a));
  const Vec3 a{sin_a * std::cos(phi), sin_a * std::sin(phi), -mu_a};  // toward the sky
  const SurfaceOptics& o = plan_.cfg().surface;
  const SkyRefraction r = refract_toward(o, a, draw_normal(o, source));
  if (!(r.carry > 0.0)) return out;
  out.ux = static_cast<float>(r.u.x);
  out.uy = static_cast<float>(r.u.y);
  out.uz = static_cast<float>(r.u.z);
  out.carry = static_cast<float>(r.carry);
  out.q = static_cast<float>(shares_.ratio(r.u, r.cos_h, r.cos_a, q.omega));
  return out;
}

template <class Source>
void LocalSamples::fill(Pool& pool, Source& source) const {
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
void LocalSamples::score(const Vertex& v, const Pool& pool, Source& source, Tally& tally) const {
  if (!(v.kappa > 0.0) || !(v.w > 0.0)) return;
  const std::size_t n = pool.quads;
  constexpr double kShortestRun = LocalPlan::kShortestRun;
  // floor(kappa + U) samples, or past the launch below kShortestRun a run of
  // kShortestRun with the probability kappa / kShortestRun: whole sweeps of
  // every quad, then a run of the rest from a random place.
  const double u = source.uniform();
  const auto samples =
      !LocalPlan::rare_runs(v)
          ? static_cast<std::size_t>(v.kappa + u)
          : (u * kShortestRun < v.kappa ? static_cast<std::size_t>(kShortestRun) : 0);
  if (samples == 0) return;
  SweepArgs a = sweep_args(v);
  // The sweep's values and densities, a place each.
  std::array<float, static_cast<std::size_t>(kMaxBands) * kMaxSectors> value;
  std::array<float, static_cast<std::size_t>(kMaxBands) * kMaxSectors> densities;
  const auto run = [&](std::size_t column, std::size_t from, std::size_t count) {
    sweep(v, a, pool, column, from, count, densities.data(), value.data());
    if (v.spectral != nullptr) {
      spectral_run(v, pool, column * n + from, count, value.data(), source, tally);
      return;
    }
    for (std::size_t k = 0; k < count; ++k) {
      const Place& at = places_[from + k];
      if (value[k] >= 0.0F) tally.add_one_band(at.i, at.j, value[k]);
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

}  // namespace korva
