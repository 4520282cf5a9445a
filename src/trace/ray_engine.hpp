// The per-ray engine: the same backward tracing as the reference tracer, with
// every ray on its own counter-based stream and its direction kept as a unit
// vector from launch to end. A scattering draws the cosine of its angle
// directly (Henyey-Greenstein by its inverse distribution, the tabulated
// phase functions from their tables) and turns the direction with the
// direction-cosine rotation; reef reflections draw cosines about their
// normals; the sea surface works from cosines and finds the sky band by
// comparing cosines. Angles are formed only for track lines and the quad's
// azimuth. The random numbers differ from the reference stream's, so the
// estimates agree with the reference mode within their standard errors.
//
// It traces chunks of rays for the per-ray driver: begin_chunk() zeroes the
// tallies and counters, trace_single() traces one ray.
#pragma once

#include <atomic>
#include <cstdint>

#include "trace/streams.hpp"
#include "trace/tracer.hpp"

namespace korva {

class RayEngine {
 public:
  explicit RayEngine(const TraceConfig& config, std::int32_t seed);

  void begin_chunk(const TraceSinks& sinks);
  // Traces ray iray to its end; false when `abandon` (see watch) was set while
  // it was in flight, which leaves the chunk unfinished.
  bool trace_single(std::int64_t iray);
  // A flag that, once set, abandons the ray in flight.
  void watch(const std::atomic<bool>* abandon) { abandon_ = abandon; }

  const Tally& tally() const { return tally_; }

 private:
  struct Ray {
    double x = 0, y = 0, z = 0;     // segment start [m]
    double x2 = 0, y2 = 0, z2 = 0;  // segment end [m]
    double ux = 0, uy = 0, uz = 1;  // unit direction (z down)
    double s = 0;                   // free path of the segment [m]
    float wt = 1;
    std::int32_t nseg = 2;
  };
  enum class Step { kSegment, kContinuation, kSurface, kEnd, kAbandon };

  double draw() { return rng_.uniform(); }
  double free_path() { return -std::log(draw()) * inv_c_; }
  void launch(Ray& r, std::int64_t iray);
  void move(Ray& r, double x0, double y0, double z0);
  Step segment_step(Ray& r);
  Step continuation_step(Ray& r);
  Step surface_exit(Ray& r);
  Step top_reflection(Ray& r);
  Step wall_reflection(Ray& r, double yw, double zw);
  Step anomalous(Ray& r);
  double scattering_cosine();
  // The cosine and sine of an azimuth uniform on [0, 2 pi).
  void azimuth_pair(double& cosp, double& sinp);
  // One meeting with the sea surface from below, re-crossings included: on
  // return u is the direction going down into the water and wt its weight.
  void cross_surface(Ray& r);
  // Tallies weight w leaving the water along the unit vector t (t_z < 0).
  void tally_sky(double tx, double ty, double tz, float w);
  // A track line of the ray's segment from its start to (x2, y2, z2), with
  // the ray's counter, free path and direction and the weight w.
  void track_to(const Ray& r, double x2, double y2, double z2, float w, const char* kind);
  // A track line without a position: weight w leaving along the unit vector
  // (ux, uy, uz) (counter 99).
  void track_event(std::int32_t counter, float w, double ux, double uy, double uz,
                   const char* kind);
  void track_line(std::int32_t counter, double x1, double y1, double z1, double x2, double y2,
                  double z2, double s, float w, double ux, double uy, double uz, const char* kind);

  const TraceConfig& cfg_;
  PerRayStreams rng_;
  TraceSinks out_;
  Tally tally_;
  bool tracking_ = false;
  std::int32_t ray_track_lines_ = 0;  // of the ray in flight
  const std::atomic<bool>* abandon_ = nullptr;
  std::uint32_t events_ = 0;
  int tsrb_hint_ = 1;
  double inv_c_ = 0;                  // 1 / c [m]
  double axis_[3] = {0, 0, 1};        // the detector's viewing direction
  double cos_band_[kMaxBands + 1]{};  // cos of theta boundaries 2..ntheta+1 [index k: band k]
  double cos_critical_ = 0;           // cosine of the critical angle at the surface
};

}  // namespace korva
