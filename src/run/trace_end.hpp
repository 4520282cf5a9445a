// How tracing ended: all rays traced, the run-time limit, a stop request
// (SIGINT or SIGTERM), or the error target met; the last three with the rays
// started so far. Tracing decides it; the reports only read it.
#pragma once

namespace korva {

enum class TraceEnd { kCompleted, kTimeLimit, kStopped, kTargetReached };

}  // namespace korva
