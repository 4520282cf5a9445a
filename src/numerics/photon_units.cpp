/*
 * Integrates a spectrum into PAR by trapezoids cut to the band, and sums PAR over equal time steps
 * into a daily total.
 */
#include "numerics/photon_units.hpp"

#include <algorithm>
#include <stdexcept>

namespace korva {

double par_umol(std::span<const double> nm, std::span<const double> e) {
  if (nm.size() != e.size() || nm.size() < 2) {
    throw std::invalid_argument("par_umol: needs as many irradiances as wavelengths, two or more");
  }
  // Written as a negation so that a NaN end is refused too.
  if (!(nm.front() <= kParFirstNm && nm.back() >= kParLastNm)) {
    throw std::invalid_argument("par_umol: the wavelengths must reach from 400 to 700 nm");
  }
  double sum = 0.0;  // integral of lambda E [nm W m^-2]
  for (std::size_t k = 0; k + 1 < nm.size(); ++k) {
    const double x0 = nm[k], x1 = nm[k + 1];
    if (!(x1 > x0)) throw std::invalid_argument("par_umol: wavelengths must increase strictly");
    const double lo = std::max(x0, kParFirstNm), hi = std::min(x1, kParLastNm);
    // Bands wholly outside 400-700 nm add nothing, but their order has been checked.
    if (!(hi > lo)) continue;
    // lambda E is linear across the band: its value at the cut ends.
    const double f0 = x0 * e[k], f1 = x1 * e[k + 1];
    const auto f = [&](double x) { return f0 + (f1 - f0) * (x - x0) / (x1 - x0); };
    // A band from 390 to 410 nm counts from 400, where f is the mean of f0 and f1.
    sum += 0.5 * (f(lo) + f(hi)) * (hi - lo);
  }
  return kUmolPerJouleNm * sum;
}

double daily_light_integral(std::span<const double> par, double dt_s) {
  double sum = 0.0;
  for (const double p : par) sum += p * dt_s;
  return 1.0e-6 * sum;
}

}  // namespace korva
