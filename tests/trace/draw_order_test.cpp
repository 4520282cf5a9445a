// The order in which the tracer consumes its uniform draws, checked with a
// scripted random source: each event's geometry reveals which draw fed it.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "scene.hpp"
#include "trace/tracer.hpp"

namespace korva {
namespace {

// Returns the scripted uniform deviates in order, then 0.5 forever; the sea
// surface always gets a flat facet.
class ScriptedStreams {
 public:
  explicit ScriptedStreams(std::vector<double> script) : script_(script.begin(), script.end()) {}
  void start_ray(std::int64_t) {}
  double uniform() {
    if (script_.empty()) return 0.5;
    const double u = script_.front();
    script_.pop_front();
    return u;
  }
  float surface_normal() { return 0.0F; }
  double surface_uniform() { return 0.5; }

 private:
  std::deque<double> script_;
};

struct Line {
  double r, weight, theta, phi;
};

// The first track line of the given kind from a one-ray trace.
Line first_line(RunState& s, std::vector<double> script, const std::string& kind) {
  test::derive(s);
  s.citype.nRays = 1;
  const TraceConfig config = TraceConfig::from(s, Samplers{});
  ScriptedStreams streams(std::move(script));
  std::ostringstream tracks;
  TraceSinks sinks;
  sinks.tracks = &tracks;
  ElapsedTimer timer;
  Tracer<ScriptedStreams> tracer(config, streams, sinks, timer);
  tracer.run(1);
  int rays = 0;
  for (const test::TrackLine& t : test::parse_tracks(tracks.str(), rays)) {
    if (t.kind == kind) return {t.v[6], t.v[7], t.v[8], t.v[9]};
  }
  ADD_FAILURE() << "no " << kind << " line in\n" << tracks.str();
  return {};
}

constexpr double kRadToDeg = 180.0 / std::numbers::pi;

TEST(DrawOrder, LaunchTakesPathThenOffAxisAngleThenAzimuth) {
  RunState s = test::scene();
  s.crdetect.thetaD = 0.0F;  // looking straight down
  s.crdetect.FOVhalf = 10.0F;
  s.crdetect.zD = 20.0F;
  const Line l = first_line(s, {0.5, 0.25, 0.125}, "initial");
  EXPECT_NEAR(l.r, std::log(2.0) / 0.1, 1e-4);
  EXPECT_NEAR(l.theta, std::asin(std::sin(10.0 / kRadToDeg) * 0.5) * kRadToDeg, 1e-3);
  EXPECT_NEAR(l.phi, 45.0, 1e-3);
}

TEST(DrawOrder, ScatteringTakesPolarAngleThenAzimuthThenPath) {
  RunState s = test::scene();
  s.crdetect.thetaD = 0.0F;
  s.crdetect.zD = 20.0F;
  s.criop.b = 0.3F;
  s.citype.iphase = 1;
  // Launch straight down (off-axis 0, azimuth 0), then one scattering.
  const Line l = first_line(s, {0.5, 0.0, 0.0, 0.5, 0.25, 0.125}, "normal");
  EXPECT_NEAR(l.theta, 90.0, 1e-3);  // arccos(1 - 2 * 0.5)
  EXPECT_NEAR(l.phi, 90.0, 1e-3);    // 2 pi * 0.25
  EXPECT_NEAR(l.r, std::log(8.0) / 0.4, 1e-4);
  EXPECT_NEAR(l.weight, 0.75, 1e-6);
}

TEST(DrawOrder, WallTakesPathAzimuthThenCosineToTheNormal) {
  RunState s = test::scene();
  s.crdetect.xD = 1.0F;
  s.crdetect.thetaD = 90.0F;
  s.crdetect.phiD = 180.0F;
  s.crdetect.zD = 10.0F;
  s.ccoral.ztop = 3.0F;
  const Line l = first_line(s, {0.5, 0.0, 0.0, 0.125, 0.125, 0.25}, "wall reflected");
  EXPECT_NEAR(l.r, std::log(8.0) / 0.1, 1e-4);
  // Cosine to +x sqrt(0.25) = 0.5 at azimuth 45 degrees about the normal: the
  // direction (0.5, sqrt(0.75) cos 45, sqrt(0.75) sin 45).
  const double along = std::sqrt(0.75) * std::sqrt(0.5);
  EXPECT_NEAR(l.theta, std::acos(along) * kRadToDeg, 1e-3);
  EXPECT_NEAR(l.phi, std::atan2(along, 0.5) * kRadToDeg, 1e-3);
  EXPECT_NEAR(l.weight, 0.15, 1e-6);
}

TEST(DrawOrder, ReefTopTakesAzimuthPolarAngleThenPath) {
  RunState s = test::scene();
  s.crdetect.xD = -10.0F;
  s.crdetect.thetaD = 0.0F;
  s.crdetect.zD = 1.0F;
  s.ccoral.ztop = 2.0F;
  const Line l = first_line(s, {0.5, 0.0, 0.0, 0.25, 0.25, 0.125}, "top reflected");
  EXPECT_NEAR(l.theta, 120.0, 1e-3);  // pi - arccos(sqrt(0.25))
  EXPECT_NEAR(l.phi, 270.0, 1e-3);    // 2 pi - 2 pi * 0.25
  EXPECT_NEAR(l.r, std::log(8.0) / 0.1, 1e-4);
  EXPECT_NEAR(l.weight, 0.1, 1e-6);
}

}  // namespace
}  // namespace korva
