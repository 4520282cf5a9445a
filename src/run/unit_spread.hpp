// The standard error of an estimate from the spread of its units. Rays come
// in units of unit_rays(nRays) consecutive rays (the per-ray mode's chunks);
// every finished unit, in unit order, hands its weights per sky quad here.
//
// The estimate of a sky l is the ratio E = sum_u X_u / sum_u n_u, with X_u =
// sum_q l(q) W_u(q) the unit's weighted sum and n_u its rays. Its variance is
// estimated from the units as for a ratio of cluster totals:
//
//   var(E) = N / (N - 1) * sum_u (X_u - E n_u)^2 / (sum_u n_u)^2,
//
// which for equal units is the sample variance of the unit estimates over N
// (N - 1 degrees of freedom), and gives a short last unit (or one cut short
// by a stop) its proper, smaller weight. The sums are kept about the first
// unit's estimate, so that units that agree to many digits (a clear-water
// radiance) lose nothing to cancellation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/arrays.hpp"

namespace korva {

struct Cigrid;

// Unit sizes.
struct Units {
  static constexpr std::int64_t kMaxRays = 8192;  // rays per unit in all but small runs
  static constexpr std::int64_t kMin = 10;        // a smaller run is cut into ten units

  // Rays per unit: 8192, or a tenth of a smaller run (at least one).
  static std::int64_t rays(std::int64_t nrays) {
    const std::int64_t tenth = nrays / kMin + (nrays % kMin != 0 ? 1 : 0);
    return tenth < 1 ? 1 : (tenth < kMaxRays ? tenth : kMaxRays);
  }
  // Units of a run of nrays rays.
  static std::int64_t count(std::int64_t nrays) {
    const std::int64_t size = rays(nrays);
    return nrays / size + (nrays % size != 0 ? 1 : 0);
  }
  // The first and last ray (1-based) of unit k of a run of nrays rays. The
  // last is computed from the end, so that the unit holding ray 2^63 - 1
  // does not overflow.
  static std::int64_t first_ray(std::int64_t k, std::int64_t nrays) { return k * rays(nrays) + 1; }
  static std::int64_t last_ray(std::int64_t k, std::int64_t nrays) {
    const std::int64_t first = first_ray(k, nrays);
    const std::int64_t size = rays(nrays);
    return nrays - first < size ? nrays : first + size - 1;
  }
};

// The spread of one scalar estimate over the units (what the error target
// judges per Sun geometry).
class ScalarSpread {
 public:
  // Takes in a unit: its weighted sum x and its rays n.
  void add(double x, std::int64_t n);
  std::int64_t units() const { return units_; }
  std::int64_t rays() const { return rays_; }
  // Sum of the units' weighted sums.
  double total() const { return total_; }
  // E = total / rays.
  double estimate() const;
  // The standard error of estimate(); NaN for fewer than two units.
  double standard_error() const;

  // The sums, for a checkpoint.
  template <class F>
  void fields(F&& f) {
    f(units_), f(rays_), f(total_), f(shift_), f(s_nny_), f(s_ny_), f(s_nn_), f(s_nnyy_);
  }
  // What is wrong with sums read from outside ("" when they could be a
  // trace's own): counts negative, or a sum not a finite number.
  std::string fault() const;

 private:
  std::int64_t units_ = 0;
  std::int64_t rays_ = 0;
  double total_ = 0.0;
  double shift_ = 0.0;  // the first unit's estimate
  // Of y_u = X_u / n_u - shift: sums of n^2 y, n y, n^2 and n^2 y^2.
  double s_nny_ = 0.0, s_ny_ = 0.0, s_nn_ = 0.0, s_nnyy_ = 0.0;
};

// The same sums for every sky quad and pair of quads, so that the standard
// error of any sky's estimate can be formed after tracing.
class UnitSpread {
 public:
  // Takes in a unit: its weights per quad (not divided by its rays) and its
  // rays. Quads outside the grid are ignored. `points`, when given, are the
  // point Sun's weights of the unit, one per Sun direction: they join the
  // sums as further terms, so that an estimate's error covers their scatter
  // and how it goes with the quads'.
  void add(const QuadArray<double>& w, std::int64_t n, const Cigrid& grid,
           const std::vector<double>* points = nullptr);

  std::int64_t units() const { return units_; }
  std::int64_t rays() const { return rays_; }

  // The standard error of scale * sum_q l(q) W(q) / rays: NaN for fewer than
  // two units.
  double standard_error(const QuadArray<float>& l, double scale) const {
    return standard_error(l, scale, {});
  }
  // The same with the point Sun's terms: scale * (sum_q l(q) W(q) + sum_k
  // point[k] P(k)) / rays; Suns beyond `point` count with 0.
  double standard_error(const QuadArray<float>& l, double scale,
                        const std::vector<double>& point) const;

  bool operator==(const UnitSpread&) const = default;

  // Every member, for a checkpoint.
  template <class F>
  void fields(F&& f) {
    f(units_), f(rays_), f(s_nn_), f(quads_), f(shift_), f(s_nny_), f(s_ny_), f(s_nnyy_);
  }
  // What is wrong with members read from outside ("" when add() could have
  // made them for this grid and `points` point Sun directions): a count
  // negative, a quad outside the grid or listed twice, a vector whose length
  // does not match the list, a sum not a finite number. add() and
  // standard_error() index by the list, so they are safe only on members
  // that pass.
  std::string fault(const Cigrid& grid, std::size_t points) const;

 private:
  std::int64_t units_ = 0;
  std::int64_t rays_ = 0;
  double s_nn_ = 0.0;
  // Quads that have had weight (flat index (i - 1) * kMaxSectors + j - 1, first seen
  // first; point Sun k has kMaxBands * kMaxSectors + k); the vectors below are indexed by position
  // in this list, the pair sums packed as the lower triangle (row a holds a + 1 values).
  std::vector<std::int32_t> quads_;
  std::vector<double> shift_, s_nny_, s_ny_, s_nnyy_;
};

}  // namespace korva
