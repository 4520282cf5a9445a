#include "app/progress.hpp"

#include <chrono>

#include "numerics/fixed_format.hpp"

namespace korva {

// "traced N of M rays, R rays/s, about T s left", rewritten in place on a
// terminal at most four times a second; with an error target, also the
// largest relative error so far against the target.
std::function<void(std::int64_t, std::int64_t)> progress_line(std::ostream& out,
                                                              const ErrorJudgement* judged,
                                                              double target) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  auto last = start;
  return [&out, start, last, judged, target](std::int64_t done, std::int64_t total) mutable {
    const Clock::time_point now = Clock::now();
    if (done < total && now - last < std::chrono::milliseconds(250)) return;
    last = now;
    const double seconds = std::chrono::duration<double>(now - start).count();
    const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
    const double left = rate > 0.0 ? static_cast<double>(total - done) / rate : 0.0;
    out << "\r  traced " << done << " of " << total << " rays, "
        << free_int(static_cast<std::int64_t>(rate)) << " rays/s, about "
        << free_int(static_cast<std::int64_t>(left + 0.5)) << " s left";
    if (judged != nullptr && judged->judged > 0) {
      out << ", relative error " << free_real(static_cast<float>(judged->worst)) << " (target "
          << free_real(target) << ")";
    }
    out << "\x1b[K";
    if (done >= total) out << '\n';
    out.flush();
  };
}

// What an error-targeted run says after tracing, on the console and in the
// printout.
std::string target_notice(const ErrorJudgement& j, double target, std::int64_t rays, TraceEnd end) {
  const std::string goal = "the target relative standard error " + free_real(target);
  std::string text;
  if (end == TraceEnd::kTargetReached) {
    text = " Tracing reached " + goal + " after " + free_int(rays) +
           " rays (largest relative standard error " + free_real(j.worst) + ")";
  } else if (j.judged == 0) {
    text = " No estimate could be judged against " + goal +
           " (every estimate judged is 0); tracing ran to its limit of " + free_int(rays) + " rays";
  } else {
    text = " Tracing ended after " + free_int(rays) + " rays without reaching " + goal +
           " (largest relative standard error " + free_real(j.worst) + ")";
  }
  if (j.zero > 0) {
    text += "\n " + free_int(j.zero) + " estimates are 0 and were not judged";
  }
  return "\n" + text + "\n";
}

}  // namespace korva
