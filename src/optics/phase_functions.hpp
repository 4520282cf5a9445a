// Tabulated scattering-angle samplers: the Petzold average-particle phase
// function (from its published table, spline-interpolated in log-log) and the
// Fournier-Forand phase function (from its closed-form CDF). Each inverts a
// CDF table built once per run; building it writes a short summary into the
// printout.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "optics/alias_table.hpp"
#include "optics/guide_table.hpp"

namespace korva {

// The Petzold phase function p(psi) [1/sr], from a natural cubic spline
// through log10(psi in degrees), log10(1.0009719 value).
class PetzoldPhase {
 public:
  static constexpr int kRows = 55;

  // Builds the spline and writes its summary to `printout` (when given).
  explicit PetzoldPhase(std::ostream* printout);

  // p at mu = cos(psi); mu outside [-1, 1] is first clamped in place. Below
  // 0.1 degrees p is held at its 0.1-degree value.
  float operator()(float& mu) const;

 private:
  std::array<float, kRows> x_{};   // log10(psi [deg])
  std::array<float, kRows> y_{};   // log10(normalised value)
  std::array<float, kRows> y2_{};  // spline second derivatives
  float to_degrees_ = 0.0F;        // 180 / pi
};

// Scattering angles of the Petzold phase function: the CDF in mu = cos(psi)
// from -1, in steps of 0.001 to 0.999, then 0.0001 to 0.9999, then 1.
class PetzoldSampler {
 public:
  static constexpr int kEntries = 2010;

  // Integrates the phase function (Romberg, tolerance 1e-5) into the CDF and
  // writes the summary rows to `printout`; quadrature warnings go to `warn`.
  PetzoldSampler(const PetzoldPhase& phase, std::ostream* printout, std::ostream* warn);

  // psi [rad] for the uniform deviate u in [0, 1).
  double operator()(float u) const;
  // A scattering cosine for the uniform deviate u, drawn in one step from the
  // same distribution as operator() (the CDF table, linear in mu within each
  // entry): the entry by its alias table, mu uniform within it. It is not
  // the cosine of operator()'s angle for the same u.
  double cosine(double u) const;
  // The density in mu = cos(psi) of what operator() and cosine() draw: the
  // table's CDF is linear in mu within each entry, so the density is its
  // slope there.
  double density(double mu) const;

  // The entry whose interval holds u: the largest i with cdf(i) <= u (1 when
  // there is none), as the walk down from the top of the table finds it. A u
  // of 1 or more (a deviate just below 1 rounded to single precision) takes
  // the last interval, where mu reaches 1.
  int entry(float u) const;

  // CDF entry i (1-based).
  float cdf(int i) const { return p_[static_cast<std::size_t>(i - 1)]; }

 private:
  float mu(float u) const;

  // The one-step draws' and the density's view of the table: outcome i
  // (entry i + 1) lies in span fine = (i >= kFirst[1]), which starts at
  // kStart[fine] with entries kWidth[fine] wide in mu.
  static constexpr double kStart[2] = {-1.0, 0.999};
  static constexpr double kWidth[2] = {0.001, 0.0001};
  static constexpr int kFirst[2] = {0, 1999};

  std::array<float, kEntries> p_{};
  DownwardGuide guide_;
  AliasTable alias_;  // entry i + 1 is outcome i
  // For density(): the CDF's slope in mu over entry i (1-based).
  std::array<double, kEntries> slope_{};
};

// Scattering angles of the Fournier-Forand phase function with real index
// parameter n and Junge slope mu: CDF at 249 angles from 0 to pi.
class FournierForandSampler {
 public:
  static constexpr int kEntries = 249;

  // Builds the table and writes its summary to `printout`. Parameters for
  // which fournier_forand_problem() finds a fault must not reach here.
  FournierForandSampler(float n, float mu, std::ostream* printout);

  // psi [rad] for the uniform deviate u in [0, 1).
  double operator()(float u) const;
  // A scattering cosine for the uniform deviate u, drawn in one step from the
  // same distribution as operator() (the CDF linear in psi between entries):
  // the interval by its alias table, psi uniform within it, and its cosine
  // from the interval's Taylor polynomial (intervals are at most 0.02 rad
  // wide). Not the cosine of operator()'s angle for the same u.
  double cosine(double u) const;
  // The angle psi [rad] whose cosine cosine(u) gives.
  double cosine_angle(double u) const;
  // The density in mu = cos(psi) of what operator() and cosine() draw: the
  // CDF is linear in psi between entries, so the density in psi is its
  // slope there, over sin(psi) in mu. Near pi, where rounding can make the
  // table fall by a hair, a falling interval has no probability.
  double density(double mu) const;

  // The end b of the interval (b - 1, b) that holds u: the first b with
  // cdf(b) > u, walking up from entry 1 (from entry 101 when u is above
  // cdf(101)), or the last entry. Table values that do not increase (a
  // rounding wobble near pi) give the entry of that walk too.
  int entry(float u) const;

  float psi(int i) const { return psi_[static_cast<std::size_t>(i - 1)]; }
  float cdf(int i) const { return f_[static_cast<std::size_t>(i - 1)]; }

 private:
  std::array<float, kEntries> psi_{};
  std::array<float, kEntries> f_{};
  UpwardGuide guide_;
  // For density(): cos psi at each entry (falling), and the CDF's slope in
  // psi over the interval that ends at each entry (0 for none).
  std::array<double, kEntries> mu_{};
  std::array<double, kEntries> slope_{};
  // For cosine(): interval j (entries j + 1 to j + 2) by its alias table,
  // and cos(psi) across it as a polynomial in t, the place within it:
  // cos(p0 + t w) to the fourth power of w t, within 3e-11 (w <= 0.02).
  AliasTable alias_;
  struct Interval {  // 40 bytes: where it starts and its width are in psi_
    double c0 = 1, c1 = 0, c2 = 0, c3 = 0, c4 = 0;
  };
  std::array<Interval, kEntries - 1> intervals_{};
  // Where the search starts for mu in each of kCells equal cells of
  // x = sqrt(1 - mu) in [0, sqrt 2]: the first entry whose cosine is below
  // the cell's top. x is nearly psi / sqrt 2 where the entries crowd near
  // psi = 0 (0.002 apart), so a cell holds at most one of them there, and
  // the search takes a step or two anywhere (a few only next to psi = pi).
  static constexpr int kCells = 4096;
  static constexpr double kCellWidth = 1.4142135623730951 / kCells;
  std::array<std::int16_t, kCells> start_{};
};

// Why (n, mu) cannot define a Fournier-Forand phase function: the formula
// divides by zero for n = 1 and for 3 (n - 1)^2 = 4, and other values can make
// the CDF table run outside [0, 1] or decrease by more than rounding. Nothing
// when usable.
std::optional<std::string> fournier_forand_problem(float n, float mu);

// The one-step draws are inline: the tracer calls one at every scattering.
inline double PetzoldSampler::cosine(double u) const {
  double t = 0.0;
  const int i = alias_.pick(u, t);
  // As mu() places t in entry i + 1. The two spans are picked by index, not
  // by a branch: about half the draws fall in each.
  const int fine = i >= kFirst[1] ? 1 : 0;
  const double mu = kStart[fine] + (i - kFirst[fine] + t) * kWidth[fine];
  return mu < 1.0 ? mu : 1.0;  // at most a rounding above; never below -1
}

inline double PetzoldSampler::density(double mu) const {
  // The entry (1-based) that holds mu; mu - kStart[fine] is not negative, so
  // the cast takes the floor.
  const int fine = mu < kStart[1] ? 0 : 1;
  const int i = kFirst[fine] + 1 + static_cast<int>((mu - kStart[fine]) / kWidth[fine]);
  return slope_[static_cast<std::size_t>(std::clamp(i, 1, kEntries - 1))];
}

inline double FournierForandSampler::density(double mu) const {
  // The first entry whose cosine is below mu (whose angle is above psi) ends
  // the interval that holds psi. From the cell before (its entries come
  // first), in case rounding put mu one cell too far.
  const double x = std::sqrt(std::max(0.0, 1.0 - mu));
  const int cell = std::clamp(static_cast<int>(x * (1.0 / kCellWidth)) - 1, 0, kCells - 1);
  int b = start_[static_cast<std::size_t>(cell)];
  while (b < kEntries && !(mu_[static_cast<std::size_t>(b)] < mu)) ++b;
  b = std::clamp(b, 1, kEntries - 1);
  const double sin_psi = std::sqrt(std::max(0.0, 1.0 - mu * mu));
  return sin_psi > 0.0 ? slope_[static_cast<std::size_t>(b)] / sin_psi : 0.0;
}

inline double FournierForandSampler::cosine(double u) const {
  double t = 0.0;
  const Interval& v = intervals_[static_cast<std::size_t>(alias_.pick(u, t))];
  const double t2 = t * t;  // in pairs, so that the terms do not wait on each other
  const double mu = (v.c0 + v.c1 * t) + t2 * ((v.c2 + v.c3 * t) + v.c4 * t2);
  return std::clamp(mu, -1.0, 1.0);
}

}  // namespace korva
