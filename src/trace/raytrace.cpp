/*
 * Turns a run state into the trace's configuration, follows the rays with the reference random
 * stream and puts the results back into the run state. Control passes through prepare_trace, which
 * checks the codes, builds the samplers and only then calls TraceConfig::from, because the
 * configuration draws on the prepared samplers. The tracer then runs on that configuration, and
 * store_trace copies its tally, ray count and spread into the state.
 */
#include "trace/raytrace.hpp"

#include <cmath>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "platform/errors.hpp"
#include "run/detectors.hpp"
#include "run/phase_laws.hpp"
#include "trace/streams.hpp"

namespace korva {

namespace {

// An unknown detector type or phase function stops the run before tracing.
void check_trace_codes(const RunState& s) {
  if (detector_type(s.crdetect.isensor) == nullptr) {
    throw Stop(" isensor = " + fmt_d(s.crdetect.isensor, 3) + " is unknown\n stop in RayTrace");
  }
  // The null test has to come first, as the second test reads the law. A law that is known but not
  // marked as traced stops the run too.
  if (const PhaseLaw* law = phase_law(s.citype.iphase); law == nullptr || !law->traced) {
    throw Stop(" error:  iphase = " + free_int(s.citype.iphase));
  }
}

}  // namespace

TraceConfig TraceConfig::from(const RunState& s, const Samplers& samplers,
                              const TraceOptions& trace) {
  // Checked here as well, since from() can be called without prepare_trace; detector_type() is
  // dereferenced below without a null test.
  check_trace_codes(s);
  const Crdetect& d = s.crdetect;
  TraceConfig c;
  const TsrbSampler* tsrb = samplers.tsrb ? &*samplers.tsrb : nullptr;
  c.xD = d.xD;
  c.yD = d.yD;
  c.zD = d.zD;
  c.thetaD = d.thetaD * Constants::deg2rad;
  c.phiD = d.phiD * Constants::deg2rad;
  c.launch = launch_law(detector_type(d.isensor)->launch, s.derived.FOVhalf, tsrb);
  c.ztop = s.ccoral.ztop;
  c.z2deep = s.ccoral.z2deep;
  c.Rtop = s.ccoral.Rtop;
  c.Rwall = s.ccoral.Rwall;
  c.c = s.derived.c;
  c.omega0 = s.derived.omega0;
  // With one wavelength the largest values are the run's own; spectral_trace replaces them with
  // the largest over its bands.
  c.most_omega0 = c.omega0;
  c.most_Rwall = c.Rwall;
  c.scattering = scattering_law(s.citype.iphase, s.criop.g, samplers);
  c.epsRaywt = s.crtemp.epsRaywt;
  c.roulette = s.roulette;
  c.twopi = Constants::twopi;
  c.pi = Constants::twopi * 0.5F;
  c.rad2deg = Constants::rad2deg;
  c.time_limit = static_cast<double>(s.crtemp.maxhours) * 3600.0;
  c.surface = SurfaceOptics::from(s);
  c.estimator = trace.estimator;
  if (trace.sun_model == SunModel::kPoint) {
    constexpr double kDeg = std::numbers::pi / 180.0;
    for (const SunDirection& d : trace.point_suns) {
      const double t = d.zenith * kDeg;
      const double p = d.azimuth * kDeg;
      // Unit vector toward the Sun with z pointing down, so a Sun above the horizon has negative
      // z: zenith 60 and azimuth 0 degrees give (0.866, 0, -0.5).
      c.point_suns.push_back({std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), -std::cos(t)});
    }
  }
  c.unit_rays = Units::rays(s.citype.nRays);
  // Comes last because spectral_trace copies c as the base of each band's configuration; a field
  // set after this would be missing from the bands.
  if (!trace.bands.empty()) c.spectral = spectral_trace(c, trace.bands);
  return c;
}

TraceConfig prepare_trace(RunState& s, const TraceSinks& sinks, Samplers& samplers,
                          const TraceOptions& trace) {
  check_trace_codes(s);  // before any table is built
  std::ostringstream discard;
  ErrorHandler local_errors(sinks.console != nullptr ? *sinks.console : discard);
  samplers.prepare(s, sinks.printout, sinks.console,
                   sinks.errors != nullptr ? *sinks.errors : local_errors);
  return TraceConfig::from(s, samplers, trace);
}

TraceEnd raytrace(RunState& s, const TraceSinks& sinks, Samplers& samplers) {
  // The reference stream tallies crossings alone, with the quad Sun.
  const TraceConfig config = prepare_trace(s, sinks, samplers, TraceOptions{});
  // The TSRB evaluation reports through a handler; one on the console when
  // the caller gave none.
  std::ostringstream discard;
  ErrorHandler local_errors(sinks.console != nullptr ? *sinks.console : discard);
  TraceSinks out = sinks;
  // Only the local copy of the sinks is changed, and the handler is declared before the tracer so
  // that it outlives it.
  if (out.errors == nullptr) out.errors = &local_errors;
  ReferenceStreams streams(s.citype.iseed);
  Tracer<ReferenceStreams> tracer(config, streams, out, s.timer);
  const TraceEnd end = tracer.run(s.citype.nRays);

  store_trace(s, tracer.tally(), tracer.started(), tracer.spread());
  // Read after run(), so this is the state the trace left behind, while the seed in citype keeps
  // its input value.
  s.results.stream_state = streams.iseed();
  s.results.repeated_draws = streams.repeated_draws();
  s.results.tracking = tracer.tracking();
  return end;
}

void store_trace(RunState& s, const Tally& tally, std::int64_t nstarted, const UnitSpread& spread) {
  tally.store(s);
  s.results.cnphot.nstarted = nstarted;
  s.results.spread = spread;
}

}  // namespace korva
