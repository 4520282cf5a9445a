#include "sky/spectral_estimates.hpp"

#include "numerics/photon_units.hpp"
#include "run/skygrid.hpp"
#include "sky/sky_radiance.hpp"

namespace korva {

SpectralEstimates::SpectralEstimates(const RunState& s, const ClearSkyTable* data,
                                     const std::vector<SunGeometry>& suns,
                                     const std::vector<BandSkyInput>& skies, std::size_t padded,
                                     SunModel sun, const std::vector<double>& times)
    : records_(suns.size()), bands_(skies.size()), padded_(padded) {
  for (const BandSkyInput& b : skies) nm_.push_back(b.nm);
  for_each_quad(s.cigrid, [&](int i, int j) {
    quads_.push_back(static_cast<std::size_t>(i - 1) * kMaxSectors +
                     static_cast<std::size_t>(j - 1));
  });
  sky_.assign(records_ * quads_.size() * padded_, 0.0);
  sun_.assign(records_ * padded_, 0.0);
  edair_.assign(records_ * bands_, 0.0);
  const double scale = estimate_scale(s);
  // Record r's sky in band k from `sky` (weighted by `level`) into the tables.
  const auto put = [&](std::size_t r, std::size_t k, const Cqasky& sky, double level) {
    double* row = sky_.data() + r * quads_.size() * padded_;
    for (std::size_t q = 0; q < quads_.size(); ++q) {
      const std::size_t flat = quads_[q];
      const int i = static_cast<int>(flat / kMaxSectors) + 1;
      const int j = static_cast<int>(flat % kMaxSectors) + 1;
      row[q * padded_ + k] += level * scale * static_cast<double>(sky.skyrad(i, j));
    }
    sun_[r * padded_ + k] += level * scale * sky.sun_point_radiance;
    edair_[r * bands_ + k] += level * static_cast<double>(sky.edair);
  };
  Cqasky sky;
  // The sky of record r by `model` for the inputs `of`.
  const auto form = [&](SkyRadiance& model, const RunState& of, std::size_t r) {
    sky.thetasun = suns[r].thetasun;
    sky.phisun = suns[r].phisun;
    sky.record = r;
    model.qasky(of, sky, SkyOutputs{});
  };
  if (s.cisurf.iskymodel == Iskymodel::kIdealized) {
    // The idealized sky is its diffuse irradiance times a shape plus its
    // direct irradiance over the Sun's quad (or in the point Sun's
    // direction): two skies a record, the diffuse alone and the direct
    // alone, each of unit irradiance, give every band's.
    RunState diffuse = s;
    diffuse.crsurf.Edtotl = 1.0F;
    diffuse.crsurf.Rsky = 1.0F;
    RunState direct = diffuse;
    direct.crsurf.Rsky = 0.0F;
    SkyRadiance diffuse_model(data, sun);
    SkyRadiance direct_model(data, sun);
    for (std::size_t r = 0; r < records_; ++r) {
      form(diffuse_model, diffuse, r);
      for (std::size_t k = 0; k < bands_; ++k) {
        put(r, k, sky, static_cast<double>(skies[k].Edtotl) * skies[k].Rsky);
      }
      form(direct_model, direct, r);
      for (std::size_t k = 0; k < bands_; ++k) {
        put(r, k, sky, static_cast<double>(skies[k].Edtotl) * (1.0 - skies[k].Rsky));
      }
    }
  } else {
    for (std::size_t k = 0; k < bands_; ++k) {
      // The run's inputs at the band's wavelength, each band's sky model of
      // its own writing nothing.
      RunState band = s;
      band.crsurf.wavenm = static_cast<float>(skies[k].nm);
      SkyRadiance model(data, sun);
      for (std::size_t r = 0; r < records_; ++r) {
        form(model, band, r);
        put(r, k, sky, 1.0);
      }
    }
  }
  // PAR as a sum over the bands: the weights are PAR of each band's unit
  // spectrum, the photon conversion and the trapezoid rule being linear.
  if (bands_ >= 2 && nm_.front() <= kParFirstNm && nm_.back() >= kParLastNm) {
    std::vector<double> unit(bands_, 0.0);
    for (std::size_t k = 0; k < bands_; ++k) {
      unit[k] = 1.0;
      par_weights_.push_back(par_umol(nm_, unit));
      unit[k] = 0.0;
    }
  }
  spreads_.resize(records_ * bands_);
  par_.resize(has_par() ? records_ : 0);
  // The trapezoid over the records' times: each holds half the intervals
  // either side of it [s], in mol per umol.
  bool increasing = times.size() == records_ && records_ >= 2;
  for (std::size_t r = 1; increasing && r < records_; ++r) increasing = times[r] > times[r - 1];
  if (has_par() && increasing) {
    for (std::size_t r = 0; r < records_; ++r) {
      const double before = r > 0 ? times[r] - times[r - 1] : 0.0;
      const double after = r + 1 < records_ ? times[r + 1] - times[r] : 0.0;
      dli_weights_.push_back(1.0e-6 * 0.5 * (before + after));
    }
  }
}

double SpectralEstimates::dli_air() const {
  double dli = 0.0;
  for (std::size_t r = 0; r < dli_weights_.size(); ++r) dli += dli_weights_[r] * par_air(r);
  return dli;
}

void SpectralEstimates::add_unit(const std::vector<double>& quads, const std::vector<double>& suns,
                                 std::int64_t rays) {
  std::vector<double> x(padded_);
  double dli = 0.0;
  for (std::size_t r = 0; r < records_; ++r) {
    std::fill(x.begin(), x.end(), 0.0);
    const double* sky = sky_.data() + r * quads_.size() * padded_;
    if (!quads.empty()) {
      for (std::size_t q = 0; q < quads_.size(); ++q) {
        const double* w = quads.data() + quads_[q] * padded_;
        const double* l = sky + q * padded_;
        for (std::size_t k = 0; k < padded_; ++k) x[k] += l[k] * w[k];
      }
    }
    if (r * padded_ < suns.size()) {
      const double* w = suns.data() + r * padded_;
      const double* l = sun_.data() + r * padded_;
      for (std::size_t k = 0; k < padded_; ++k) x[k] += l[k] * w[k];
    }
    double par = 0.0;
    for (std::size_t k = 0; k < bands_; ++k) {
      spreads_[r * bands_ + k].add(x[k], rays);
      if (has_par()) par += par_weights_[k] * x[k];
    }
    if (has_par()) par_[r].add(par, rays);
    if (has_dli()) dli += dli_weights_[r] * par;
  }
  if (has_dli()) dli_.add(dli, rays);
}

double SpectralEstimates::par_air(std::size_t r) const {
  double par = 0.0;
  for (std::size_t k = 0; k < bands_; ++k) par += par_weights_[k] * edair(r, k);
  return par;
}

std::vector<ScalarSpread> SpectralEstimates::spreads() const {
  std::vector<ScalarSpread> all = spreads_;
  all.insert(all.end(), par_.begin(), par_.end());
  if (has_dli()) all.push_back(dli_);
  return all;
}

bool SpectralEstimates::restore(const std::vector<ScalarSpread>& spreads) {
  if (spreads.size() != spreads_.size() + par_.size() + (has_dli() ? 1 : 0)) return false;
  std::copy(spreads.begin(), spreads.begin() + static_cast<std::ptrdiff_t>(spreads_.size()),
            spreads_.begin());
  std::copy(spreads.begin() + static_cast<std::ptrdiff_t>(spreads_.size()),
            spreads.begin() + static_cast<std::ptrdiff_t>(spreads_.size() + par_.size()),
            par_.begin());
  if (has_dli()) dli_ = spreads.back();
  return true;
}

}  // namespace korva
