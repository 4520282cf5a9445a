// A run state set up as the driver leaves it before tracing, for tests.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "run/skygrid.hpp"
#include "run/state.hpp"
#include "trace/per_ray.hpp"
#include "trace/raytrace.hpp"
#include "trace/track_file.hpp"

namespace korva::test {

// Open water far from the reef, a flat sea, a 10-band grid with a 5-degree
// polar cap and 24 sectors; callers change what their case needs and then call
// derive().
inline RunState scene() {
  RunState s;
  store_builtins(s);
  s.ccoral = Ccoral{/*z2deep=*/100.0F, /*ztop=*/50.0F, 0.1F, 0.15F};
  s.crdetect.xD = 1.0e7F;
  s.crdetect.zD = 5.0F;
  s.crdetect.thetaD = 180.0F;  // looking straight up
  s.crdetect.isensor = 1;
  s.crdetect.FOVhalf = 1.0F;
  s.criop.a = 0.1F;
  s.criop.b = 0.0F;
  s.citype.iphase = 0;
  s.citype.nRays = 20000;
  s.citype.iseed = 12345;
  s.crtemp.epsRaywt = 1.0e-6F;
  s.crtemp.maxhours = 10.0F;
  s.cigrid = {10, 24};
  const float theta[] = {0, 5, 15, 25, 35, 45, 55, 65, 75, 85, 90};
  for (int k = 1; k <= 11; ++k) s.crgrid.thetabnd(k) = theta[k - 1];
  for (int k = 1; k <= 24; ++k) s.crgrid.phibnd(k) = 15.0F * static_cast<float>(k) - 7.5F;
  return s;
}

// The benchmark scene's kind: a radiance sensor 1 m from the wall at 5 m
// looking at it, reef top at 3 m, Henyey-Greenstein water, wind 5 m/s.
inline RunState wall_scene(float g = 0.9F) {
  RunState s = scene();
  s.criop.b = 0.3F;
  s.citype.iphase = 2;
  s.criop.g = g;
  s.crsurf.windspeed = 5.0F;
  s.crdetect.xD = 1.0F;
  s.crdetect.thetaD = 90.0F;
  s.crdetect.phiD = 180.0F;
  s.ccoral.ztop = 3.0F;
  return s;
}

using korva::derive;

// Transmitted weight summed over the grid (the cap once), per ray started.
inline double total_weight(const RunState& s) {
  double w = s.results.crweight.wsum(1, 1);
  for (int i = 2; i <= s.cigrid.ntheta; ++i) {
    for (int j = 1; j <= s.cigrid.nphi; ++j) w += s.results.crweight.wsum(i, j);
  }
  return w;
}

inline long total_count(const RunState& s) {
  long n = s.results.ciweight.nsum(1, 1);
  for (int i = 2; i <= s.cigrid.ntheta; ++i) {
    for (int j = 1; j <= s.cigrid.nphi; ++j) n += s.results.ciweight.nsum(i, j);
  }
  return n;
}

// The two engines: the reference stream, and per-ray streams with direction
// cosines (on one thread); the per-ray engine also with local estimates,
// for what the weights alone decide (counts differ: every local estimate
// counts as a ray tallied).
enum class Mode { kReference, kPerRay, kLocal };
inline constexpr Mode kModes[] = {Mode::kReference, Mode::kPerRay};
inline constexpr Mode kEstimators[] = {Mode::kReference, Mode::kPerRay, Mode::kLocal};
inline const char* name(Mode m) {
  return m == Mode::kReference ? "reference" : m == Mode::kPerRay ? "per-ray" : "local";
}

// Traces s in `mode`; tracks (all rays when ntrack < 1) go after a header to
// `tracks` when given.
inline TraceEnd trace(RunState& s, std::ostream* console = nullptr, std::ostream* tracks = nullptr,
                      std::int32_t ntrack = 20, Mode mode = Mode::kReference) {
  TraceSinks sinks;
  sinks.console = console;
  sinks.tracks = tracks;
  sinks.ntrack = ntrack;
  if (tracks != nullptr) write_track_header(*tracks, s);
  Samplers samplers;
  if (mode == Mode::kReference) return raytrace(s, sinks, samplers);
  TraceOptions options;
  options.estimator = mode == Mode::kLocal ? Estimator::kLocal : Estimator::kAnalog;
  return raytrace_per_ray(s, sinks, samplers, 1, nullptr, nullptr, options);
}

// A track line split at its fixed columns.
struct TrackLine {
  int counter = 0;
  std::vector<double> v;  // x1 y1 z1 x2 y2 z2 r weight theta phi
  std::string kind;
};

// The track lines of a ray-track text (header and ray lines skipped); `rays`
// counts the ray lines.
inline std::vector<TrackLine> parse_tracks(const std::string& text, int& rays) {
  std::istringstream in(text);
  std::vector<TrackLine> out;
  rays = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Ray =", 0) == 0) {
      ++rays;
      continue;
    }
    // Header lines have no whole-number counter in their first 10 columns.
    if (line.size() <= 152 ||
        line.substr(0, 10).find_first_not_of(" -0123456789") != std::string::npos) {
      continue;
    }
    TrackLine t;
    t.counter = std::stoi(line.substr(0, 10));
    for (int k = 0; k < 8; ++k) t.v.push_back(std::stod(line.substr(10 + 15 * k, 15)));
    for (int k = 0; k < 2; ++k) t.v.push_back(std::stod(line.substr(130 + 10 * k, 10)));
    t.kind = line.substr(152);
    out.push_back(t);
  }
  return out;
}

}  // namespace korva::test
