// A spectral run's set-up and results around the trace: the optics and sky
// of every band from the options, the bands handed to the trace, and each
// Sun record's spectrum and PAR from the units' estimates.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "optics/band_optics.hpp"
#include "report/results.hpp"
#include "run/state.hpp"
#include "sky/clear_sky_data.hpp"
#include "sky/sky_spectrum.hpp"
#include "sky/spectral_estimates.hpp"
#include "sky/sun_loop.hpp"

namespace korva {

struct SpectralRun {
  std::vector<BandOptics> bands;
  std::string water;     // where the water's optics came from, one line
  SkySpectrum sky;       // the sky above the surface by band
  std::string printout;  // the printout's block of both
};

// With --bio-optical bbp_ratio=F: the Fournier-Forand particles' index n
// for that backscatter fraction at the run's slope mu, set in `s` before its
// phase function is tabulated. InputError for another phase function.
void apply_particle_backscatter(const RunOptions& options, RunState& s);

// The optics of every band the options ask for (--wavelengths), and the
// printout's block of them; every process of a run builds them alike.
struct SpectralOptics {
  std::vector<BandOptics> bands;
  std::string printout;
};
SpectralOptics spectral_optics(const RunOptions& options, const RunState& s);

// The spectral run the options ask for (--wavelengths), for the inputs of
// `s` as derived; nothing for a run of one wavelength. `clear_sky` is needed
// for the clear-sky model's spectrum (no --sky-spectrum). Errors name the
// option, file and wavelength.
std::optional<SpectralRun> spectral_run(const RunOptions& options, const RunState& s,
                                        const ClearSkyTable* clear_sky);

// The bands as the trace takes them.
TraceOptions::Bands trace_bands(const std::vector<BandOptics>& bands);

// The estimates of every record and band, their skies formed now; `times`
// the records' [s] for the daily light integral (empty: none).
SpectralEstimates spectral_estimates(const SpectralRun& run, const RunState& s,
                                     const ClearSkyTable* clear_sky, const TraceOptions& trace,
                                     std::size_t padded, const std::vector<double>& times);

// Each record's time (UTC) from the Sun directions' times [s], when there is
// one for every record.
void add_times(std::vector<SunRecord>& table, const std::vector<double>& times);

// The band the table shows: the one nearest the run's wavelength.
std::size_t table_band(const SpectralEstimates& estimates, double wavenm);

// Each record's spectrum, its errors and PAR from the estimates; its
// estimate and standard error become those of the table's band (each ray's
// own weight is in its hero's band, so the tallies by quad mix the bands).
void add_spectra(std::vector<SunRecord>& table, const SpectralEstimates& estimates, double wavenm);

// What the results say of the bands.
ResultsInfo::Spectral results_spectral(const SpectralRun& run, const SpectralEstimates& estimates);

// The line that the printout and console add under their table: which band
// it shows, and where the rest is.
std::string spectral_results_line(const SpectralEstimates& estimates, double wavenm);

}  // namespace korva
