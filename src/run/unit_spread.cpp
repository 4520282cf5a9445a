/*
 * Keeps running sums over units of rays, from which the standard error of a ratio estimate is
 * formed without storing the units. ScalarSpread does this for one number. UnitSpread does it for
 * a growing list of sky quads and Sun directions and for their pairs, so that a sky chosen after
 * tracing can still be judged. Both reduce to the same five sums, which spread_error() turns into
 * the result. The first unit taken in fixes the shifts, and later units are measured from them.
 */
#include "run/unit_spread.hpp"

#include <cmath>
#include <limits>
#include <unordered_set>

#include "run/skygrid.hpp"
#include "run/state.hpp"

namespace korva {

namespace {

// Codes below this are sky quads and codes from it upwards are Sun directions, so one list of
// integers holds both kinds.
constexpr std::int32_t kPointBase = kMaxBands * kMaxSectors;

// Bands and sectors count from 1, the code from 0; band_of() and sector_of() undo it. Band 2,
// sector 3 gives kMaxSectors + 2.
std::int32_t flat_index(int i, int j) {
  return (i - 1) * kMaxSectors + (j - 1);
}
int band_of(std::int32_t flat) {
  return flat / kMaxSectors + 1;
}
int sector_of(std::int32_t flat) {
  return flat % kMaxSectors + 1;
}

// var(E) from the sums about the shift (see the header), as a standard error.
double spread_error(std::int64_t units, std::int64_t rays, double s_nn, double y2, double s_nny,
                    double s_ny) {
  if (units < 2 || rays <= 0) return std::numeric_limits<double>::quiet_NaN();
  const auto r = static_cast<double>(rays);
  const double ybar = s_ny / r;  // E - shift
  // This is the sum of n^2 (y - ybar)^2 multiplied out. Two units of 10 rays with estimates 1 and
  // 3 have y = 0 and 2, so ybar = 1, ss = 400 - 400 + 200 = 200 and var = 2 * 200 / 400 = 1.
  const double ss = y2 - 2.0 * ybar * s_nny + ybar * ybar * s_nn;
  const auto n = static_cast<double>(units);
  const double var = n / (n - 1.0) * ss / (r * r);
  // Rounding can leave a tiny negative variance when the units agree, which would make the square
  // root NaN.
  return var > 0.0 ? std::sqrt(var) : 0.0;
}

bool all_finite(const std::vector<double>& v) {
  for (const double x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

}  // namespace

// add() takes only units with at least one ray, so sums with more units than rays cannot be its
// own.
std::string ScalarSpread::fault() const {
  if (units_ < 0 || rays_ < 0 || units_ > rays_) return "its unit or ray count is out of range";
  for (const double x : {total_, shift_, s_nny_, s_ny_, s_nn_, s_nnyy_}) {
    if (!std::isfinite(x)) return "a sum is not a finite number";
  }
  return "";
}

std::string UnitSpread::fault(const Cigrid& grid, std::size_t points) const {
  if (units_ < 0 || rays_ < 0 || units_ > rays_) return "its unit or ray count is out of range";
  const std::size_t m = quads_.size();
  // At most every quad of the grid and every Sun direction, each once.
  if (m > static_cast<std::size_t>(kPointBase) + points) return "it lists too many quads";
  std::unordered_set<std::int32_t> seen;
  for (const std::int32_t q : quads_) {
    // Band 1 has a single quad, so only its sector 1 is accepted.
    const bool quad = q >= 0 && q < kPointBase && band_of(q) <= grid.ntheta &&
                      sector_of(q) <= (band_of(q) == 1 ? 1 : grid.nphi);
    const bool point = q >= kPointBase && static_cast<std::size_t>(q - kPointBase) < points;
    if (!quad && !point) return "it lists a quad outside the sky grid";
    if (!seen.insert(q).second) return "it lists a quad twice";
  }
  if (shift_.size() != m || s_nny_.size() != m || s_ny_.size() != m ||
      s_nnyy_.size() != m * (m + 1) / 2) {
    return "its sums are not one per listed quad";
  }
  if (!std::isfinite(s_nn_) || !all_finite(shift_) || !all_finite(s_nny_) || !all_finite(s_ny_) ||
      !all_finite(s_nnyy_)) {
    return "a sum is not a finite number";
  }
  return "";
}

void ScalarSpread::add(double x, std::int64_t n) {
  if (n <= 0) return;
  const auto nd = static_cast<double>(n);
  const double e = x / nd;
  // Set once, while units_ is still 0; changing it later would invalidate the sums already taken
  // about it.
  if (units_ == 0) shift_ = e;
  const double y = e - shift_;
  ++units_;
  rays_ += n;
  total_ += x;
  s_nny_ += nd * nd * y;
  s_ny_ += nd * y;
  s_nn_ += nd * nd;
  s_nnyy_ += nd * nd * y * y;
}

double ScalarSpread::estimate() const {
  return rays_ > 0 ? total_ / static_cast<double>(rays_) : 0.0;
}

double ScalarSpread::standard_error() const {
  return spread_error(units_, rays_, s_nn_, s_nnyy_, s_nny_, s_ny_);
}

void UnitSpread::add(const QuadArray<double>& w, std::int64_t n, const Cigrid& grid,
                     const std::vector<double>* points) {
  if (n <= 0) return;
  const auto nd = static_cast<double>(n);
  // Quads seen for the first time join the list; their shift is what the
  // first unit gave them (0 unless this is the first unit).
  thread_local QuadArray<bool> listed;
  // The array outlives the call, so marks from an earlier call must be cleared.
  listed.fill(false);
  for (std::int32_t q : quads_) {
    if (q < kPointBase) listed(band_of(q), sector_of(q)) = true;
  }
  for_each_quad(grid, [&](int i, int j) {
    if (w(i, j) == 0.0 || listed(i, j)) return;
    quads_.push_back(flat_index(i, j));
    // Earlier units gave a newly listed quad no weight, so with shift 0 their y is 0 and the zero
    // sums pushed below are already right for them.
    shift_.push_back(units_ == 0 ? w(i, j) / nd : 0.0);
    s_nny_.push_back(0.0);
    s_ny_.push_back(0.0);
    // The quad is already in the list, so this adds its whole row: the third quad takes the pair
    // sums from 3 to 6.
    s_nnyy_.resize(s_nnyy_.size() + quads_.size(), 0.0);
  });
  // The point Sun's terms, listed as they first have weight.
  const auto point_of = [&](std::int32_t flat) {
    const auto k = static_cast<std::size_t>(flat - kPointBase);
    return points != nullptr && k < points->size() ? (*points)[k] : 0.0;
  };
  if (points != nullptr) {
    std::vector<bool> seen(points->size(), false);
    for (std::int32_t q : quads_) {
      if (q >= kPointBase && static_cast<std::size_t>(q - kPointBase) < seen.size())
        seen[static_cast<std::size_t>(q - kPointBase)] = true;
    }
    for (std::size_t k = 0; k < points->size(); ++k) {
      if ((*points)[k] == 0.0 || seen[k]) continue;
      quads_.push_back(kPointBase + static_cast<std::int32_t>(k));
      shift_.push_back(units_ == 0 ? (*points)[k] / nd : 0.0);
      s_nny_.push_back(0.0);
      s_ny_.push_back(0.0);
      s_nnyy_.resize(s_nnyy_.size() + quads_.size(), 0.0);
    }
  }
  // Raised only after both listing steps, which recognise the first unit by units_ == 0.
  ++units_;
  rays_ += n;
  s_nn_ += nd * nd;
  const std::size_t m = quads_.size();
  thread_local std::vector<double> y;
  y.resize(m);
  // Every listed term is visited, even one without weight in this unit: its y is then minus its
  // shift, which belongs to the scatter.
  for (std::size_t a = 0; a < m; ++a) {
    const double wa =
        quads_[a] >= kPointBase ? point_of(quads_[a]) : w(band_of(quads_[a]), sector_of(quads_[a]));
    y[a] = wa / nd - shift_[a];
    s_nny_[a] += nd * nd * y[a];
    s_ny_[a] += nd * y[a];
  }
  std::size_t at = 0;
  for (std::size_t a = 0; a < m; ++a) {
    const double nnya = nd * nd * y[a];
    for (std::size_t b = 0; b <= a; ++b) s_nnyy_[at++] += nnya * y[b];
  }
}

double UnitSpread::standard_error(const QuadArray<float>& l, double scale,
                                  const std::vector<double>& point) const {
  const std::size_t m = quads_.size();
  const auto coefficient = [&](std::int32_t flat) -> double {
    if (flat < kPointBase) return l(band_of(flat), sector_of(flat));
    const auto k = static_cast<std::size_t>(flat - kPointBase);
    return k < point.size() ? point[k] : 0.0;
  };
  double y2 = 0.0, nny = 0.0, ny = 0.0;
  std::size_t at = 0;
  // Each pair is stored once, so the off-diagonal part counts twice. With coefficients 1 and 2 and
  // pair sums 4, 3, 5, the rows give 4 and 2 * (2 * 3 + 2 * 5) = 32, so y2 = 36.
  for (std::size_t a = 0; a < m; ++a) {
    const double la = coefficient(quads_[a]);
    nny += la * s_nny_[a];
    ny += la * s_ny_[a];
    double row = 0.0;
    for (std::size_t b = 0; b < a; ++b) {
      row += s_nnyy_[at++] * coefficient(quads_[b]);
    }
    y2 += la * (2.0 * row + la * s_nnyy_[at++]);
  }
  if (units_ >= 2 && m == 0) return 0.0;  // no weight anywhere: the estimate is exactly 0
  // The shifts themselves are not needed: a constant offset of the estimate leaves its spread
  // unchanged.
  return std::fabs(scale) * spread_error(units_, rays_, s_nn_, y2, nny, ny);
}

}  // namespace korva
