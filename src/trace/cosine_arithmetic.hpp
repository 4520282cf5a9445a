// The per-ray streams' arithmetic for the walk (walk.hpp): a direction is a
// unit vector from launch to end. A scattering draws the cosine of its angle
// directly (Henyey-Greenstein by its inverse distribution, the tabulated
// phase functions from their tables) and turns the direction with the
// direction-cosine rotation; reef reflections draw cosines about their
// normals; the sea surface is crossed in cosines and finds the sky band by
// comparing cosines. Angles are formed only for track lines and the quad's
// azimuth.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "numerics/azimuth.hpp"
#include "numerics/unit_log.hpp"
#include "optics/reef_laws.hpp"
#include "optics/surface.hpp"
#include "trace/local_estimate.hpp"
#include "trace/streams.hpp"
#include "trace/trace_config.hpp"
#include "trace/trace_loop.hpp"

namespace korva {

class CosineArithmetic {
 public:
  using Rng = PerRayStreams;
  struct Dir {
    double ux = 0, uy = 0, uz = 1;  // unit direction (z down)
  };

  CosineArithmetic(const TraceConfig& config, PerRayStreams& rng)
      : cfg_(&config),
        rng_(rng),
        local_rng_(rng.sibling(PerRayStreams::kLocal)),
        pool_rng_(rng.sibling(PerRayStreams::kPool)),
        sun_rng_(rng.sibling(PerRayStreams::kSun)),
        sun_pool_rng_(rng.sibling(PerRayStreams::kSunPool)),
        hero_rng_(rng.sibling(PerRayStreams::kHero)),
        spectral_base_(config.spectral.get()) {
    // A spectral run's hero bands each have their local estimate (their
    // optics shape its plan and shares); the pools, which depend on the
    // surface alone, are shared.
    if (config.estimator == Estimator::kLocal) {
      if (config.spectral) {
        for (const TraceConfig& band : config.spectral->configs) {
          locals_.push_back(std::make_unique<LocalEstimate>(band));
        }
      } else {
        locals_.push_back(std::make_unique<LocalEstimate>(config));
      }
      local_ = locals_.front().get();
      sun_launch_.resize(locals_.size());
      sun_launch_ready_.assign(locals_.size(), false);
    }
    use_config(config);
    const Vec3 axis = detector_axis(config);
    axis_ = {axis.x, axis.y, axis.z};
  }
  void attach(const TraceSinks* sinks) { out_ = sinks; }

  // A spectral run: the band weights of the ray in flight, which the local
  // estimates' scorers read at every vertex.
  void follow(SpectralPath* spectral) { spectral_ = spectral; }
  // The hero band of ray iray: its unit's offset is drawn from the unit's
  // own stream, so that the heroes do not depend on the rays' draws.
  std::size_t hero(std::int64_t iray) {
    const std::int64_t unit = (iray - 1) / cfg_->unit_rays;
    if (unit != hero_unit_) {
      hero_rng_.start_ray(unit);
      hero_offset_ = hero_rng_.uniform();
      hero_unit_ = unit;
    }
    return spectral_base_->bands.hero(iray, hero_offset_);
  }
  // Traces the next ray with band k's optics.
  void use_band(std::size_t k) {
    use_config(spectral_base_->configs[k]);
    if (!locals_.empty()) local_ = locals_[k].get();
    band_ = k;
  }
  static double cosine(const Dir& a, const Dir& b) {
    return a.ux * b.ux + a.uy * b.uy + a.uz * b.uz;
  }

  double free_path() { return minus_log_unit(rng_.word()) * inv_c_; }

  // Start of ray iray: the local estimates' stream starts with it.
  void start_ray(std::int64_t iray) {
    covered_ = false;
    if (scatters_) next_cost_ = draw_scattering_cosine();
    if (!local_) return;
    local_rng_.start_ray(iray);
    const std::int64_t unit = local_->pool_unit(iray);
    if (unit != pool_unit_) {
      pool_rng_.start_ray(unit);
      local_->samples.fill(pool_, pool_rng_);
      if (!cfg_->point_suns.empty()) {
        sun_pool_rng_.start_ray(unit);
        local_->sun.fill(sun_pool_, sun_pool_rng_);
        local_->sun.fill_beams(sun_pool_, sun_pool_rng_);
        std::fill(sun_launch_ready_.begin(), sun_launch_ready_.end(), false);
      }
      pool_unit_ = unit;
    }
    if (!cfg_->point_suns.empty()) sun_rng_.start_ray(iray);
  }

  // A vertex: the next flight leaves (x, y, z) with weight w, its direction
  // drawn by `law` (a scattering's about the incoming direction `in`). With
  // local estimates, they and the vertex's forced flights are added here,
  // and the flight is covered: its first facet's escape tallies only the
  // analog share.
  void at_vertex(VertexLaw law, const Dir& in, double x, double y, double z, float w,
                 Tally& tally) {
    if (local_) estimate_at_vertex(law, in, x, y, z, w, tally);
  }

 private:
  void use_config(const TraceConfig& c) {
    cfg_ = &c;
    scatters_ = scatters(c.scattering);
    inv_c_ = 1.0 / static_cast<double>(c.c);
  }

  // The local estimates' part of at_vertex, out of line: the analog walk
  // pays only for the test above.
  [[gnu::noinline]] void estimate_at_vertex(VertexLaw law, const Dir& in, double x, double y,
                                            double z, float w, Tally& tally) {
    // Without scattering a "scattering" goes straight on: the flight is still
    // the one from the vertex before.
    if (law == VertexLaw::kScatter && !scatters_) return;
    covered_ = false;
    flight_.law = law;
    flight_.in = {in.ux, in.uy, in.uz};
    flight_.x = x;
    flight_.y = y;
    flight_.z = z;
    flight_.w = w;
    flight_.spectral = spectral_;
    if (spectral_ != nullptr) spectral_->vertex();
    local_->plan.plan(flight_);
    covered_ = true;
    // The vertex's scorers, in the order their draws are made.
    local_->samples.score(flight_, pool_, local_rng_, tally);
    local_->forced.score(
        flight_,
        [&] {
          const Dir d = forced_direction(law, in);
          return Vec3{d.ux, d.uy, d.uz};
        },
        local_rng_, tally);
    if (!cfg_->point_suns.empty()) {
      const std::vector<double>* launch = nullptr;
      if (law == VertexLaw::kLaunch && flight_.w == 1.0) {
        // Each hero band's optics give the launch its own values.
        if (!sun_launch_ready_[band_]) {
          local_->sun.launch_values(flight_, sun_pool_, sun_launch_[band_]);
          sun_launch_ready_[band_] = true;
        }
        launch = &sun_launch_[band_];
      }
      local_->sun.score(flight_, sun_pool_, sun_rng_, tally.sun, launch,
                        spectral_ != nullptr ? &tally.spectral_sun : nullptr);
    }
  }

 public:
  // Draws u for the cosine to the detector's axis (by the detector's
  // response), then the azimuth about the axis.
  void launch(Dir& d, int& tsrb_hint) {
    const AxisAngle a = launch_angle(cfg_->launch, rng_.uniform(), tsrb_hint, out_->errors);
    double cosp = 1.0;
    double sinp = 0.0;
    azimuth_pair(cosp, sinp);
    d = axis_;
    turn(d, a.cost, a.sint, cosp, sinp);
  }

  // Turns by the scattering cosine drawn a scattering ahead (at the ray's
  // start for its first), draws the next one, then the azimuth; nothing
  // without scattering. Drawn ahead, the cosine is ready when the flight's
  // branches resolve: the tabulated phase functions' draws (an alias pick and
  // a division) no longer wait on the flight, and cost what Henyey-Greenstein's
  // does.
  void scatter(Dir& d) {
    if (!scatters_) return;  // the ray goes straight on
    const double cost = next_cost_;
    next_cost_ = draw_scattering_cosine();
    const double sint = std::sqrt(std::max(0.0, 1.0 - cost * cost));
    double cosp = 1.0;
    double sinp = 0.0;
    azimuth_pair(cosp, sinp);
    turn(d, cost, sint, cosp, sinp);
  }

  // With local estimates, after a scattering or a wall reflection whose
  // vertex at_vertex has just taken (the law drew d): with the probability
  // aim_share, d is redrawn in the cone aimed at the sky, and either way w
  // takes the law's density over the mixture's, so that what the ray carries
  // on average is unchanged. The draws are the local estimates' stream's, so
  // the analog walk's stay as they are.
  void aim(VertexLaw law, Dir& d, float& w) {
    if (local_) aim_local(law, d, w);
  }
  // Out of line: the analog walk compiles aim in but never takes this path,
  // and the densities it inlines would otherwise shape the whole walk's code
  // (3 % of an analog path, measured).
  [[gnu::noinline]] void aim_local(VertexLaw law, Dir& d, float& w) {
    // Without scattering water a "scattering" takes no vertex and flight_ is
    // the one before; aim_share is 0 there before flight_ counts.
    const double share = local_->aiming.share(law, flight_.in.z);
    if (!(share > 0.0)) return;
    if (local_rng_.uniform() < share) {
      double cosp = 1.0;
      double sinp = 0.0;
      unit_azimuth(local_rng_.uniform(), cosp, sinp);
      const Vec3 a = Aiming::direction(law, local_rng_.uniform(), cosp, sinp);
      d = {a.x, a.y, a.z};
    }
    w = static_cast<float>(w * local_->aiming.factor(flight_, Vec3{d.ux, d.uy, d.uz}, share));
  }

  // Lambertian about the upward normal: azimuth, then the cosine sqrt(u).
  void lambert_top(Dir& d) {
    double c = 1.0;
    double s = 0.0;
    azimuth_pair(c, s);
    d = as_dir(LambertianTop::direction(c, s, rng_.uniform()));
  }
  // Lambertian about the wall normal +x: azimuth about it, then the cosine
  // sqrt(u).
  void lambert_wall(Dir& d) {
    double c = 1.0;
    double s = 0.0;
    azimuth_pair(c, s);
    d = as_dir(LambertianWall::direction(c, s, rng_.uniform()));
  }

  // Whether a ray of weight w goes on after a flight: Russian roulette for
  // faint rays. Below kRouletteBelow a ray survives with probability
  // kRouletteSurvival, its weight divided by it, so that what it carries on
  // average is unchanged; the draw is the ray's own. A ray of weight 0 ends.
  // (The reference mode's floor epsRaywt, which drops the faint rays'
  // weight, is not used here.)
  bool goes_on(float& w) {
    if (!cfg_->roulette) return !(w < cfg_->epsRaywt);
    if (!(w < kRouletteBelow)) return true;
    if (!(w > 0.0F)) return false;  // nothing to carry (a black reef)
    if (rng_.uniform() >= kRouletteSurvival) return false;
    w = w / kRouletteSurvival;
    return true;
  }
  // Chosen by figure of merit on the example and the benchmark scenes:
  // 1e-2 against 1e-3 and 3e-2 (with the floor instead, paths per ray
  // 31.5; 1e-3: 17.5; 1e-2: 11.5; 3e-2: 8.3, where the errors grow).
  static constexpr float kRouletteBelow = 1e-2F;
  static constexpr float kRouletteSurvival = 0.1F;

  static Offset turned_step(const Dir& d, double s) { return {s * d.ux, s * d.uy, s * d.uz}; }
  static Offset reflected_step(const Dir& d, double s) { return turned_step(d, s); }

  template <class OnCrossing>
  void cross_surface(Dir& d, float& w, Tally& tally, OnCrossing&& on_crossing) {
    Vec3 u{d.ux, d.uy, d.uz};
    if (!covered_) {
      korva::cross_surface(cfg_->surface, rng_, u, w, tally, on_crossing);
    } else {
      covered_ = false;  // what goes on from the surface is no vertex's flight
      korva::cross_surface(cfg_->surface, rng_, u, w, tally, on_crossing,
                           [this](const Vec3& in, double cos_h, double cos_t, QuadIndex q) {
                             return local_->shares.analog_share(flight_, in, cos_h, cos_t, q);
                           });
    }
    d = {u.x, u.y, u.z};
  }

  float theta_deg(const Dir& d) const { return polar_deg(d.uz); }
  float phi_deg(const Dir& d) const { return azimuth_deg(d.ux, d.uy); }
  void transmitted_deg(const Crossing<Vec3>& c, float& theta, float& phi) const {
    theta = polar_deg(c.transmitted.z);
    phi = azimuth_deg(c.transmitted.x, c.transmitted.y);
  }
  double anomaly_theta_deg(const Crossing<Vec3>& c) const {
    return std::acos(std::min(c.transmitted.z, 1.0)) * cfg_->rad2deg;
  }
  double discarded_theta_deg(const Crossing<Vec3>& c) const {
    return std::acos(std::max(c.reflected.z, -1.0)) * cfg_->rad2deg;
  }

 private:
  static constexpr double kTwoPi = 2.0 * std::numbers::pi;

  // Azimuth of (x, y) in [0, 2 pi).
  static double azimuth(double x, double y) {
    const double a = std::atan2(y, x);
    return a < 0.0 ? a + kTwoPi : a;
  }
  float polar_deg(double uz) const {
    return static_cast<float>(std::acos(std::clamp(uz, -1.0, 1.0)) *
                              static_cast<double>(cfg_->rad2deg));
  }
  float azimuth_deg(double ux, double uy) const {
    return static_cast<float>(azimuth(ux, uy) * static_cast<double>(cfg_->rad2deg));
  }

  // Turns the unit direction d by the polar angle with cosine `cost` (sine
  // `sint`) at the azimuth with cosine `cosp` and sine `sinp` about d. Near
  // the vertical the frame about d is taken from the x axis.
  static void turn(Dir& d, double cost, double sint, double cosp, double sinp) {
    if (std::fabs(d.uz) > 0.99999) {
      d.ux = sint * cosp;
      d.uy = sint * sinp;
      d.uz = d.uz > 0.0 ? cost : -cost;
      return;
    }
    const double across = std::sqrt(1.0 - d.uz * d.uz);
    const double k = sint / across;
    const double nx = k * (d.ux * d.uz * cosp - d.uy * sinp) + d.ux * cost;
    const double ny = k * (d.uy * d.uz * cosp + d.ux * sinp) + d.uy * cost;
    d.uz = -sint * cosp * across + d.uz * cost;
    d.ux = nx;
    d.uy = ny;
  }

  // The azimuth from one deviate, its cosine and sine from a table.
  void azimuth_pair(double& cosp, double& sinp) { unit_azimuth(rng_.uniform(), cosp, sinp); }

  static Dir as_dir(const Vec3& v) { return {v.x, v.y, v.z}; }

  // A direction drawn from a vertex's law with the local estimates' stream.
  Dir forced_direction(VertexLaw law, const Dir& in) {
    double cosp = 1.0;
    double sinp = 0.0;
    unit_azimuth(local_rng_.uniform(), cosp, sinp);
    const double u = local_rng_.uniform();
    Dir d = in;
    switch (law) {
      case VertexLaw::kScatter: {
        const double cost = scattering_cosine(cfg_->scattering, u);
        turn(d, cost, std::sqrt(std::max(0.0, 1.0 - cost * cost)), cosp, sinp);
        break;
      }
      case VertexLaw::kLaunch: {
        const AxisAngle a = launch_angle(cfg_->launch, u, forced_hint_, out_->errors);
        d = axis_;
        turn(d, a.cost, a.sint, cosp, sinp);
        break;
      }
      case VertexLaw::kTop:
        d = as_dir(LambertianTop::direction(cosp, sinp, u));
        break;
      case VertexLaw::kWall:
        d = as_dir(LambertianWall::direction(cosp, sinp, u));
        break;
    }
    return d;
  }

  double draw_scattering_cosine() { return scattering_cosine(cfg_->scattering, rng_.uniform()); }

  const TraceConfig* cfg_;  // the run's, or in a spectral run the ray's hero band's
  PerRayStreams& rng_;
  PerRayStreams local_rng_;  // the local estimates' own stream
  // With the local estimator: the estimate of each hero band (one without
  // bands), and the one of the ray in flight.
  std::vector<std::unique_ptr<LocalEstimate>> locals_;
  LocalEstimate* local_ = nullptr;
  PerRayStreams pool_rng_;   // draws each unit's pool
  LocalSamples::Pool pool_;  // the pool of the unit in flight
  std::int64_t pool_unit_ = -1;
  PerRayStreams sun_rng_;                      // the point Sun's own stream, by ray
  PerRayStreams sun_pool_rng_;                 // draws each unit's point-Sun pool
  std::vector<PointSun::SunSample> sun_pool_;  // of the unit in flight
  // The launch's value of each sample of sun_pool_ (PointSun::launch_values)
  // for each hero band (one without bands), worked out at the unit's first
  // launch in that band.
  std::vector<std::vector<double>> sun_launch_;
  std::vector<bool> sun_launch_ready_;
  std::size_t band_ = 0;    // the hero band of the ray in flight
  double next_cost_ = 1.0;  // the ray's next scattering cosine
  bool scatters_ = false;   // the phase function turns the ray
  Vertex flight_;           // the vertex the ray's flight left
  PerRayStreams hero_rng_;  // draws each unit's hero offset
  const SpectralTrace* spectral_base_ = nullptr;
  SpectralPath* spectral_ = nullptr;  // the ray's band weights (a spectral run)
  std::int64_t hero_unit_ = -1;
  double hero_offset_ = 0;
  bool covered_ = false;  // local estimates counted that flight
  const TraceSinks* out_ = nullptr;
  double inv_c_ = 0;     // 1 / c [m]
  Dir axis_;             // the detector's viewing direction
  int forced_hint_ = 1;  // the detector response table's search hint for forced flights
};

}  // namespace korva
