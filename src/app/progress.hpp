// What a run says while and after it traces: the live progress line and the
// error target's notice.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "sky/error_target.hpp"
#include "trace/trace_loop.hpp"

namespace korva {

// "traced N of M rays, R rays/s, about T s left", rewritten in place on a
// terminal at most four times a second; with an error target (`judged` not
// null), also the largest relative error so far against the target.
std::function<void(std::int64_t, std::int64_t)> progress_line(std::ostream& out,
                                                              const ErrorJudgement* judged,
                                                              double target);

// What an error-targeted run says after tracing, on the console and in the
// printout.
std::string target_notice(const ErrorJudgement& j, double target, std::int64_t rays, TraceEnd end);

}  // namespace korva
