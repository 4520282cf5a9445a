/*
 * Prepares a run over several wavelengths and carries its estimates back into the Sun records and
 * the results. spectral_run settles the water's optics through spectral_optics, then the sky, with
 * one entry per requested band in each, so that one index means the same band in both. trace_bands
 * recasts the optics for the tracer, and spectral_estimates builds the estimator from the skies
 * and the traced Suns. Afterwards add_spectra, add_times and results_spectral copy the outcome
 * out, with table_band choosing the one band that the single-wavelength table shows.
 */
#include "app/spectral_run.hpp"

#include <cmath>
#include <limits>
#include <sstream>

#include "numerics/fixed_format.hpp"
#include "platform/data_files.hpp"
#include "platform/errors.hpp"
#include "sky/sun_track.hpp"

namespace korva {
namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

// Does nothing unless a bbp_ratio was given. The index is worked out from the mu that s holds at
// the call, so mu must be final by then; a later change would leave n belonging to the old one.
void apply_particle_backscatter(const RunOptions& options, RunState& s) {
  if (!options.bio_optical || !options.bio_optical->bbp_ratio) return;
  if (s.citype.iphase != Iphase::kFournierForand) {
    throw InputError(
        "--bio-optical bbp_ratio sets the Fournier-Forand particles' index n: give iphase 4 "
        "(--set iphase=4)");
  }
  s.criop.n = static_cast<float>(fournier_forand_n(*options.bio_optical->bbp_ratio, s.criop.mu));
}

// Refuses option combinations first, before any data file is read. Each source that was named is
// then loaded and offered to band_optics together with the run's own values.
SpectralOptics spectral_optics(const RunOptions& options, const RunState& s) {
  if (!per_ray_mode(options)) {
    throw InputError(
        "--wavelengths traces every band in the per-ray mode: add --streams per-ray (or "
        "--threads N)");
  }
  if (!options.iops_file.empty() && options.bio_optical) {
    throw InputError("--iops and --bio-optical both give the water's optics: give one of them");
  }
  // These own what the pointers in from refer to, so they must live until write_band_optics has
  // run. data comes before model and is therefore destroyed after it.
  std::optional<IopTable> table;
  std::optional<WaterOpticsData> data;
  std::optional<BioOptical> model;
  std::optional<SpectralReflectance> top, wall;
  BandOpticsSources from;
  if (!options.iops_file.empty()) {
    table.emplace(IopTable::read(options.iops_file));
    from.table = &*table;
  } else if (options.bio_optical) {
    data.emplace(WaterOpticsData::read(find_data_file(default_water_optics_candidates())));
    model.emplace(*data, *options.bio_optical);
    from.model = &*model;
  }
  if (!options.reflectance_top_file.empty()) {
    top.emplace(SpectralReflectance::read(options.reflectance_top_file));
    from.top = &*top;
  }
  if (!options.reflectance_wall_file.empty()) {
    wall.emplace(SpectralReflectance::read(options.reflectance_wall_file));
    from.wall = &*wall;
  }
  SpectralOptics out;
  // The run's own Rtop and Rwall go along for the case that no reflectance file is named.
  out.bands = band_optics(options.wavelengths, from,
                          RunOptics{s.criop.a, s.criop.b, s.ccoral.Rtop, s.ccoral.Rwall});
  // A table's fourth column is the particles' g by band.
  if (!out.bands.empty() && out.bands.front().parameter) {
    // The first band was asked on behalf of all: the loop below dereferences parameter in every
    // band, so band_optics has to set it in all of them or in none.
    if (s.citype.iphase != Iphase::kHenyeyGreenstein) {
      throw InputError("--iops " + options.iops_file.string() +
                       ": its fourth column gives Henyey-Greenstein's g by band; give iphase 2 "
                       "(--set iphase=2), or leave the column out");
    }
    for (const BandOptics& b : out.bands) {
      // Written as a negated comparison so that NaN is refused too, along with exactly 1 and -1.
      if (!(std::fabs(*b.parameter) < 1.0)) {
        throw InputError("--iops " + options.iops_file.string() +
                         ": g = " + free_real(*b.parameter) + " at " + free_real(b.nm) +
                         " nm; Henyey-Greenstein's g lies between -1 and 1");
      }
    }
  }
  std::ostringstream block;
  write_band_optics(block, out.bands, from);
  out.printout = block.str();
  return out;
}

// Gives nullopt when no wavelengths were asked for. clear_sky may be null except for the idealized
// sky without a spectrum table, which is computed from it.
std::optional<SpectralRun> spectral_run(const RunOptions& options, const RunState& s,
                                        const ClearSkyTable* clear_sky) {
  if (options.wavelengths.empty()) return std::nullopt;
  const std::vector<double>& nm = options.wavelengths;
  SpectralOptics optics = spectral_optics(options, s);
  SpectralRun run;
  run.bands = std::move(optics.bands);
  std::ostringstream block;
  block << optics.printout;
  // The first line of the optics printout without its leading blanks serves as the water's
  // description: "  x\ny" gives "x". Text with no line break is taken whole.
  run.water = optics.printout.substr(0, optics.printout.find('\n'));
  run.water.erase(0, run.water.find_first_not_of(' '));
  if (s.cisurf.iskymodel != Iskymodel::kIdealized) {
    // The semi-empirical sky is worked out for every record's Sun, band by
    // band, as the run's own wavelength is.
    if (!options.sky_spectrum_file.empty()) {
      throw InputError("--sky-spectrum " + options.sky_spectrum_file.string() +
                       ": a table gives the idealized sky's spectrum (iskymodel 1); the "
                       "semi-empirical sky has its own");
    }
    run.sky.source = "the semi-empirical sky of every Sun record in every band";
    // This sky changes with the Sun record, so no single pair of values fits a band. NaN holds
    // their place, and the entry itself must exist because results_spectral looks it up by band
    // index.
    for (const double b : nm) run.sky.bands.push_back({b, kNaN, kNaN});
    block << '\n' << ' ' << run.sky.source << '\n';
  } else {
    if (!options.sky_spectrum_file.empty()) {
      run.sky = read_sky_spectrum(options.sky_spectrum_file, nm);
    } else {
      if (clear_sky == nullptr) {
        // A logic_error rather than an InputError: the caller failed to supply the data, and no
        // option the user gave is at fault.
        throw std::logic_error("a spectral run's sky needs the clear-sky data");
      }
      run.sky = clear_sky_spectrum(s, *clear_sky, nm);
    }
    block << '\n';
    write_sky_spectrum(block, run.sky);
  }
  run.printout = block.str();
  return run;
}

// Turns the list of bands into parallel arrays, where position k in each belongs to band k.
TraceOptions::Bands trace_bands(const std::vector<BandOptics>& bands) {
  TraceOptions::Bands b;
  for (const BandOptics& o : bands) {
    b.nm.push_back(o.nm);
    b.a.push_back(o.a);
    b.b_w.push_back(o.b_w);
    b.b_p.push_back(o.b_p);
    b.rtop.push_back(o.Rtop);
    b.rwall.push_back(o.Rwall);
    // g stays empty when the bands carry no parameter; otherwise it lines up with nm, given that
    // either every band has one or none has.
    if (o.parameter) b.g.push_back(*o.parameter);
  }
  return b;
}

// The Sun directions and the Sun model come from trace, the band skies from run in band order,
// each narrowed to float.
SpectralEstimates spectral_estimates(const SpectralRun& run, const RunState& s,
                                     const ClearSkyTable* clear_sky, const TraceOptions& trace,
                                     std::size_t padded, const std::vector<double>& times) {
  std::vector<BandSkyInput> skies;
  for (const BandSky& b : run.sky.bands) {
    skies.push_back({b.nm, static_cast<float>(b.edtotl()), static_cast<float>(b.rsky())});
  }
  return SpectralEstimates(s, clear_sky, sun_geometries(trace.suns), skies, padded, trace.sun_model,
                           times);
}

// The index of the band nearest to wavenm. The strict comparison leaves a tie with the earlier
// band: for 400, 500, 600 and wavenm 550, both 500 and 600 are 50 away and index 1 is returned.
// With no bands it returns 0, so callers that index with it need at least one.
std::size_t table_band(const SpectralEstimates& estimates, double wavenm) {
  std::size_t best = 0;
  const std::vector<double>& nm = estimates.wavelengths();
  for (std::size_t k = 1; k < nm.size(); ++k) {
    if (std::fabs(nm[k] - wavenm) < std::fabs(nm[best] - wavenm)) best = k;
  }
  return best;
}

// Asks table_band as add_spectra does, so the line names the band the table shows as long as both
// get the same wavenm.
std::string spectral_results_line(const SpectralEstimates& estimates, double wavenm) {
  return " The table is the band at " +
         free_real(estimates.wavelengths()[table_band(estimates, wavenm)]) +
         " nm; every band's results and PAR are in the results file (--results FILE.json or "
         ".csv).\n";
}

// Times are matched to records by position. When the counts differ, as when a run's Suns came
// without times, the table is left untouched.
void add_times(std::vector<SunRecord>& table, const std::vector<double>& times) {
  if (times.size() != table.size()) return;
  for (std::size_t r = 0; r < table.size(); ++r) table[r].time = track_time_label(times[r]);
}

// Stops at the shorter of the table and the estimates; records beyond that keep their values.
void add_spectra(std::vector<SunRecord>& table, const SpectralEstimates& estimates, double wavenm) {
  const std::size_t shown = table_band(estimates, wavenm);
  for (std::size_t r = 0; r < table.size() && r < estimates.records(); ++r) {
    SunRecord& rec = table[r];
    // The rays' own weights are each in its hero's band: the table shows
    // the band of the run's wavelength.
    rec.estimate = static_cast<float>(estimates.estimate(r, shown));
    rec.standard_error = estimates.standard_error(r, shown);
    // Emptied first, so that filling the same record again replaces its spectrum instead of
    // lengthening it.
    rec.spectrum.clear();
    rec.spectrum_standard_error.clear();
    for (std::size_t k = 0; k < estimates.bands(); ++k) {
      rec.spectrum.push_back(estimates.estimate(r, k));
      rec.spectrum_standard_error.push_back(estimates.standard_error(r, k));
    }
    // Without PAR these fields keep what the record already held.
    if (estimates.has_par()) {
      rec.par = estimates.par(r);
      rec.par_standard_error = estimates.par_standard_error(r);
      rec.par_air = estimates.par_air(r);
    }
  }
}

// The daily light integral is set only when the estimates have one.
ResultsInfo::Spectral results_spectral(const SpectralRun& run, const SpectralEstimates& estimates) {
  ResultsInfo::Spectral out;
  if (estimates.has_dli()) {
    out.dli = estimates.dli();
    out.dli_standard_error = estimates.dli_standard_error();
    out.dli_air = estimates.dli_air();
  }
  out.water = run.water;
  out.sky = run.sky.source;
  for (std::size_t k = 0; k < run.bands.size(); ++k) {
    const BandOptics& o = run.bands[k];
    // Indexed without a check: the sky must hold an entry for every band, in the same order, as
    // spectral_run arranges by building both from the same wavelengths.
    const BandSky& sky = run.sky.bands[k];
    out.bands.push_back({o.nm, o.a, o.b_w, o.b_p, o.Rtop, o.Rwall, sky.direct, sky.diffuse});
  }
  return out;
}

}  // namespace korva
