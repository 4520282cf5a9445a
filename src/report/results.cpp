/*
 * Turns a finished run's state, its table of Sun records and the ResultsInfo into one results
 * document, either JSON or CSV. Both formats come from the stream form of write_results, which
 * builds the records, inputs and provenance once as ordered JSON values and only then chooses how
 * to lay them out. The CSV form flattens the inputs, provenance and statistics into "#" lines
 * above a plain table. Helpers that convert texts share a list of notes, which they extend when
 * bytes had to be replaced. The path form and results_json are thin wrappers that supply the
 * destination.
 */
#include "report/results.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "numerics/fixed_format.hpp"
#include "numerics/utf8.hpp"
#include "platform/atomic_file.hpp"
#include "run/detectors.hpp"
#include "run/phase_laws.hpp"
#include "setup/defaults_layout.hpp"
#include "setup/parameters.hpp"
#include "sky/radtran.hpp"
#include "sky/sunang.hpp"

namespace korva {
namespace {

using nlohmann::ordered_json;

// A float as the shortest decimal that reads back as it (0.1, not
// 0.10000000149011612).
double shortest(float v) {
  // A plain cast to double would keep the float's binary value, and the JSON writer would print it
  // to double precision; parsing the short text gives the double nearest to that decimal instead.
  return std::stod(free_real(v));
}

// JSON has no NaN or infinity. An explicit null also lets csv_value recognise the case and leave
// the CSV cell empty.
ordered_json real_or_null(double v) {
  return std::isfinite(v) ? ordered_json(v) : ordered_json();
}

// PAR's units for the run's detector: photon radiance for a radiance sensor.
std::string par_units(const RunState& s) {
  // A factor of exactly 0 marks a radiance sensor in the detector table, so the float comparison
  // is against a stored constant. An unknown detector code yields nullptr and gets the per-area
  // units.
  const DetectorType* type = detector_type(s.crdetect.isensor);
  return type != nullptr && type->twopi_multiple == 0.0F ? "umol/(m^2 s sr)" : "umol/(m^2 s)";
}

// A text of the run as valid UTF-8: bytes that are not (a Latin-1 title, say)
// become U+FFFD, and a note says which text was changed.
constexpr const char* kNotUtf8 =
    ": bytes that are not UTF-8 are shown as U+FFFD (the replacement character)";
// Appends to `notes` only when a byte was replaced, so notes stand in the order in which the texts
// are converted. `name` appears in the note as given.
std::string text_field(std::string_view text, const char* name, std::vector<std::string>& notes) {
  bool replaced = false;
  std::string out = utf8_valid(text, &replaced);
  if (replaced) notes.push_back(std::string(name) + kNotUtf8);
  return out;
}

bool idealized_sky(const RunState& s) {
  return s.cisurf.iskymodel == Iskymodel::kIdealized;
}
// Defined as everything but the idealized sky, so it includes the model that computes the Sun's
// position. Exactly one of the two predicates holds for a run, which keeps their groups of inputs
// from appearing together.
bool semi_empirical_sky(const RunState& s) {
  return s.cisurf.iskymodel != Iskymodel::kIdealized;
}

// The inputs the results file gives, in its order, each when the run uses
// it; their values and formats are the defaults layout's.
struct ResultInput {
  // Serves as the key in the output and as the lookup name for input_field and phase_input_used,
  // so it must be spelled as those expect.
  const char* name;
  bool (*used)(const RunState&) = nullptr;  // nullptr: always
  bool phase_input = false;  // used with the phase functions that the phase-law table says
};
// The order here is the order in the file, because ordered_json keeps insertion order. With an
// idealized sky, for example, Edtotl, Rsky and Ccos are listed and the six entries from wavenm to
// gmt are skipped.
constexpr ResultInput kResultInputs[] = {
    {"rootname"},
    {"title"},
    {"ztop"},
    {"z2deep"},
    {"Rtop"},
    {"Rwall"},
    {"xD"},
    {"yD"},
    {"zD"},
    {"thetaD"},
    {"phiD"},
    {"isensor"},
    {"FOVhalf"},
    {"quantity"},
    {"a"},
    {"b"},
    {"iphase"},
    {"g", nullptr, true},
    {"n", nullptr, true},
    {"mu", nullptr, true},
    {"phasename"},
    {"windspeed"},
    {"winddir"},
    {"iskymodel"},
    {"Edtotl", idealized_sky},
    {"Rsky", idealized_sky},
    {"Ccos", idealized_sky},
    {"wavenm", semi_empirical_sky},
    {"cloudcover", semi_empirical_sky},
    {"jday", semi_empirical_sky},
    {"latitude", semi_empirical_sky},
    {"longitude", semi_empirical_sky},
    {"gmt", semi_empirical_sky},
    {"thetabnd"},
    {"phibnd"},
    {"nRays"},
    {"iseed"},
    {"epsRaywt"},
    {"maxhours"},
};

// The inputs as (name, value) pairs; a text that had to be made valid UTF-8
// gets a note.
ordered_json inputs_json(const RunState& s, std::vector<std::string>& notes) {
  ordered_json j;
  const DefaultsKept no_kept_values;  // the results give none
  for (const ResultInput& input : kResultInputs) {
    if (input.used != nullptr && !input.used(s)) continue;
    // Checked separately from `used`: g, n and mu have no sky condition and depend on the run's
    // phase function alone.
    if (input.phase_input && !phase_input_used(s, input.name)) continue;
    // Declared inside the loop so that a replacement in one text cannot produce a note about the
    // next input.
    bool replaced = false;
    put_field(j, input_field(input.name), s, no_kept_values, &replaced);
    if (replaced) notes.push_back(std::string(input.name) + kNotUtf8);
  }
  return j;
}

// The units of the inputs that have one, by the parameter table (the sky
// grid's boundaries and the time limit are outside it).
ordered_json input_units(const ordered_json& inputs) {
  ordered_json units;
  for (const Parameter& p : run_parameters()) {
    // An empty unit string means the parameter has none. The contains test keeps out units for
    // inputs this run left out, such as the sky inputs of the other model.
    if (*p.unit != '\0' && inputs.contains(p.name)) units[p.name] = p.unit;
  }
  // These three need no contains test, since kResultInputs lists them without a condition.
  units["thetabnd"] = "deg";
  units["phibnd"] = "deg";
  units["maxhours"] = "h";
  return units;
}

// Both formats print whatever this returns, so a key added here shows up in the JSON object and as
// a "# statistic" line without further work.
ordered_json statistics_json(const RunState& s, const ResultsInfo& info) {
  const GridTotals totals = grid_totals(s);
  const double w = totals.weight;
  const std::int64_t n = totals.count;
  ordered_json j;
  j["ended"] = info.ended;
  j["rays_started"] = s.results.cnphot.nstarted;
  j["paths_traced"] = s.results.cnphot.npaths_count;
  j["rays_tallied"] = n;
  j["total_internal_reflections"] = s.results.ciweight.ntir;
  j["wall_reflections"] = s.results.cnphot.nwallref;
  j["top_reflections"] = s.results.cnphot.ntopref;
  j["too_deep"] = s.results.cnphot.ntoodeep;
  j["anomalous"] = s.results.ciweight.nanomal;
  j["fraction_tallied"] = w;
  // Weight dropped on anomalous trajectories and with discarded upward
  // reflections, as fractions of the weight that met the surface.
  const double reached = s.results.lost.reached;
  // If no weight reached the surface the fraction is undefined and becomes null rather than 0.
  // Otherwise 2 lost out of 50 reached gives 0.04.
  const auto of_reached = [reached](double lost) {
    return real_or_null(reached > 0.0 ? lost / reached : std::numeric_limits<double>::quiet_NaN());
  };
  j["anomalous_weight_fraction"] = of_reached(s.results.lost.anomalous);
  j["discarded_reflection_weight_fraction"] = of_reached(s.results.lost.discarded);
  j["standard_error_units"] = s.results.spread.units();
  j["elapsed_s"] = shortest(s.results.ctime.elapsed);
  j["trace_seconds"] = info.trace_seconds;
  // Without an error target these keys are absent, not null, so a reader can test for them to tell
  // the two kinds of run apart.
  if (info.target_error > 0.0) {
    j["target_relative_error"] = info.target_error;
    j["target_criterion"] = info.target_sun
                                ? "the Sun geometry " + free_real(info.target_sun->first) + "," +
                                      free_real(info.target_sun->second)
                                : std::string("the largest over the Sun geometries");
    j["reached_relative_error"] = real_or_null(info.reached_error);
    j["zero_estimates_not_judged"] = info.zero_estimates;
  }
  // nstarted includes the rays traced before a resume while trace_seconds does not, so those rays
  // are taken off first. With 1,000,000 started, 400,000 of them resumed, and 60 s of tracing, the
  // rate is 10,000 per second. Zero time gives null.
  j["rays_per_second"] = real_or_null(
      info.trace_seconds > 0.0
          ? static_cast<double>(s.results.cnphot.nstarted - info.resumed_rays) / info.trace_seconds
          : std::numeric_limits<double>::quiet_NaN());
  return j;
}

// Where the results came from: when and how the run was asked for, what
// built it, the data read, the model's fixed constants that are not run
// parameters, the computed Sun and the methods of estimation.
ordered_json provenance_json(const RunState& s, const ResultsInfo& info,
                             std::vector<std::string>& notes) {
  // The pairs from info.options go into this same top level, so their keys must differ from the
  // fixed ones set here; assigning an equal key would overwrite the earlier value.
  ordered_json j;
  j["started_utc"] = info.started;
  j["invocation"] = text_field(info.invocation, "invocation", notes);
  j["version"] = info.version;
  j["commit"] = info.commit;
  // The options that name how the estimates were made: the estimator (analog:
  // tallies of the rays that leave the sea surface, one per sky quad; local:
  // with local estimates at every vertex besides) and the Sun model (spread
  // over the quad it falls in, or evaluated in its exact direction).
  for (const auto& [key, value] : info.options) j[key] = value;
  if (info.data_file.empty()) {
    // The key stays, with null, when no data file was read; in CSV the value after the equals sign
    // is then empty.
    j["data_file"] = nullptr;
  } else {
    j["data_file"] = {{"path", text_field(info.data_file, "data file", notes)},
                      {"sha256", info.data_sha256}};
  }
  if (s.cisurf.iskymodel == Iskymodel::kIdealized) {
    j["atmosphere"] = nullptr;
  } else {
    // The clear-sky model's atmosphere, fixed but for the wind.
    RadTran::Atmosphere a;
    // The run has a single wind speed, which stands for both the 24-hour mean and the current
    // wind; the other fields keep the defaults of RadTran::Atmosphere.
    a.wm = s.crsurf.windspeed;
    a.ws = s.crsurf.windspeed;
    j["atmosphere"] = {{"pressure_inHg", shortest(a.p)},
                       {"air_mass_type", shortest(a.am)},
                       {"relative_humidity_percent", shortest(a.rh)},
                       {"precipitable_water_cm", shortest(a.w)},
                       {"mean_wind_speed_24h_m_per_s", shortest(a.wm)},
                       {"wind_speed_m_per_s", shortest(a.ws)},
                       {"visibility_km", shortest(a.vis)},
                       {"ozone_dobson_units", shortest(a.o3)}};
  }
  if (s.cisurf.iskymodel == Iskymodel::kComputedSun) {
    // Worked out again from the run's day, hour and position, so it describes the inputs and not
    // any one record of the table.
    const SunPosition sun = sunang(s.cisurf.jday, s.crsurf.gmt, Constants::rad2deg,
                                   s.crsurf.longitude, s.crsurf.latitude);
    j["computed_sun"] = {{"zenith_deg", shortest(sun.zenith)},
                         {"azimuth_from_north_deg", shortest(sun.azimuth)}};
  } else {
    j["computed_sun"] = nullptr;
  }
  return j;
}

// Formats one JSON value for a CSV cell or a "#" line. Strings are quoted with inner quotes
// doubled, so say "hi" becomes "say ""hi""". Arrays become their elements separated by spaces, so
// [0,10,20] reads 0 10 20 and stays in one cell. Null becomes nothing at all.
std::string csv_value(const ordered_json& v) {
  if (v.is_string()) {
    std::string out = "\"";
    for (char c : v.get<std::string>()) {
      if (c == '"') out += '"';
      out += c;
    }
    return out + "\"";
  }
  if (v.is_array()) {
    std::string out;
    for (const auto& e : v) out += (out.empty() ? "" : " ") + e.dump();
    return out;
  }
  return v.is_null() ? std::string() : v.dump();
}

}  // namespace

const char* ended_text(TraceEnd end, bool targeted) {
  switch (end) {
    case TraceEnd::kTimeLimit:
      return "time limit";
    case TraceEnd::kStopped:
      return "stopped";
    case TraceEnd::kTargetReached:
      return "target reached";
    default:
      // Reached when tracing ran through its rays. With an error target that means the target was
      // not met first, hence the different wording.
      return targeted ? "ray limit" : "completed";
  }
}

// The comparison is case-sensitive and includes the dot, so ".JSON" or a name without an extension
// is refused.
bool results_format_known(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".json" || ext == ".csv";
}

void write_results(std::ostream& out, bool csv, const RunState& s,
                   const std::vector<SunRecord>& table, const std::string& unitstext,
                   const ResultsInfo& info) {
  ordered_json records = ordered_json::array();
  for (const SunRecord& r : table) {
    ordered_json rec;
    // The Sun position the record's sky used (the computed Sun's zenith
    // angle, not the loop's, when the sky computes it).
    rec["thetasun"] = shortest(r.used ? r.used->zenith : r.thetasun);
    rec["phisun"] = shortest(r.used ? r.used->azimuth : r.phisun);
    rec["estimate"] = shortest(r.estimate);
    rec["standard_error"] = real_or_null(r.standard_error);
    rec["nsunquad"] = r.nsunquad;
    rec["ed_air"] = shortest(r.edair);
    // Optional keys are left out when the record lacks them; the CSV branch later tests for their
    // presence to decide which cells to write.
    if (!r.time.empty()) rec["time"] = r.time;
    if (!info.spectral.bands.empty()) {
      ordered_json spectrum = ordered_json::array();
      ordered_json errors = ordered_json::array();
      // The error list is indexed by the spectrum's length, so it must hold at least as many
      // elements.
      for (std::size_t k = 0; k < r.spectrum.size(); ++k) {
        spectrum.push_back(real_or_null(r.spectrum[k]));
        errors.push_back(real_or_null(r.spectrum_standard_error[k]));
      }
      rec["spectrum"] = spectrum;
      rec["spectrum_standard_error"] = errors;
      // par stands for all three values: its error and the value in air are dereferenced
      // unchecked, so they must be set whenever par is.
      if (r.par) {
        rec["par"] = real_or_null(*r.par);
        rec["par_standard_error"] = real_or_null(*r.par_standard_error);
        rec["par_air"] = real_or_null(*r.par_air);
      }
    }
    records.push_back(rec);
  }
  std::string units = unitstext;
  // Strips blanks from both ends. For an all-blank text the first erase removes everything; the
  // second search then finds nothing, and npos + 1 wraps to 0, which is a valid position in the
  // empty string.
  units.erase(0, units.find_first_not_of(' '));
  units.erase(units.find_last_not_of(' ') + 1);

  std::vector<std::string> notes;
  const ordered_json in = inputs_json(s, notes);
  const ordered_json provenance = provenance_json(s, info, notes);
  const std::string quantity = text_field(s.crdetect.quantity.trimmed(), "quantity", notes);
  units = text_field(units, "units", notes);
  const std::string measure = text_field(info.measure, "measure", notes);
  const std::string measure_words = text_field(info.measure_words, "measure_quantity", notes);
  if (s.results.repeated_draws > 0) notes.push_back(kStreamRepeats);
  // The run's own notes name files, whose names may be any bytes.
  for (const std::string& note : info.notes) {
    bool replaced = false;
    // The flag is ignored here: a run's note has its stray bytes replaced without a further note
    // about it.
    notes.push_back(utf8_valid(note, &replaced));
  }
  if (csv) {
    out << "# korva " << info.version << "; mode " << info.mode << "; threads " << info.threads
        << "; processes " << info.processes << "; seed " << s.citype.iseed << "; ended "
        << info.ended << '\n'
        << "# quantity " << quantity << "; estimate units " << units
        << "; ed_air units W/(m^2 nm)\n";
    if (!info.measure.empty()) out << "# measure " << measure << "; " << measure_words << '\n';
    for (const std::string& note : notes) out << "# note " << note << '\n';
    for (const auto& [name, value] : in.items()) {
      out << "# input " << name << " = " << csv_value(value) << '\n';
    }
    for (const auto& [name, value] : provenance.items()) {
      // Nested objects are flattened one level with a dotted name, giving lines such as
      // data_file.path and data_file.sha256.
      if (!value.is_object()) {
        out << "# provenance " << name << " = " << csv_value(value) << '\n';
        continue;
      }
      for (const auto& [part, v] : value.items()) {
        out << "# provenance " << name << "." << part << " = " << csv_value(v) << '\n';
      }
    }
    const ordered_json stats = statistics_json(s, info);
    for (const auto& [name, value] : stats.items()) {
      out << "# statistic " << name << " = " << csv_value(value) << '\n';
    }
    out << "thetasun,phisun,estimate,standard_error,nsunquad,ed_air";
    // The first record decides the optional columns for the whole table, so the records must agree
    // on having a time and PAR; otherwise rows would not line up with the heading.
    const bool par = !table.empty() && table.front().par.has_value();
    const bool timed = !table.empty() && !table.front().time.empty();
    if (timed) out << ",time";
    // Column names come from the bands but the cells come from each record's spectrum, so element
    // k of a spectrum must belong to band k.
    for (const ResultsInfo::Band& band : info.spectral.bands) {
      const std::string nm = free_real(band.nm);
      out << ",spectrum_" << nm << ",spectrum_standard_error_" << nm;
    }
    if (par) out << ",par,par_standard_error,par_air";
    out << '\n';
    for (const auto& r : records) {
      out << csv_value(r["thetasun"]) << ',' << csv_value(r["phisun"]) << ','
          << csv_value(r["estimate"]) << ',' << csv_value(r["standard_error"]) << ','
          << csv_value(r["nsunquad"]) << ',' << csv_value(r["ed_air"]);
      // Written bare, without the quotes csv_value would add, so the time text must not contain a
      // comma.
      if (r.contains("time")) out << ',' << r["time"].get<std::string>();
      if (r.contains("spectrum")) {
        for (std::size_t k = 0; k < r["spectrum"].size(); ++k) {
          out << ',' << csv_value(r["spectrum"][k]) << ','
              << csv_value(r["spectrum_standard_error"][k]);
        }
      }
      if (r.contains("par")) {
        out << ',' << csv_value(r["par"]) << ',' << csv_value(r["par_standard_error"]) << ','
            << csv_value(r["par_air"]);
      }
      out << '\n';
    }
  } else {
    ordered_json j;
    j["korva"] = {{"version", info.version},
                  {"mode", info.mode},
                  {"threads", info.threads},
                  {"processes", info.processes},
                  {"seed", s.citype.iseed}};
    j["quantity"] = quantity;
    if (!info.measure.empty()) {
      j["measure"] = measure;
      j["measure_quantity"] = measure_words;
    }
    j["units"] = {{"estimate", units},
                  {"ed_air", "W/(m^2 nm)"},
                  {"angles", "degrees"},
                  {"inputs", input_units(in)}};
    if (!info.spectral.bands.empty()) {
      j["units"]["spectrum"] = units;
      // PAR in the water takes its units from the detector, while the value above the surface is
      // plane and keeps the same units for every detector.
      j["units"]["par"] = par_units(s);
      j["units"]["par_air"] = "umol/(m^2 s)";
      j["units"]["wavelengths_nm"] = "nm";
      if (info.spectral.dli) j["units"]["dli"] = "mol/(m^2 d)";
    }
    if (!notes.empty()) j["notes"] = notes;
    j["inputs"] = in;
    if (!info.spectral.bands.empty()) {
      ordered_json nm = ordered_json::array();
      ordered_json bands = ordered_json::array();
      for (const ResultsInfo::Band& b : info.spectral.bands) {
        nm.push_back(real_or_null(b.nm));
        // The two reflectances are narrowed to float and printed in shortest form, so a float 0.1
        // that was widened to double still reads 0.1. The other band values keep full double
        // precision.
        bands.push_back({{"nm", real_or_null(b.nm)},
                         {"a", real_or_null(b.a)},
                         {"b_water", real_or_null(b.b_w)},
                         {"b_particles", real_or_null(b.b_p)},
                         {"Rtop", shortest(static_cast<float>(b.rtop))},
                         {"Rwall", shortest(static_cast<float>(b.rwall))},
                         {"Ed_direct_air", real_or_null(b.direct)},
                         {"Ed_diffuse_air", real_or_null(b.diffuse)}});
      }
      if (info.spectral.dli) {
        // The daily integral's error and its value in air are dereferenced unchecked, so they must
        // be set together with dli.
        j["dli"] = {{"value", real_or_null(*info.spectral.dli)},
                    {"standard_error", real_or_null(*info.spectral.dli_standard_error)},
                    {"air", real_or_null(*info.spectral.dli_air)}};
      }
      j["wavelengths_nm"] = nm;
      j["spectral"] = {{"water", text_field(info.spectral.water, "water", notes)},
                       {"sky", text_field(info.spectral.sky, "sky", notes)},
                       {"bands", bands}};
    }
    j["statistics"] = statistics_json(s, info);
    j["provenance"] = provenance;
    j["records"] = records;
    // Every text is valid UTF-8 by now; replacing rather than throwing keeps
    // a finished run's results should one still slip through.
    out << j.dump(2, ' ', false, ordered_json::error_handler_t::replace) << '\n';
  }
}

std::string results_json(const RunState& s, const std::vector<SunRecord>& table,
                         const std::string& unitstext, const ResultsInfo& info) {
  std::ostringstream out;
  // Uses the same writer as the file, so the string matches the JSON file's text, final newline
  // included.
  write_results(out, false, s, table, unitstext, info);
  return out.str();
}

void write_results(const std::filesystem::path& path, const RunState& s,
                   const std::vector<SunRecord>& table, const std::string& unitstext,
                   const ResultsInfo& info) {
  AtomicFile file(path);
  // Anything but exactly ".csv" is written as JSON; the extension is not checked here, so callers
  // should ask results_format_known first.
  write_results(file.stream(), path.extension() == ".csv", s, table, unitstext, info);
  // Committing comes last, so an exception during writing skips it and an incomplete document is
  // not published.
  file.commit();
}

}  // namespace korva
