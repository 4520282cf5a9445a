// Spectral runs: one trace serves every band. Each ray is traced with the
// optics of one band, its hero, drawn for every ray (stratified over a unit,
// see SpectralBands::hero); every other band takes the ray's weight times
// the ratio of that band's path to the hero's.
//
// Plain reweighting (one traced band, the others by ratio) has a heavy tail
// where a band scatters much more or absorbs much less than the traced one:
// the ratio is a product over the path's flights whose spread grows with
// every flight. Here the ray's value for band k is divided by the mean, over
// the bands j, of the density with which hero j would have drawn the ray's
// path up to its last vertex (the spectral balance heuristic): whatever hero
// drew the path, band k's value is at most the number of bands times band
// k's own weight, so no band's estimate can have a heavier tail than a run
// traced in that band. The share of each hero in a path is a function of the
// path alone (of its vertices before the last), the same for every scorer
// that reaches the sky from that vertex, and the scorers' own shares sum to
// one for every hero, so the sum over heroes is unbiased for every band.
//
// Where the spectral arithmetic goes on a ray (SpectralPath):
//   s_k   band k's weight over the walk's own weight w: the path's density
//         in band k (scattering coefficient and attenuation at every
//         flight's end, the phase function at every scattering, the
//         reflectance at every reflection) over the hero's. After every
//         event s is rescaled so that its largest value is 1 and w takes the
//         scale, so that w is the largest band weight: the walk's Russian
//         roulette and the local estimate's planning then look at the band
//         that carries most.
//   p_j   hero j's density of the path up to its last vertex over the
//         hero's (attenuation coefficient and attenuation at every
//         flight's end, the phase function at every scattering before the
//         last); the direction out of the last vertex waits in `pending`.
//   a_k   at a vertex, s_k / mean_j p_j: what each scorer's value is
//         multiplied by for band k, times its own leg's ratio (the
//         attenuation to the surface and, from a scattering, the phase
//         function toward the leg).
// Bands are padded to whole vectors with bands that weigh nothing, so every
// loop runs over whole vectors without a branch per band.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "numerics/exp_lanes.hpp"
#include "optics/scattering_laws.hpp"
#include "optics/water_scattering.hpp"

namespace korva {

// The bands of a spectral run and their optics, fixed for the run.
struct SpectralBands {
  // Bands are padded to a multiple of kPad and worked kFloatLanes at a time.
  static constexpr std::size_t kPad = 4;
  static constexpr std::size_t kFloatLanes = korva::kFloatLanes;

  std::vector<double> nm;  // the bands [nm], increasing
  std::size_t padded = 0;  // bands rounded up to kPad
  // Per band, padded with zeros: attenuation c (the absorption where the
  // water does not scatter) and scattering coefficients [1/m], the water's
  // share of scattering, the reef's reflectances.
  std::vector<double> c, b, water, rtop, rwall;
  std::vector<double> real;  // 1 for a band, 0 for padding
  // And by vectors of kFloatLanes bands in single precision.
  std::vector<FloatLanes> c_f, b_f, water_f, rtop_f, rwall_f, real_f;
  double inv_bands = 0;   // 1 / the number of bands
  bool scatters = false;  // whether the phase function turns rays
  ParticleLaw particles;  // the particles' law (the run's phase function)
  // With a g by band: each band's Henyey-Greenstein particles, and by
  // vectors the terms of their density (1 - g^2) / (4 pi (1 + g^2 - 2 g mu)^1.5).
  std::vector<ParticleLaw> particles_by_band;
  std::vector<double> hg_scale, hg_1, hg_2g;  // padded, by pad()
  std::vector<FloatLanes> hg_scale_f, hg_1_f, hg_2g_f;
  bool per_band_g() const { return !particles_by_band.empty(); }
  // The particles' density of band k at mu [1/sr].
  double particle_density(std::size_t k, double mu) const {
    return scattering_density(per_band_g() ? particles_by_band[k].law : particles.law, mu);
  }

  std::size_t count() const { return nm.size(); }
  std::size_t float_vectors() const { return padded / kFloatLanes; }
  // n bands rounded up to whole vectors.
  static std::size_t padded_count(std::size_t n) { return (n + kPad - 1) / kPad * kPad; }
  // Fills the padding and the derived members from nm, c, b, water, rtop and
  // rwall as given (one value per band).
  void pad();

  // The hero of ray iray (1-based) in a unit whose draw of the heroes'
  // offset is `offset` in [0, 1): consecutive rays take consecutive bands
  // from a random start, so that each unit traces every band about equally
  // and each ray's hero is uniform over the bands.
  std::size_t hero(std::int64_t iray, double offset) const {
    const auto n = static_cast<std::int64_t>(count());
    const auto start = std::min<std::int64_t>(n - 1, static_cast<std::int64_t>(offset * n));
    return static_cast<std::size_t>((iray - 1 + start) % n);
  }
  // The phase function of band k at the cosine mu [1/sr], from the two
  // scatterers' densities.
  double phase(std::size_t k, double water_density, double particle_density) const {
    return water[k] * water_density + (1.0 - water[k]) * particle_density;
  }
};

// One ray's spectral weights (see the top of this file); sized once per
// engine, so a ray allocates nothing. Every loop runs over whole vectors of
// kFloatLanes bands in single precision, as the weights they scale: s is
// rescaled to at most 1 after every event, and p to at most 1 with its scale
// kept apart in double (a band's density over the hero's can pass
// single precision's range over a long path).
class SpectralPath {
 public:
  explicit SpectralPath(const SpectralBands& bands)
      : bands_(bands),
        n_(bands.float_vectors()),
        s_(n_),
        p_(n_),
        pending_(n_),
        a_(n_),
        ratio_(n_),
        leg_(n_ * kFloatLanes) {}

  const SpectralBands& bands() const { return bands_; }

  // A ray of hero h starts at the detector.
  void start(std::size_t h) {
    hero_ = h;
    c_h_ = static_cast<float>(bands_.c[h]);
    p_scale_ = 1.0;
    for (std::size_t v = 0; v < n_; ++v) {
      s_[v] = bands_.real_f[v];
      p_[v] = bands_.real_f[v];
      pending_[v] = FloatLanes{} + 1.0F;
    }
    vertex();
  }

  // A flight of length t [m] ended at a reef face (reflectance per band
  // `r`) or the sea surface (r null: Fresnel is the same in every band).
  // Returns the factor for the walk's weight.
  double boundary(double t, const std::vector<FloatLanes>* r) {
    const auto tf = static_cast<float>(t);
    for (std::size_t v = 0; v < n_; ++v) {
      const FloatLanes e = exp_lanes((c_h_ - bands_.c_f[v]) * tf);
      p_[v] *= pending_[v] * e;
      pending_[v] = FloatLanes{} + 1.0F;
      s_[v] *= r != nullptr ? e * (*r)[v] : e;
    }
    rescale_p();
    return rescale();
  }
  // A flight of length t [m] ended in a collision: in band k with the chance
  // b_k exp(-c_k t) of a scattering there, where the hero drew the flight
  // with c_h exp(-c_h t). Returns the factor for the walk's weight.
  double collision(double t) {
    const auto tf = static_cast<float>(t);
    const float inv = 1.0F / c_h_;
    for (std::size_t v = 0; v < n_; ++v) {
      const FloatLanes e = exp_lanes((c_h_ - bands_.c_f[v]) * tf) * inv;
      p_[v] *= pending_[v] * bands_.c_f[v] * e;
      pending_[v] = FloatLanes{} + 1.0F;
      s_[v] *= bands_.b_f[v] * e;
    }
    rescale_p();
    return rescale();
  }
  // A scattering turned the ray by the cosine mu: band k's phase function
  // over the hero's. Returns the factor for the walk's weight.
  double scattered(double mu) {
    if (!bands_.scatters) return 1.0;
    phase_ratios(mu);
    for (std::size_t v = 0; v < n_; ++v) {
      pending_[v] = ratio_[v];
      s_[v] *= ratio_[v];
    }
    return rescale();
  }

  // At a vertex: the factors a_k that its scorers' values take.
  void vertex() {
    FloatLanes sum = FloatLanes{};
    for (std::size_t v = 0; v < n_; ++v) sum += p_[v];
    double total = 0.0;
    for (std::size_t k = 0; k < kFloatLanes; ++k) total += sum[k];
    total *= p_scale_ * bands_.inv_bands;
    const auto inv = static_cast<float>(total > 0.0 ? 1.0 / total : 0.0);
    for (std::size_t v = 0; v < n_; ++v) a_[v] = s_[v] * inv;
  }

  // The factors of a leg from the vertex (vertex() taken) straight to the
  // surface, `path` metres long; from a scattering, also the phase
  // functions' ratio at the cosine mu to the incoming direction.
  const float* leg(double path) {
    const auto t = static_cast<float>(path);
    for (std::size_t v = 0; v < n_; ++v) {
      put_leg(v, a_[v] * exp_lanes((c_h_ - bands_.c_f[v]) * t));
    }
    return leg_.data();
  }
  const float* leg(double path, double mu) {
    if (!bands_.scatters) return leg(path);
    phase_ratios(mu);
    const auto t = static_cast<float>(path);
    for (std::size_t v = 0; v < n_; ++v) {
      put_leg(v, a_[v] * exp_lanes((c_h_ - bands_.c_f[v]) * t) * ratio_[v]);
    }
    return leg_.data();
  }

 private:
  // Every band's phase function over the hero's at the cosine mu, into
  // ratio_: the water's and the particles' mixed by the band's share, the
  // particles' one law or each band's Henyey-Greenstein g.
  void phase_ratios(double mu) {
    const double w = WaterScattering::density(mu);
    const double inv = 1.0 / bands_.phase(hero_, w, bands_.particle_density(hero_, mu));
    const auto wf = static_cast<float>(w * inv);
    if (!bands_.per_band_g()) {
      const auto pf = static_cast<float>(scattering_density(bands_.particles.law, mu) * inv);
      for (std::size_t v = 0; v < n_; ++v) ratio_[v] = bands_.water_f[v] * (wf - pf) + pf;
      return;
    }
    const auto m = static_cast<float>(std::clamp(mu, -1.0, 1.0));
    const auto invf = static_cast<float>(inv);
    for (std::size_t v = 0; v < n_; ++v) {
      const FloatLanes t = bands_.hg_1_f[v] - bands_.hg_2g_f[v] * m;
      FloatLanes root = t;
      for (std::size_t k = 0; k < kFloatLanes; ++k) root[k] = std::sqrt(t[k]);
      const FloatLanes p = bands_.hg_scale_f[v] / (t * root) * invf;
      ratio_[v] = bands_.water_f[v] * (wf - p) + p;
    }
  }
  // The legs go out as plain floats, four a vector.
  void put_leg(std::size_t v, const FloatLanes& x) {
    std::memcpy(leg_.data() + v * kFloatLanes, &x, sizeof x);
  }
  static float largest(const std::vector<FloatLanes>& x) {
    FloatLanes most = x[0];
    for (std::size_t v = 1; v < x.size(); ++v) most = most > x[v] ? most : x[v];
    float m = most[0];
    for (std::size_t k = 1; k < kFloatLanes; ++k) m = std::max(m, most[k]);
    return m;
  }
  // Scales s so that its largest value is 1; the scale goes to the weight (0
  // when every band's weight is gone).
  double rescale() {
    const float m = largest(s_);
    if (!(m > 0.0F)) return 0.0;
    const float inv = 1.0F / m;
    for (std::size_t v = 0; v < n_; ++v) s_[v] *= inv;
    return m;
  }
  // The same for p, its scale kept in p_scale_ (the hero's own p is 1 before
  // scaling, so the largest is never 0).
  void rescale_p() {
    const float m = largest(p_);
    if (!(m > 0.0F) || !(m < std::numeric_limits<float>::infinity())) return;
    const float inv = 1.0F / m;
    for (std::size_t v = 0; v < n_; ++v) p_[v] *= inv;
    p_scale_ *= m;
  }

  const SpectralBands& bands_;
  std::size_t n_ = 0;  // vectors of bands
  std::size_t hero_ = 0;
  float c_h_ = 0;       // the hero's attenuation coefficient [1/m]
  double p_scale_ = 1;  // p's scale
  std::vector<FloatLanes> s_, p_, pending_, a_, ratio_;
  std::vector<float> leg_;
};

}  // namespace korva
