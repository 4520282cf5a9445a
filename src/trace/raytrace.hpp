// raytrace: the trace of a run with the reference stream (the reference mode).
#pragma once

#include "trace/tracer.hpp"

namespace korva {

// Traces nRays rays with the reference random stream seeded from iseed, then
// stores the normalised tallies, the counters, the number of rays started and
// the live random state (stream_state) in the run's results; the inputs stay
// as given. The tabulated samplers the run needs
// are built first, into `samplers` (summaries to the printout sink). Returns
// how tracing ended.
TraceEnd raytrace(RunState& s, const TraceSinks& sinks, Samplers& samplers);

// What every trace does first: checks the detector and phase-function codes
// (a documented stop for unknown ones), builds the samplers the run needs
// (summaries to the printout; reports to sinks.errors, else the console) and
// returns the trace's configuration, with the estimator and point Sun of
// `trace` (by default the crossings alone, with the quad Sun).
TraceConfig prepare_trace(RunState& s, const TraceSinks& sinks, Samplers& samplers,
                          const TraceOptions& trace = {});

// Stores a finished trace's (normalised) tally, the rays it started and its
// batches in the run state.
void store_trace(RunState& s, const Tally& tally, std::int64_t nstarted, const UnitSpread& spread);

}  // namespace korva
