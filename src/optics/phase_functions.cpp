/*
 * Builds and reads the tables that turn uniform deviates into scattering angles, one set for a
 * measured phase function and one for a closed-form one. PetzoldPhase comes first: PetzoldSampler
 * integrates it over mu into p_, while FournierForandSampler gets its CDF from
 * fournier_forand_table, the same routine fournier_forand_problem runs to judge the parameters. In
 * both sampler constructors the guide, the alias table and the density slopes are derived from the
 * CDF, so its values must be final before them. Afterwards the const draws only read: operator()
 * goes through entry() and interpolates, and the one-step draws go through alias_.
 */
#include "optics/phase_functions.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "numerics/fixed_format.hpp"
#include "numerics/interp.hpp"
#include "platform/errors.hpp"

namespace korva {
namespace {

// Petzold's average-particle phase function: angle [deg], value [1/sr].
constexpr std::array<std::array<float, 2>, PetzoldPhase::kRows> kPetzold{{
    {0.1F, 1778.0F},     {0.12589F, 1304.0F}, {0.15849F, 956.3F},  {0.19953F, 703.6F},
    {0.25119F, 517.0F},  {0.31623F, 378.8F},  {0.39811F, 278.1F},  {0.50119F, 202.5F},
    {0.63096F, 145.3F},  {0.79443F, 102.9F},  {1.0F, 72.07F},      {1.2589F, 49.9F},
    {1.5849F, 34.17F},   {1.9953F, 22.96F},   {2.5119F, 15.26F},   {3.1623F, 10.08F},
    {3.9811F, 6.622F},   {5.0119F, 4.323F},   {6.3096F, 2.825F},   {7.9433F, 1.831F},
    {10.0F, 1.16F},      {15.0F, 0.4925F},    {20.0F, 0.246F},     {25.0F, 0.1481F},
    {30.0F, 0.08664F},   {35.0F, 0.05969F},   {40.0F, 0.04237F},   {45.0F, 0.03087F},
    {50.0F, 0.0229F},    {55.0F, 0.0171F},    {60.0F, 0.01321F},   {65.0F, 0.01053F},
    {70.0F, 0.008543F},  {75.0F, 0.007021F},  {80.0F, 0.00588F},   {85.0F, 0.004985F},
    {90.0F, 0.00432F},   {95.0F, 0.003806F},  {100.0F, 0.003426F}, {105.0F, 0.003136F},
    {110.0F, 0.002931F}, {115.0F, 0.002815F}, {120.0F, 0.002703F}, {125.0F, 0.002588F},
    {130.0F, 0.002492F}, {135.0F, 0.002392F}, {140.0F, 0.002344F}, {145.0F, 0.002328F},
    {150.0F, 0.00238F},  {155.0F, 0.002522F}, {160.0F, 0.002679F}, {165.0F, 0.002853F},
    {170.0F, 0.00305F},  {175.0F, 0.003112F}, {180.0F, 0.003174F},
}};
constexpr float kPetzoldNorm = 1.0009719F;  // makes the tabulated function integrate to 1
constexpr float kPetzold90 = 0.00432F;      // the 90-degree value, reference of the ratios

float pi_f() {
  return static_cast<float>(std::acos(-1.0F));
}

// The CDF of the Fournier-Forand phase function at the table's angles.
void fournier_forand_table(float n, float mu, std::array<float, 249>& psi,
                           std::array<float, 249>& f) {
  // delta180 is the loop's delta taken at psi = pi, where sin(psi / 2) is 1. For n = 1.1 and mu =
  // 3.5, nu is -0.25, nm1sq3 is 0.03 and delta180 about 133.
  const float nu = (3.0F - mu) / 2.0F;
  const float nm1sq3 = 3.0F * (n - 1.0F) * (n - 1.0F);
  const float delta180 = 4.0F / nm1sq3;
  const float d180nu = std::pow(delta180, nu);
  const float k = (1.0F - d180nu) / (8.0F * (delta180 - 1.0F) * d180nu);
  // Set by hand: at psi = 0 delta is 0, and the closed form breaks down into an infinity or a NaN.
  psi[0] = 0.0F;
  f[0] = 0.0F;
  for (int i = 2; i <= 248; ++i) {
    // Steps of 0.002 rad up to 0.2 at entry 101, then of 0.02 up to 3.14 at entry 248. The last
    // entry is pi itself, so the final interval is only about 0.0016 wide.
    const float p =
        i <= 101 ? 0.002F * static_cast<float>(i - 1) : 0.2F + 0.02F * static_cast<float>(i - 101);
    const auto s = static_cast<float>(std::sin(p / 2.0F));
    const float delta = (2.0F * s) * (2.0F * s) / nm1sq3;
    const float dnu = std::pow(delta, nu);
    const float dnu1 = std::pow(delta, nu + 1.0F);
    const float sp = std::sin(p);
    const float value =
        (1.0F - dnu1 - (1.0F - dnu) * s * s) / ((1.0F - delta) * dnu) + k * std::cos(p) * sp * sp;
    psi[static_cast<std::size_t>(i - 1)] = p;
    f[static_cast<std::size_t>(i - 1)] = value;
  }
  psi[248] = pi_f();
  f[248] = 1.0F;
}

}  // namespace

PetzoldPhase::PetzoldPhase(std::ostream* printout) {
  for (int j = 0; j < kRows; ++j) {
    x_[static_cast<std::size_t>(j)] = std::log10(kPetzold[static_cast<std::size_t>(j)][0]);
    y_[static_cast<std::size_t>(j)] =
        std::log10(kPetzoldNorm * kPetzold[static_cast<std::size_t>(j)][1]);
  }
  spline(x_, y_, 1.0e31F, 1.0e31F, y2_);
  to_degrees_ = 180.0F / pi_f();
  if (printout == nullptr) return;
  std::ostream& out = *printout;
  out << "\n The particle phase function of Table 3.10 is used\n"
      << "\n Selected tabulated values defining Phase(Psi) are\n"
      << "\n     Psi    Phase/Pha90         Phase\n\n";
  // Every third row, which takes in both the 90-degree row (index 36, ratio 1.000) and the last
  // one (index 54). The ratio column uses the raw table values, the phase column the normalised
  // ones.
  for (std::size_t j = 0; j < kRows; j += 3) {
    out << ' ' << fmt_f(kPetzold[j][0], 7, 2) << fmt_f(kPetzold[j][1] / kPetzold90, 15, 3)
        << fmt_f(std::pow(10.0F, y_[j]), 18, 6) << '\n';
  }
  out << "\n A cubic spline fit in log(Psi)-log(Phase) is used\n";
}

float PetzoldPhase::operator()(float& mu) const {
  if (mu > 1.0F) mu = 1.0F;
  if (mu < -1.0F) mu = -1.0F;
  const float psi_deg = static_cast<float>(std::acos(mu)) * to_degrees_;
  float y = 0.0F;
  // This branch also keeps psi = 0 away from log10, which would give minus infinity.
  if (psi_deg < 0.1F) {
    y = y_[0];
  } else if (psi_deg <= 180.0F) {
    y = splint(x_, y_, y2_, std::log10(psi_deg));
  } else {
    // Reached when rounding in the conversion to degrees lands just above 180, and for a NaN
    // angle, which fails both comparisons.
    y = y_[kRows - 1];
  }
  return std::pow(10.0F, y);
}

PetzoldSampler::PetzoldSampler(const PetzoldPhase& phase, std::ostream* printout,
                               std::ostream* warn) {
  const float twopi = 2.0F * pi_f();
  // The argument is a non-const reference because the phase function clamps mu in place.
  const Integrand f = [&phase](float& mu) { return phase(mu); };
  p_[0] = 0.0F;
  for (int i = 2; i <= 2009; ++i) {
    // Bounds formed as counter x step + start, rounded once to single precision.
    float lo = 0.0F;
    float hi = 0.0F;
    // Entry i adds the integral over the step that ends at hi. Entry 2000 covers 0.998 to 0.999,
    // entry 2001 starts the fine steps at 0.999, and entry 2009 ends at 0.9999.
    if (i <= 2000) {
      lo = static_cast<float>((i - 2) * 0.001 - 1.0);
      hi = static_cast<float>((i - 1) * 0.001 - 1.0);
    } else {
      lo = static_cast<float>((i - 2001) * 0.0001 + 0.999);
      hi = static_cast<float>((i - 2000) * 0.0001 + 0.999);
    }
    p_[static_cast<std::size_t>(i - 1)] =
        p_[static_cast<std::size_t>(i - 2)] + twopi * qromb(f, lo, hi, warn);
  }
  if (printout != nullptr) {
    std::ostream& out = *printout;
    out << std::string(11, ' ') << "i       cdf(i)\n";
    for (int i = 1; i <= 1951; i += 150) {
      out << std::string(7, ' ') << fmt_d(i, 5) << fmt_f(cdf(i), 13, 4) << '\n';
    }
    out << std::string(7, ' ') << fmt_d(2009, 5) << fmt_f(cdf(2009), 13, 4) << '\n';
  }
  // The step from 0.9999 to 1 is not integrated: it receives whatever probability the sum has
  // left. If the sum has already reached 1, the check below rejects the table.
  p_[kEntries - 1] = 1.0F;
  // A strict increase is required because mu() divides by the difference of neighbouring entries.
  // The negated comparison also catches a NaN.
  for (int i = 1; i < kEntries; ++i) {
    if (!(cdf(i + 1) > cdf(i))) {
      throw InputError("the Petzold CDF table does not increase at entry " + free_int(i));
    }
  }
  // The walk starts one below the top: cdf(kEntries) = 1 is above every u in
  // [0, 1), so this changes nothing there, and a u of 1 keeps an interval.
  guide_ = DownwardGuide([this](int i) { return cdf(i); }, kEntries - 1);
  std::vector<double> weights(kEntries - 1);
  for (int i = 1; i < kEntries; ++i) {
    weights[static_cast<std::size_t>(i - 1)] = static_cast<double>(cdf(i + 1)) - cdf(i);
  }
  alias_ = AliasTable(weights);
  // Entry 2000 (outcome 1999) is the first with the fine width, the same split as in mu().
  // slope_[0] stays unused at 0, as entries count from 1.
  for (int i = 1; i < kEntries; ++i) {
    slope_[static_cast<std::size_t>(i)] =
        static_cast<double>(cdf(i + 1) - cdf(i)) / kWidth[i - 1 >= kFirst[1] ? 1 : 0];
  }
}

int PetzoldSampler::entry(float u) const {
  // The start is at most kEntries - 1, so callers may read cdf(i + 1) for whatever u they pass.
  int i = guide_.start(u);
  while (i > 1 && cdf(i) > u) --i;
  return i;
}

float PetzoldSampler::mu(float u) const {
  const int i = entry(u);
  const float t = (u - cdf(i)) / (cdf(i + 1) - cdf(i));
  // t is the place of u within the entry. With t = 0.5, entry 1 gives -0.9995 and entry 2000 gives
  // 0.99905.
  float mu = i < 2000 ? (t + static_cast<float>(i - 1)) * 0.001F - 1.0F
                      : (t + static_cast<float>(i - 2000)) * 0.0001F + 0.999F;
  // A u outside [0, 1) or rounding can carry mu past the ends, where acos would return NaN.
  if (mu > 1.0F) mu = 1.0F;
  if (mu < -1.0F) mu = -1.0F;
  return mu;
}

double PetzoldSampler::operator()(float u) const {
  return std::acos(static_cast<double>(mu(u)));
}

FournierForandSampler::FournierForandSampler(float n, float mu, std::ostream* printout) {
  fournier_forand_table(n, mu, psi_, f_);
  // cdf(1) = 0 is above no u in [0, 1): the walk never ends at entry 1, and
  // a guided walk never starts there (which also keeps a negative u inside
  // the table).
  guide_ = UpwardGuide([this](int b) { return cdf(b); }, 2, kEntries);
  std::vector<double> weights(kEntries - 1);
  double total = 0.0;
  for (int b = 2; b <= kEntries; ++b) {
    // A rounding wobble can make the table fall, and AliasTable throws on a negative weight, so a
    // falling interval counts as 0. The sum may then differ slightly from 1, which is why the
    // slopes are divided by total.
    const double w = std::max(0.0, static_cast<double>(cdf(b)) - cdf(b - 1));
    weights[static_cast<std::size_t>(b - 2)] = w;
    total += w;
  }
  alias_ = AliasTable(weights);
  for (int b = 1; b <= kEntries; ++b) {
    mu_[static_cast<std::size_t>(b - 1)] = std::cos(static_cast<double>(psi(b)));
    const double dpsi = b > 1 ? static_cast<double>(psi(b)) - psi(b - 1) : 0.0;
    slope_[static_cast<std::size_t>(b - 1)] =
        dpsi > 0.0 ? weights[static_cast<std::size_t>(b - 2)] / total / dpsi : 0.0;
    if (b > 1) {
      const auto p0 = static_cast<double>(psi(b - 1));
      const double c = std::cos(p0);
      const double s = std::sin(p0);
      // Taylor coefficients of cos(p0 + t dpsi) in powers of t, with the powers of dpsi already
      // multiplied in.
      intervals_[static_cast<std::size_t>(b - 2)] = {c, -s * dpsi, -c * dpsi * dpsi / 2.0,
                                                     s * std::pow(dpsi, 3) / 6.0,
                                                     c * std::pow(dpsi, 4) / 24.0};
    }
  }
  for (int k = 0; k < kCells; ++k) {
    const double x = k * kCellWidth;  // the cell's lowest x = sqrt(1 - mu): its highest mu
    const double top = 1.0 - x * x;
    // The cosines fall along mu_, so with std::greater this finds the first one strictly below
    // top. Any mu in the cell is at most top, hence the entry density() looks for is never before
    // this start. The index is 0-based; cell 0 gets 1.
    const auto it = std::upper_bound(mu_.begin(), mu_.end(), top, std::greater<>());
    start_[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(it - mu_.begin());
  }
  if (printout == nullptr) return;
  std::ostream& out = *printout;
  out << " Selected Fournier-Forand CDF values\n\n"
      << std::string(11, ' ') << "i    psirad    psideg       CDF\n";
  const double to_deg = 180.0 / std::acos(-1.0);
  auto row = [&](int i) {
    out << std::string(7, ' ') << fmt_d(i, 5) << fmt_f(psi(i), 10, 4)
        << fmt_f(static_cast<float>(psi(i) * to_deg), 10, 3) << fmt_f(cdf(i), 13, 6) << '\n';
  };
  for (int i = 1; i <= 10; ++i) row(i);
  for (int i = 24; i <= 249; i += 25) row(i);
}

int FournierForandSampler::entry(float u) const {
  const int from = u <= cdf(101) ? 1 : 101;
  // The guide never starts below 2, so b - 1 is a valid entry for the caller. Taking the larger of
  // the two starts keeps the result of the plain walk from `from`.
  int b = std::max(from, guide_.start(u));
  while (b < kEntries && !(cdf(b) > u)) ++b;
  return b;
}

double FournierForandSampler::operator()(float u) const {
  const int b = entry(u);
  const float f0 = cdf(b - 1);
  const float p0 = psi(b - 1);
  // Linear in psi between the two entries, computed in single precision and widened only on
  // return.
  return p0 + (u - f0) * (psi(b) - p0) / (cdf(b) - f0);
}

double FournierForandSampler::cosine_angle(double u) const {
  double t = 0.0;
  // Interval j runs from entry j + 1 to entry j + 2.
  const int j = alias_.pick(u, t);
  const auto p0 = static_cast<double>(psi(j + 1));
  return p0 + t * (static_cast<double>(psi(j + 2)) - p0);
}

std::optional<std::string> fournier_forand_problem(float n, float mu) {
  const std::string values = "n = " + free_real(n) + ", mu = " + free_real(mu);
  const float nm1sq3 = 3.0F * (n - 1.0F) * (n - 1.0F);
  // Only exact hits are caught here; values close to them go on to the scan of the table below.
  if (nm1sq3 == 0.0F || nm1sq3 == 4.0F) {
    return "the Fournier-Forand phase function is undefined for " + values +
           " (n must not be 1, nor 3 (n - 1)^2 equal 4)";
  }
  std::array<float, 249> psi{};
  std::array<float, 249> f{};
  fournier_forand_table(n, mu, psi, f);
  // Near psi = pi the increments fall to the size of single-precision
  // rounding; a wobble of that size is no fault, anything larger is.
  constexpr float kRounding = 1e-6F;
  // Entries 2 to 248 are checked, since the first and last are constants. Finiteness is tested
  // explicitly because a NaN would pass both comparisons. The limit just above 1 also bounds how
  // far the table can fall to its last entry.
  for (int i = 1; i < 248; ++i) {
    const float a = f[static_cast<std::size_t>(i - 1)];
    const float b = f[static_cast<std::size_t>(i)];
    if (!std::isfinite(b) || b < a - kRounding || b > 1.0F + kRounding) {
      return "the Fournier-Forand CDF for " + values + " is not a distribution (at " +
             free_real(psi[static_cast<std::size_t>(i)]) + " rad it is " + free_real(b) +
             "); typical ocean values are n = 1.05 to 1.2 and mu = 3.5 to 4";
    }
  }
  return std::nullopt;
}

}  // namespace korva
