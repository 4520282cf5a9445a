// What every scorer of the local estimate reads of a vertex: how much local
// work it is worth, the density of its law, and the straight path from it up
// to the surface.
//
// kappa, the mean number of local samples (and m, of forced flights, in
// proportion) follows what the vertex could still send to the sky: its
// weight, the attenuation straight up, and the share of its law's directions
// steep enough to leave the water (a detector looking along the wall sends
// none, a scattering that goes on down little), so the local work goes where
// the answer is; it depends on the vertex alone, as the shares require. The
// numbers drawn are floor(kappa + U) and floor(m + U), whose means are kappa
// and m. The scale is the light the detector's depth still gets, taken as
// exp(-a zD) with the absorption a: light reaches a deep detector through
// many small-angle scatterings, attenuated far less than exp(-c zD), so a
// scale of exp(-c zD) would spend the samples of every vertex above the
// detector's depth at the cap while those vertices' straight paths to the
// surface still carry little of the answer.
//
// The constants below were chosen by figure of merit; docs/tuning.md keeps
// the measurements and how to repeat them.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/exp_minus.hpp"
#include "optics/law_densities.hpp"
#include "optics/reef_laws.hpp"
#include "optics/scattering_laws.hpp"
#include "optics/surface.hpp"
#include "trace/segment.hpp"
#include "trace/trace_config.hpp"
#include "trace/vertex.hpp"

namespace korva {

class LocalPlan {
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
  // The share of those that a spectral run of n bands plans: each sample
  // there costs a leg's attenuation and phase ratio in every band, so past
  // kSpectralBands bands a vertex takes fewer. Chosen on bench_spectral's
  // scene (31 bands): 12, 16 and 32 bands give a run 1.90, 2.10 and 2.81
  // times the CPU of a run of one band, and 14.1, 15.2 and 16.3 times its
  // figure of merit per band (docs/tuning.md); 12 keeps the CPU within
  // twice.
  static constexpr double kSpectralBands = 12.0;
  static double spectral_share(std::size_t n) {
    return std::min(1.0, kSpectralBands / static_cast<double>(n));
  }
  // The fewest samples a vertex past the launch evaluates at once (see
  // LocalSamples::score): one with fewer on the mean evaluates this many with
  // the probability that keeps the mean. The launch takes its own count,
  // whatever it is: a narrow detector's few samples there are most of its
  // answer. Shorter runs lose to the sweeps' set-up.
  static constexpr double kShortestRun = 64.0;
  // Whether the vertex's samples come as one run of kShortestRun drawn by
  // chance.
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

  explicit LocalPlan(const TraceConfig& cfg);

  // Sets the vertex's mean numbers of local samples and of forced flights
  // from its law, weight, depth and incoming direction.
  void plan(Vertex& v) const {
    v.rise = exp_minus(att_ * v.z);
    const double scale = v.w * v.rise * per_reach0_ * cfg_.local_share;
    v.up = steep_share(v.law, v.in.z);
    const double up = v.up;
    const bool swept = sweep_law(v.law) != SweepForm::kGiven;
    v.kappa = std::min(kMostSamples, (swept ? kSamples : kSamplesTabulated) * scale * up);
    // A forced flight follows the law's own directions: a narrow field of
    // view does not make them fewer.
    v.forced =
        std::min(kMostForced, v.law == VertexLaw::kLaunch ? kForcedLaunch * scale * launch_all_up_
                                                          : kForced * scale * up);
  }
  // How a sweep has the law's density (each law says).
  SweepForm sweep_law(VertexLaw law) const {
    switch (law) {
      case VertexLaw::kWall:
        return LambertianWall::kSweep;
      case VertexLaw::kTop:
        return LambertianTop::kSweep;
      case VertexLaw::kScatter:
        return scatter_sweep_;
      case VertexLaw::kLaunch:
        break;
    }
    return SweepForm::kGiven;
  }
  // The share of the vertex law's directions steep enough to leave the
  // water; for a scattering, `in_z` is the incoming direction's z cosine.
  double steep_share(VertexLaw law, double in_z) const;

  // The density [1/sr] with which the vertex's law draws the unit direction u.
  // A Henyey-Greenstein scattering, the commonest case of every local
  // sample, is inline.
  double density(const Vertex& v, const Vec3& u) const {
    if (v.law == VertexLaw::kScatter && hg_ != nullptr) {
      return hg_->density(v.in.x * u.x + v.in.y * u.y + v.in.z * u.z);
    }
    return other_density(v, u);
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

  const TraceConfig& cfg() const { return cfg_; }
  // Attenuation along a flight [1/m]: c, or without scattering the absorption.
  double att() const { return att_; }
  // 1 / exp(-a zD), the light at the detector's depth.
  double per_reach0() const { return per_reach0_; }
  double n2() const { return n2_; }
  bool scatters() const { return scatters_; }
  // The Henyey-Greenstein law, when the run scatters by it (g != 0).
  const HenyeyGreensteinScattering* henyey_greenstein() const { return hg_; }

 private:
  double other_density(const Vertex& v, const Vec3& u) const;

  const TraceConfig& cfg_;
  const HenyeyGreensteinScattering* hg_ = nullptr;  // the commonest law, inline
  bool scatters_ = false;
  SweepForm scatter_sweep_ = SweepForm::kGiven;  // how a sweep has the scattering's density
  // The steep shares: of the launch, of a wall reflection, and of a
  // scattering by the incoming z cosine (kShareRows steps from -1 to 1).
  static constexpr int kShareRows = 64;
  double launch_up_ = 0, wall_up_ = 0, top_up_ = 0;
  double launch_all_up_ = 0;  // the launch's, whatever the field of view
  std::vector<double> scatter_up_;
  double att_ = 0;
  // A product, not a division, on every vertex's critical path.
  double per_reach0_ = 1;
  double n2_ = 0;  // n^2
  Vec3 axis_;      // the detector's axis
};

}  // namespace korva
