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

  // The current unit's own tally of the same weights, when the run's tally
  // spans several units (the reference mode). Not a field: it points into the
  // trace loop in flight.
  QuadArray<double>* unit = nullptr;

  // One crossing's weight w leaving the water through quad (i, j).
  void add(int i, int j, double w) {
    wsum(i, j) += w;
    nsum(i, j) += 1;
    if (unit != nullptr) (*unit)(i, j) += w;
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
  }

  // Adds another tally field by field (the unit pointer stays).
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
