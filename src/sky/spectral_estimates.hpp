// A spectral run's estimates: for every Sun record and band, the detector's
// reading from that band's tallies under that band's sky, and the PAR of
// every record where the bands span 400-700 nm. The skies are formed once,
// before tracing; each unit's tallies are then turned into its own estimate
// of every record and band (and its own PAR, a sum over its bands), whose
// spread over the units gives every standard error. The bands share their
// rays, so PAR's error comes from the units' PAR values, never from the
// bands' errors added in quadrature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "run/state.hpp"
#include "run/unit_spread.hpp"
#include "sky/clear_sky_data.hpp"
#include "sky/sun_loop.hpp"
#include "trace/trace_options.hpp"

namespace korva {

// The sky of one band above the surface: for the idealized sky its total
// plane irradiance and diffuse share (the semi-empirical sky takes the band's
// wavelength alone).
struct BandSkyInput {
  double nm = 0;                     // [nm]
  float Edtotl = 0.0F, Rsky = 0.0F;  // [W/(m^2 nm)], [1]
};

class SpectralEstimates {
 public:
  // `s` gives the inputs the skies are formed from (read only); `suns` the
  // Sun geometries of the table in order, `skies` one per band, `padded` the
  // tallies' row length. A Stop of the sky models comes from here.
  SpectralEstimates(const RunState& s, const ClearSkyTable* data,
                    const std::vector<SunGeometry>& suns, const std::vector<BandSkyInput>& skies,
                    std::size_t padded, SunModel sun, const std::vector<double>& times = {});

  // Takes in the next unit in order: its spectral tallies by quad and by
  // point Sun direction (Tally::spectral, spectral_sun; not divided by its
  // rays) and its rays.
  void add_unit(const std::vector<double>& quads, const std::vector<double>& suns,
                std::int64_t rays);

  std::size_t records() const { return records_; }
  std::size_t bands() const { return bands_; }
  const std::vector<double>& wavelengths() const { return nm_; }
  // Whether the bands span PAR's 400-700 nm.
  bool has_par() const { return !par_weights_.empty(); }

  double estimate(std::size_t r, std::size_t k) const { return spread(r, k).estimate(); }
  double standard_error(std::size_t r, std::size_t k) const {
    return spread(r, k).standard_error();
  }
  // The total plane irradiance above the surface of record r in band k.
  double edair(std::size_t r, std::size_t k) const { return edair_[r * bands_ + k]; }
  // PAR of record r [umol photons m^-2 s^-1, or per sr for a radiance] and
  // its standard error; above the surface, plane PAR.
  double par(std::size_t r) const { return par_[r].estimate(); }
  double par_standard_error(std::size_t r) const { return par_[r].standard_error(); }
  double par_air(std::size_t r) const;
  // Where the records have times (a day's Sun track, `times` [s] increasing)
  // and PAR: the daily light integral [mol photons m^-2 d^-1], PAR's
  // trapezoid over the times, with its standard error from the units' own
  // integrals; above the surface, of plane PAR.
  bool has_dli() const { return !dli_weights_.empty(); }
  double dli() const { return dli_.estimate(); }
  double dli_standard_error() const { return dli_.standard_error(); }
  double dli_air() const;

  // The spreads, for a checkpoint: every record's bands in turn, then every
  // record's PAR, then the daily light integral.
  std::vector<ScalarSpread> spreads() const;
  // Takes back what spreads() gave; false when the count does not match.
  bool restore(const std::vector<ScalarSpread>& spreads);

 private:
  const ScalarSpread& spread(std::size_t r, std::size_t k) const {
    return spreads_[r * bands_ + k];
  }

  std::size_t records_ = 0, bands_ = 0, padded_ = 0;
  std::vector<double> nm_;
  std::vector<std::size_t> quads_;  // the grid's quads, flat
  // Per record, per grid quad, a row of padded bands: the sky radiance times
  // the detector's scale; per record a row of the point Sun's radiance.
  std::vector<double> sky_, sun_;
  std::vector<double> edair_;        // per record and band
  std::vector<double> par_weights_;  // per band: PAR of a unit value; empty without PAR
  std::vector<double> dli_weights_;  // per record: its share of the day [d mol / umol]
  std::vector<ScalarSpread> spreads_, par_;
  ScalarSpread dli_;
};

}  // namespace korva
