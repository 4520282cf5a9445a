// What a trace tallies: the weight leaving the water through each sky quad and
// the counts of what happened to the rays on the way. Chunks of rays are
// tallied apart and summed in chunk order, travel between processes as bytes
// and end in the run state; all of that walks the one field list below, so a
// new tally is a member and its line in fields().
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "run/arrays.hpp"
#include "run/state.hpp"

namespace korva {

// row[k] += w f[k] for the n values of a row of bands.
inline void add_scaled(double* row, double w, const float* f, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) row[k] += w * static_cast<double>(f[k]);
}

struct Tally {
  // Double: a float sum of many similar weights rounds every added weight by
  // a growing fraction of itself once the sum is large.
  QuadArray<double> wsum;        // transmitted weight per sky quad
  QuadArray<std::int64_t> nsum;  // crossings tallied per quad
  std::int64_t ntir = 0;         // total internal reflections at the surface
  std::int64_t nanomal = 0;      // anomalies, refractions back into the water included
  LostWeight lost;               // weight of anomalies and discarded reflections
  std::int64_t ntopref = 0;      // reflections off the reef top
  std::int64_t nwallref = 0;     // reflections off the wall
  std::int64_t ntoodeep = 0;     // rays ended below the kill depth
  std::int64_t npaths = 0;       // free paths drawn
  // The point Sun's local estimates, one per Sun direction traced: weight per
  // steradian of air about it (empty with the quad Sun).
  std::vector<double> sun;
  // A spectral run's weights by band: per sky quad (flat index (i - 1) *
  // kMaxSectors + j - 1) a row of `bands` values, padded; and per Sun
  // direction the same (empty otherwise).
  std::vector<double> spectral;
  std::vector<double> spectral_sun;

  // The current unit's own tally of the same weights, when the run's tally
  // spans several units (the reference mode). Not a field: it points into the
  // trace loop in flight.
  QuadArray<double>* unit = nullptr;
  // In a spectral run, the factors by band of the next weights added (the
  // scorer in flight sets them; a row of `bands` values). Not fields.
  const float* band_factors = nullptr;
  std::size_t bands = 0;

  // Sizes the spectral rows for `padded` bands and `suns` point Sun directions.
  void spectral_bands(std::size_t padded, std::size_t suns) {
    bands = padded;
    spectral.assign(static_cast<std::size_t>(kMaxBands) * kMaxSectors * padded, 0.0);
    spectral_sun.assign(suns * padded, 0.0);
  }

  // One crossing's weight w leaving the water through quad (i, j).
  void add(int i, int j, double w) {
    add_one_band(i, j, w);
    if (band_factors != nullptr) add_bands(i, j, w);
  }
  // The same where no band factors can be set (the local samples of a run of
  // one wavelength, many a vertex).
  void add_one_band(int i, int j, double w) {
    wsum(i, j) += w;
    nsum(i, j) += 1;
    if (unit != nullptr) (*unit)(i, j) += w;
  }
  void add_bands(int i, int j, double w) {
    double* row =
        spectral.data() +
        (static_cast<std::size_t>(i - 1) * kMaxSectors + static_cast<std::size_t>(j - 1)) * bands;
    add_scaled(row, w, band_factors, bands);
  }

  // Calls f(member, store) for each field, in one fixed order: `member` points
  // to the field, store(s, value) puts a value where the run state keeps it.
  template <class F>
  static void fields(F&& f) {
    f(&Tally::wsum, [](RunState& s, const QuadArray<double>& v) { s.results.crweight.wsum = v; });
    f(&Tally::nsum,
      [](RunState& s, const QuadArray<std::int64_t>& v) { s.results.ciweight.nsum = v; });
    f(&Tally::ntir, [](RunState& s, std::int64_t v) { s.results.ciweight.ntir = v; });
    f(&Tally::nanomal, [](RunState& s, std::int64_t v) { s.results.ciweight.nanomal = v; });
    f(&Tally::lost, [](RunState& s, const LostWeight& v) { s.results.lost = v; });
    f(&Tally::ntopref, [](RunState& s, std::int64_t v) { s.results.cnphot.ntopref = v; });
    f(&Tally::nwallref, [](RunState& s, std::int64_t v) { s.results.cnphot.nwallref = v; });
    f(&Tally::ntoodeep, [](RunState& s, std::int64_t v) { s.results.cnphot.ntoodeep = v; });
    f(&Tally::npaths, [](RunState& s, std::int64_t v) {
      s.results.cnphot.npaths = static_cast<float>(v);
      s.results.cnphot.npaths_count = v;
    });
    f(&Tally::sun, [](RunState& s, const std::vector<double>& v) { s.results.sun_point = v; });
    f(&Tally::spectral,
      [](RunState& s, const std::vector<double>& v) { s.results.spectral.quads = v; });
    f(&Tally::spectral_sun,
      [](RunState& s, const std::vector<double>& v) { s.results.spectral.suns = v; });
  }

  // Adds another tally field by field (the unit and band pointers stay).
  Tally& operator+=(const Tally& o) {
    fields([&](auto member, auto) { accumulate(this->*member, o.*member); });
    return *this;
  }

  template <class T>
  static void accumulate(T& a, const T& b) {
    a += b;
  }
  static void accumulate(std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() < b.size()) a.resize(b.size(), 0.0);
    for (std::size_t k = 0; k < b.size(); ++k) a[k] += b[k];
  }

  // Puts every field into the run state.
  void store(RunState& s) const {
    fields([&](auto member, auto put) { put(s, this->*member); });
  }
};

}  // namespace korva
