#include "app/option_table.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>

#include "numerics/fixed_format.hpp"
#include "numerics/freeform.hpp"
#include "platform/errors.hpp"
#include "trace/per_ray.hpp"

namespace korva {
namespace {

// A real as every number korva reads: decimal, no hex, inf or nan.
double decimal(const char* cli, const std::string& text) {
  const std::optional<double> v = decimal_real<double>(text);
  if (!v) throw InputError(std::string(cli) + " " + text + ": not a decimal number");
  return *v;
}

void parse_threads(RunOptions& o, const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    throw InputError("--threads: the number of threads must be 0 (all cores) or more, not " + text);
  }
  long long n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end != text.data() + text.size() || n > max_threads()) {
    throw InputError("--threads " + text + ": at most " + std::to_string(max_threads()) +
                     " threads (" + std::to_string(kThreadsPerCore) +
                     " per core) can trace; ask for fewer, or 0 for all cores");
  }
  o.threads = static_cast<int>(n);
}

// The choice `text` among `choices`, as the row's parse takes it.
void check_choice(const char* cli, const std::string& text,
                  std::initializer_list<const char*> choices) {
  if (std::find(choices.begin(), choices.end(), text) != choices.end()) return;
  std::string list;
  for (const char* c : choices) list += (list.empty() ? "" : " or ") + std::string(c);
  throw InputError(std::string(cli) + " " + text + ": give " + list);
}

void set_target_error(RunOptions& o, double rel) {
  if (!(rel > 0.0 && rel < 1.0)) {
    throw InputError("--target-error " + free_real(rel) +
                     ": the relative error must be above 0 and below 1");
  }
  o.target_error = rel;
}

void set_checkpoint_minutes(RunOptions& o, double minutes) {
  if (o.checkpoint_file.empty()) throw InputError("--checkpoint-every needs --checkpoint FILE");
  if (!(minutes >= 0.0)) {
    throw InputError("--checkpoint-every " + free_real(minutes) +
                     ": the minutes must be 0 (every unit of rays) or more");
  }
  o.checkpoint_minutes = minutes;
}

std::vector<OptionField> make_fields() {
  std::vector<OptionField> f;
  f.push_back({"--threads",
               "threads",
               OptionKind::kThreads,
               "N",
               "Trace on N threads with per-ray random streams (0: all cores); without it, "
               "one thread and the reference stream",
               {},
               parse_threads,
               nullptr,
               [](const RunOptions& o) { return std::to_string(o.threads); },
               nullptr,
               nullptr,
               nullptr,
               nullptr,
               "3"});
  f.push_back(
      {"--streams",
       "streams",
       OptionKind::kChoice,
       "KIND",
       "reference (one stream, single-threaded; the default unless --threads is given) "
       "or per-ray (each ray its own stream: the same results on any number of "
       "threads)",
       {"reference", "per-ray"},
       [](RunOptions& o, const std::string& text) {
         check_choice("--streams", text, {"reference", "per-ray"});
         o.per_ray_streams = text == "per-ray";
       },
       nullptr,
       [](const RunOptions& o) -> std::string { return per_ray_mode(o) ? "per-ray" : "reference"; },
       "the random streams",
       nullptr,
       nullptr,
       nullptr,
       "reference"});
  f.push_back({"--estimator",
               "estimator",
               OptionKind::kChoice,
               "KIND",
               "Per-ray mode: analog (a ray tallies where it leaves the water) or local (also "
               "the expected weight toward every sky quad at every vertex; the default of the "
               "per-ray mode); the reference mode is analog",
               {"analog", "local"},
               [](RunOptions& o, const std::string& text) {
                 check_choice("--estimator", text, {"analog", "local"});
                 o.estimator = text == "local" ? Estimator::kLocal : Estimator::kAnalog;
               },
               nullptr,
               [](const RunOptions& o) -> std::string {
                 return o.estimator == Estimator::kLocal ? "local" : "analog";
               },
               "--estimator",
               "analog",
               "estimator",
               "How the weight leaving the water was tallied: 'local' (local estimates at every "
               "vertex besides the crossings) or 'analog' (crossings alone)",
               "local"});
  f.push_back({"--sun",
               "sun",
               OptionKind::kChoice,
               "MODEL",
               "How the direct Sun is estimated: quad (spread over the sky quad that holds it; "
               "the default) or point (in its exact direction, with --estimator local in the "
               "per-ray mode)",
               {"quad", "point"},
               [](RunOptions& o, const std::string& text) {
                 check_choice("--sun", text, {"quad", "point"});
                 o.sun_model = text == "point" ? SunModel::kPoint : SunModel::kQuad;
               },
               nullptr,
               [](const RunOptions& o) -> std::string {
                 return o.sun_model == SunModel::kPoint ? "point" : "quad";
               },
               "--sun",
               "quad",
               "sun_model",
               "How the direct Sun was estimated: 'quad' (spread over its sky quad) or 'point' "
               "(in its exact direction)",
               "point"});
  // Only when given: it sets parameters already listed, and names the results.
  f.push_back({"--measure",
               "measure",
               OptionKind::kText,
               "NAME",
               "Measure a quantity by its name, setting isensor, thetaD and phiD: Ed, Eu, "
               "Eod, Eou, Eo, Lu, Ld, E_wall, L_wall or E(THETA,PHI) (batch only)",
               {},
               [](RunOptions& o, const std::string& text) { o.measure = parse_measure(text); },
               nullptr,
               [](const RunOptions& o) { return o.measure ? o.measure->name : std::string(); },
               "--measure",
               "",
               nullptr,
               nullptr,
               "Eu"});
  f.push_back({"--suns",
               "suns",
               OptionKind::kSuns,
               "FILE",
               "Sun directions of the table, one a line: zenith and azimuth in degrees in the "
               "run's frame (instead of the 201 of the documented layout)",
               {},
               [](RunOptions& o, const std::string& text) { o.suns = read_suns_file(text); },
               nullptr,
               [](const RunOptions& o) {
                 std::string list;
                 for (const SunDirection& d : o.suns) {
                   list +=
                       (list.empty() ? "" : " ") + free_real(d.zenith) + "," + free_real(d.azimuth);
                 }
                 return list;
               },
               "--suns",
               "",
               nullptr,
               nullptr,
               "30 45\n"});
  f.push_back({"--target-error",
               "target_error",
               OptionKind::kReal,
               "REL",
               "Trace until the relative standard error of the estimates is at most REL (the "
               "largest over the Sun geometries; nRays becomes the upper limit; batch only)",
               {},
               [](RunOptions& o, const std::string& text) {
                 set_target_error(o, decimal("--target-error", text));
               },
               set_target_error,
               [](const RunOptions& o) {
                 return o.target_error > 0.0 ? free_real(o.target_error) : std::string("none");
               },
               "--target-error",
               nullptr,
               nullptr,
               nullptr,
               "0.25"});
  f.push_back({"--target-sun",
               "target_sun",
               OptionKind::kSun,
               "THETA,PHI",
               "Judge the error target on this Sun geometry alone (zenith, azimuth in degrees: "
               "one of the estimate table's)",
               {},
               [](RunOptions& o, const std::string& text) {
                 if (o.target_error <= 0.0) throw InputError("--target-sun needs --target-error");
                 o.target_sun = parse_sun_geometry(text);
               },
               nullptr,
               [](const RunOptions& o) {
                 return o.target_sun ? free_real(o.target_sun->thetasun) + "," +
                                           free_real(o.target_sun->phisun)
                                     : std::string("none");
               },
               "--target-sun",
               nullptr,
               nullptr,
               nullptr,
               "10,15"});
  f.push_back({"--checkpoint",
               "checkpoint",
               OptionKind::kPath,
               "FILE",
               "Per-ray mode: save the run's whole state to FILE when tracing stops early "
               "(SIGTERM, SIGINT, the time limit) and every --checkpoint-every minutes",
               {},
               [](RunOptions& o, const std::string& text) { o.checkpoint_file = text; },
               nullptr,
               [](const RunOptions& o) { return o.checkpoint_file.string(); },
               nullptr,
               nullptr,
               nullptr,
               nullptr,
               "other.ckpt"});
  f.push_back({"--checkpoint-every",
               "checkpoint_every",
               OptionKind::kReal,
               "MINUTES",
               "Minutes between checkpoints while tracing (default 10)",
               {},
               [](RunOptions& o, const std::string& text) {
                 set_checkpoint_minutes(o, decimal("--checkpoint-every", text));
               },
               set_checkpoint_minutes,
               [](const RunOptions& o) { return free_real(o.checkpoint_minutes); },
               nullptr,
               nullptr,
               nullptr,
               nullptr,
               "3"});
  f.push_back({"--resume",
               "resume",
               OptionKind::kPath,
               "FILE",
               "Continue the run saved in FILE by --checkpoint (the same inputs; any number of "
               "threads or processes)",
               {},
               [](RunOptions& o, const std::string& text) { o.resume_file = text; },
               nullptr,
               [](const RunOptions& o) { return o.resume_file.string(); },
               nullptr,
               nullptr,
               nullptr,
               nullptr,
               "other.ckpt"});
  return f;
}

}  // namespace

const std::vector<OptionField>& option_fields() {
  static const std::vector<OptionField> fields = make_fields();
  return fields;
}

const OptionField& option_field(std::string_view cli) {
  for (const OptionField& f : option_fields()) {
    if (cli == f.cli) return f;
  }
  throw std::out_of_range("no option " + std::string(cli) + " in the option table");
}

std::vector<std::pair<std::string, std::string>> trace_identity(const RunOptions& options) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const OptionField& f : option_fields()) {
    if (f.identity == nullptr) continue;
    std::string value = f.format(options);
    if (f.identity_default != nullptr && value == f.identity_default) continue;
    out.emplace_back(f.identity, std::move(value));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> option_provenance(const RunOptions& options) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const OptionField& f : option_fields()) {
    if (f.provenance != nullptr) out.emplace_back(f.provenance, f.format(options));
  }
  return out;
}

}  // namespace korva
