/*
 * Turns the optical properties given for each wavelength into one shared spectral trace. It holds
 * the bands side by side, as padded lists of doubles and as float vectors, and also one ordinary
 * TraceConfig per band. spectral_trace fills the lists first, pad() then checks and lengthens
 * them, and the configurations are derived last from the finished lists.
 */
#include "trace/spectral.hpp"

#include <numbers>
#include <stdexcept>

#include "trace/local_plan.hpp"
#include "trace/trace_config.hpp"

namespace korva {

// Expects one entry per wavelength in each of the five lists and throws otherwise. As it lengthens
// those lists itself, it is meant to run once, after they are filled.
void SpectralBands::pad() {
  const std::size_t n = nm.size();
  padded = padded_count(n);
  for (std::vector<double>* v : {&c, &b, &water, &rtop, &rwall}) {
    if (v->size() != n) throw std::logic_error("a spectral band list of the wrong length");
    v->resize(padded, 0.0);
  }
  // A mask: 1 for a real band, 0 for padding.
  real.assign(padded, 0.0);
  for (std::size_t k = 0; k < n; ++k) real[k] = 1.0;
  // Padding attenuates like the first band, so that its ratios stay finite
  // (they multiply weights of 0).
  for (std::size_t k = n; k < padded; ++k) c[k] = c[0];
  inv_bands = n > 0 ? 1.0 / static_cast<double>(n) : 0.0;
  const auto by_floats = [this](const std::vector<double>& from, std::vector<FloatLanes>& to) {
    to.assign(float_vectors(), FloatLanes{});
    for (std::size_t k = 0; k < padded; ++k) {
      // Band k goes to lane k % kFloatLanes of vector k / kFloatLanes; with 8 lanes, band 10 would
      // be lane 2 of vector 1.
      to[k / kFloatLanes][k % kFloatLanes] = static_cast<float>(from[k]);
    }
  };
  by_floats(c, c_f);
  by_floats(b, b_f);
  by_floats(water, water_f);
  by_floats(rtop, rtop_f);
  by_floats(rwall, rwall_f);
  by_floats(real, real_f);
  // These lists are filled only when each band has its own g, and already at padded length, so
  // they skip the length check above.
  if (!hg_scale.empty()) {
    by_floats(hg_scale, hg_scale_f);
    by_floats(hg_1, hg_1_f);
    by_floats(hg_2g, hg_2g_f);
  }
}

std::shared_ptr<const SpectralTrace> spectral_trace(const TraceConfig& base,
                                                    const TraceOptions::Bands& given) {
  auto trace = std::make_shared<SpectralTrace>();
  SpectralBands& bands = trace->bands;
  bands.nm = given.nm;
  bands.scatters = scatters(base.scattering);
  bands.particles.law = base.scattering;
  for (std::size_t k = 0; k < given.nm.size(); ++k) {
    const double b = given.b_w[k] + given.b_p[k];
    // Water whose phase function does not turn the ray only attenuates: its
    // scattering is no event, and the absorption alone draws the flights.
    bands.c.push_back(bands.scatters ? given.a[k] + b : given.a[k]);
    bands.b.push_back(bands.scatters ? b : 0.0);
    // Water's share of the scattering: b_w = 0.002 and b_p = 0.006 give 0.25. The test on b avoids
    // 0/0 in a band that does not scatter.
    bands.water.push_back(bands.scatters && b > 0.0 ? given.b_w[k] / b : 0.0);
    bands.rtop.push_back(given.rtop[k]);
    bands.rwall.push_back(given.rwall[k]);
  }
  if (!given.g.empty() && bands.scatters) {
    // Each band's particles by its own g (g = 0 scatters isotropically).
    bands.particles_by_band.resize(given.nm.size());
    const std::size_t padded = SpectralBands::padded_count(given.nm.size());
    // The starting values describe isotropic scattering, 1/(4 pi) in every direction, which is
    // what the padding entries keep.
    std::vector<double> scale(padded, 0.25 * std::numbers::inv_pi);
    std::vector<double> one(padded, 1.0), two_g(padded, 0.0);
    for (std::size_t k = 0; k < given.nm.size(); ++k) {
      const double g = given.g[k];
      bands.particles_by_band[k].law = g == 0.0 ? ScatteringLaw{IsotropicScattering{}}
                                                : ScatteringLaw{HenyeyGreensteinScattering(g)};
      // The parts of the Henyey-Greenstein law that do not depend on the angle: g = 0.5 gives
      // 0.75/(4 pi), 1.25 and 1.
      scale[k] = (1.0 - g * g) * 0.25 * std::numbers::inv_pi;
      one[k] = 1.0 + g * g;
      two_g[k] = 2.0 * g;
    }
    bands.hg_scale = scale;
    bands.hg_1 = one;
    bands.hg_2g = two_g;
  }
  bands.pad();
  float most_omega0 = 0.0F;
  float most_rwall = 0.0F;
  for (std::size_t k = 0; k < bands.count(); ++k) {
    // Cast to float exactly as the band's own omega0 is below, so that rounding cannot lift a band
    // above the maximum.
    most_omega0 = std::max(most_omega0, static_cast<float>(bands.b[k] / bands.c[k]));
    most_rwall = std::max(most_rwall, static_cast<float>(bands.rwall[k]));
  }
  for (std::size_t k = 0; k < bands.count(); ++k) {
    TraceConfig c = base;
    c.spectral = nullptr;
    c.c = static_cast<float>(bands.c[k]);
    c.omega0 = static_cast<float>(bands.b[k] / bands.c[k]);
    c.Rtop = static_cast<float>(bands.rtop[k]);
    c.Rwall = static_cast<float>(bands.rwall[k]);
    // Every band gets the same maxima: with albedos 0.9 and 0.6, both configurations hold 0.9
    // here.
    c.most_omega0 = most_omega0;
    c.most_Rwall = most_rwall;
    c.local_share = LocalPlan::spectral_share(bands.count());
    const ParticleLaw& particles =
        bands.per_band_g() ? bands.particles_by_band[k] : bands.particles;
    // The mixture keeps a pointer to a law stored inside this trace, so particles and
    // particles_by_band must stay where they are for as long as the configurations are used. A
    // band with no water share takes the particles' law directly.
    c.scattering = bands.water[k] > 0.0
                       ? ScatteringLaw{ScatteringMixture{bands.water[k], &particles}}
                       : particles.law;
    trace->configs.push_back(c);
  }
  return trace;
}

}  // namespace korva
