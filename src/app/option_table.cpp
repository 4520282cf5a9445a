/*
 * Holds the run's options as rows of one table, with the parsing, checking and formatting those
 * rows point to. A row's parse turns the user's text into fields of RunOptions, and its format
 * turns them back into text. The table is built once and shared; lookup by name, the trace
 * identity and the provenance list all read it, the last two through format. Order matters to some
 * parsers: --target-sun reads the error target and --checkpoint-every the checkpoint file, so
 * those must already be set in the same RunOptions.
 */
#include "app/option_table.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>

#include "numerics/fixed_format.hpp"
#include "numerics/freeform.hpp"
#include "optics/band_optics.hpp"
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
  // Digits alone may pass, because from_chars would take a minus sign for a signed type. "-2",
  // "+4", " 4" and empty text all end here.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    throw InputError("--threads: the number of threads must be 0 (all cores) or more, not " + text);
  }
  long long n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  // A digit string too long for long long comes back as a range error and gets the same refusal as
  // a number above max_threads(). The value 0 passes and is stored as 0, the mark for all cores.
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
  // The text is a std::string, so each choice is compared by its characters, not by its pointer.
  // The match is exact, upper and lower case included.
  if (std::find(choices.begin(), choices.end(), text) != choices.end()) return;
  std::string list;
  // Joins the choices for the message, as in "analog or local".
  for (const char* c : choices) list += (list.empty() ? "" : " or ") + std::string(c);
  throw InputError(std::string(cli) + " " + text + ": give " + list);
}

// Shared by the row's parse, which converts text first, and by its setter for a value that is
// already a real, so both keep the same range.
void set_target_error(RunOptions& o, double rel) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. Zero
  // must not get through: the table's format and --target-sun read a target of 0 as none set.
  if (!(rel > 0.0 && rel < 1.0)) {
    throw InputError("--target-error " + free_real(rel) +
                     ": the relative error must be above 0 and below 1");
  }
  o.target_error = rel;
}

void set_checkpoint_minutes(RunOptions& o, double minutes) {
  // The checkpoint file must be set before the minutes are, or this refuses an interval that has a
  // file given later.
  if (o.checkpoint_file.empty()) throw InputError("--checkpoint-every needs --checkpoint FILE");
  // Zero is allowed, and the negated comparison also refuses a NaN handed over as a real.
  if (!(minutes >= 0.0)) {
    throw InputError("--checkpoint-every " + free_real(minutes) +
                     ": the minutes must be 0 (every unit of rays) or more");
  }
  o.checkpoint_minutes = minutes;
}

// --bio-optical NAME=VALUE,...: the bio-optical model's parameters by name.
BioOpticalParameters parse_bio_optical(const std::string& text) {
  // Starts from the struct's own initial values, so a parameter the text leaves out keeps its
  // default, and bp550 and bbp_ratio stay unset unless named.
  BioOpticalParameters p;
  const char* names = "chl, ag440, S, bp550, bp_exponent and bbp_ratio";
  std::size_t at = 0;
  bool any = false;
  // The end position itself is still visited, where substr gives an empty part. For
  // "chl=0.2,S=0.014", 15 characters long, the first comma is at 7 and the next part starts at 8;
  // no comma follows, so the end is capped at 15, the position becomes 16 and the loop stops.
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string part = text.substr(at, comma - at);
    at = comma + 1;
    // Blank parts are passed over, so a trailing or doubled comma does no harm.
    if (part.find_first_not_of(' ') == std::string::npos) continue;
    const std::size_t eq = part.find('=');
    // Only the first equals sign splits the part; whatever follows it belongs to the value.
    std::string name = eq == std::string::npos ? part : part.substr(0, eq);
    name.erase(0, name.find_first_not_of(' '));
    // For a blank name, as in "=5", find_last_not_of gives npos, and npos + 1 wraps to 0, which
    // leaves the name empty. It is then refused below as an unknown parameter.
    name.erase(name.find_last_not_of(' ') + 1);
    if (eq == std::string::npos) {
      throw InputError("--bio-optical " + text + ": \"" + part + "\" is not NAME=VALUE (" + names +
                       ")");
    }
    // Only the name was trimmed; spaces around the value are left to decimal_real. The value is
    // read before the name is looked up, so a part with both wrong is reported for its value.
    const std::optional<double> v = decimal_real<double>(part.substr(eq + 1));
    if (!v) {
      throw InputError("--bio-optical " + text + ": the value of " + name +
                       " is not a decimal number");
    }
    // Names are matched with their case, so "s" is not "S". A name given twice keeps the last
    // value, as each assignment overwrites the one before.
    if (name == "chl") {
      p.chl = *v;
    } else if (name == "ag440") {
      p.ag440 = *v;
    } else if (name == "S") {
      p.cdom_slope = *v;
    } else if (name == "bp550") {
      p.bp550 = *v;
    } else if (name == "bp_exponent") {
      p.bp_exponent = *v;
    } else if (name == "bbp_ratio") {
      p.bbp_ratio = *v;
    } else {
      throw InputError("--bio-optical " + text + ": no parameter " + name + " (" + names + ")");
    }
    any = true;
  }
  // Reached with nothing set when the text is empty or holds only spaces and commas, which would
  // otherwise pass as a model made of defaults alone.
  if (!any) throw InputError("--bio-optical: give NAME=VALUE,... (" + std::string(names) + ")");
  return p;
}

// Writes the parameters in a fixed order under the names parse_bio_optical reads, defaults
// included. The text therefore does not depend on how the user ordered them: "S=0.014,chl=0.2" and
// "chl=0.2,S=0.014" give the same string.
std::string format_bio_optical(const RunOptions& o) {
  // Empty text equals the row's identity default, which keeps an option not given out of both
  // lists.
  if (!o.bio_optical) return "";
  const BioOpticalParameters& p = *o.bio_optical;
  std::string out =
      "chl=" + free_real(p.chl) + ",ag440=" + free_real(p.ag440) + ",S=" + free_real(p.cdom_slope);
  // Written only when set, so that a value left to the model is not shown as if the user had
  // chosen it.
  if (p.bp550) out += ",bp550=" + free_real(*p.bp550);
  out += ",bp_exponent=" + free_real(p.bp_exponent);
  if (p.bbp_ratio) out += ",bbp_ratio=" + free_real(*p.bbp_ratio);
  return out;
}

// Lists the bands one by one whatever form they were given in, so a range and the same values
// written out with commas format alike. No bands give empty text.
std::string format_wavelengths(const RunOptions& o) {
  std::string out;
  for (const double nm : o.wavelengths) out += (out.empty() ? "" : ",") + free_real(nm);
  return out;
}

// Rows are filled by position, so a nullptr in the wrong place changes a row's meaning without a
// compile error. After the help and choices come parse, the setter for a real, format, the
// identity label, the identity's default, the provenance name with its words, and an example
// value. Row order is also the order of the entries in the identity and provenance lists.
std::vector<OptionField> make_fields() {
  std::vector<OptionField> f;
  // The thread count has neither an identity label nor a provenance name, so changing it leaves
  // both lists as they were.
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
  // Format asks per_ray_mode for the mode in force instead of echoing the field parse sets. With a
  // label but no identity default, the streams are named in the identity whichever kind is used.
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
                 // check_choice has already refused other words, so what is not "local" here is
                 // "analog".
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
  // The default "quad" is dropped from the identity but still reported in the provenance, as is
  // "analog" for the estimator.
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
  // Parse fills two fields from one file, the directions and sun_times. Format writes the
  // directions themselves, as zenith,azimuth pairs with spaces between, and not the file's name,
  // so two files with the same directions give the same identity.
  f.push_back(
      {"--suns",
       "suns",
       OptionKind::kSuns,
       "FILE",
       "Sun directions of the table, one a line: zenith and azimuth in degrees in the "
       "run's frame (instead of the 201 of the documented layout)",
       {},
       [](RunOptions& o, const std::string& text) { o.suns = read_suns_file(text, &o.sun_times); },
       nullptr,
       [](const RunOptions& o) {
         std::string list;
         for (const SunDirection& d : o.suns) {
           list += (list.empty() ? "" : " ") + free_real(d.zenith) + "," + free_real(d.azimuth);
         }
         return list;
       },
       "--suns",
       "",
       nullptr,
       nullptr,
       "30 45\n"});
  // There is no identity default here, so a run without a target still has an entry, with the
  // value "none".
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
                 // The error target has to be set first; its unset value of 0 is what this test
                 // catches.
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
  // Where and how often checkpoints are saved stays out of the identity and the provenance, so
  // these options can change without altering either list.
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
                 // The text is converted before the setter runs, so a value that is no number is
                 // reported ahead of a missing --checkpoint.
                 set_checkpoint_minutes(o, decimal("--checkpoint-every", text));
               },
               set_checkpoint_minutes,
               [](const RunOptions& o) { return free_real(o.checkpoint_minutes); },
               nullptr,
               nullptr,
               nullptr,
               nullptr,
               "3"});
  f.push_back(
      {"--wavelengths",
       "wavelengths",
       OptionKind::kText,
       "LIST",
       "A spectral run: trace once and estimate every record in every band of LIST "
       "(400:700:10 for 400 to 700 nm by 10, ends included; values apart by commas; or "
       "one value) [nm]; per-ray mode",
       {},
       [](RunOptions& o, const std::string& text) { o.wavelengths = parse_wavelengths(text); },
       nullptr,
       format_wavelengths,
       "--wavelengths",
       "",
       "wavelengths",
       "The bands of a spectral run [nm] ('' for one wavelength)",
       "400:700:100"});
  // Only the path is stored here; the file is not opened. The identity and provenance carry that
  // path and not the table's contents, unlike --suns, and the same holds for the sky and
  // reflectance tables below.
  f.push_back({"--iops",
               "iops",
               OptionKind::kPath,
               "FILE",
               "A spectral run's water optics from a table: CSV with the header wavelength,a,b "
               "(nm, 1/m, 1/m), linear between rows",
               {},
               [](RunOptions& o, const std::string& text) { o.iops_file = text; },
               nullptr,
               [](const RunOptions& o) { return o.iops_file.string(); },
               "--iops",
               "",
               "iops",
               "The table of the water's optics by band, as given",
               "wavelength,a,b\n350,0.1,0.2\n800,0.9,0.1\n"});
  f.push_back(
      {"--bio-optical",
       "bio_optical",
       OptionKind::kText,
       "PARAMS",
       "A spectral run's water optics from the bio-optical model: chl=MG_M3 and "
       "optionally ag440=A (1/m), S=SLOPE (1/nm), bp550=B (1/m; from chl otherwise), "
       "bp_exponent=N, apart by commas",
       {},
       [](RunOptions& o, const std::string& text) { o.bio_optical = parse_bio_optical(text); },
       nullptr,
       format_bio_optical,
       "--bio-optical",
       "",
       "bio_optical",
       "The bio-optical model's parameters of a spectral run",
       "chl=0.2"});
  f.push_back({"--sky-spectrum",
               "sky_spectrum",
               OptionKind::kPath,
               "FILE",
               "A spectral run's sky above the surface: CSV with the header "
               "wavelength,direct,diffuse (plane irradiances, W m^-2 nm^-1); the clear-sky model "
               "otherwise",
               {},
               [](RunOptions& o, const std::string& text) { o.sky_spectrum_file = text; },
               nullptr,
               [](const RunOptions& o) { return o.sky_spectrum_file.string(); },
               "--sky-spectrum",
               "",
               "sky_spectrum",
               "The table of the sky's spectrum, as given",
               "wavelength,direct,diffuse\n350,1,0.5\n800,1,0.2\n"});
  f.push_back({"--reflectance-top",
               "reflectance_top",
               OptionKind::kPath,
               "FILE",
               "A spectral run's reef-top reflectance: CSV with the header wavelength,R",
               {},
               [](RunOptions& o, const std::string& text) { o.reflectance_top_file = text; },
               nullptr,
               [](const RunOptions& o) { return o.reflectance_top_file.string(); },
               "--reflectance-top",
               "",
               "reflectance_top",
               "The reef top's reflectance spectrum, as given",
               "wavelength,R\n350,0.1\n800,0.3\n"});
  f.push_back({"--reflectance-wall",
               "reflectance_wall",
               OptionKind::kPath,
               "FILE",
               "A spectral run's wall reflectance: CSV with the header wavelength,R",
               {},
               [](RunOptions& o, const std::string& text) { o.reflectance_wall_file = text; },
               nullptr,
               [](const RunOptions& o) { return o.reflectance_wall_file.string(); },
               "--reflectance-wall",
               "",
               "reflectance_wall",
               "The wall's reflectance spectrum, as given",
               "wavelength,R\n350,0.1\n800,0.3\n"});
  // Without an identity label, a run that resumes from a file lists the same trace identity as one
  // with the same options that does not.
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

// The static local is built on the first call, once even if several threads arrive together, and
// lives until the program ends. References to its rows, such as those option_field returns,
// therefore stay valid.
const std::vector<OptionField>& option_fields() {
  static const std::vector<OptionField> fields = make_fields();
  return fields;
}

// The name must match in full, dashes included. An unknown one throws std::out_of_range, not the
// InputError that a user's wrong value gets.
const OptionField& option_field(std::string_view cli) {
  for (const OptionField& f : option_fields()) {
    if (cli == f.cli) return f;
  }
  throw std::out_of_range("no option " + std::string(cli) + " in the option table");
}

// Lists what tells one trace from another, as label and value. With --estimator analog the value
// equals the default and the entry is dropped; with local the pair ("--estimator", "local") is
// kept.
std::vector<std::pair<std::string, std::string>> trace_identity(const RunOptions& options) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const OptionField& f : option_fields()) {
    if (f.identity == nullptr) continue;
    std::string value = f.format(options);
    // A null default means the row is listed whatever its value, so a new row needs a default if
    // runs without the option are to keep their present identity.
    if (f.identity_default != nullptr && value == f.identity_default) continue;
    out.emplace_back(f.identity, std::move(value));
  }
  return out;
}

// Differs from the identity in what it drops: a value equal to a default that is a word, such as
// "quad", is kept, so the results state it. Only an empty value with an empty default is left out.
std::vector<std::pair<std::string, std::string>> option_provenance(const RunOptions& options) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const OptionField& f : option_fields()) {
    if (f.provenance == nullptr) continue;
    // An option not given whose identity leaves it out (a spectral run's,
    // with one wavelength) is left out here too.
    std::string value = f.format(options);
    if (value.empty() && f.identity_default != nullptr && *f.identity_default == '\0') continue;
    out.emplace_back(f.provenance, std::move(value));
  }
  return out;
}

}  // namespace korva
