/*
 * Builds the sky radiance of each quad for one Sun position and folds it with the traced weights
 * into the detector's reading. qasky samples a radiance model over the quads and the polar cap,
 * integrates that shape to an irradiance, rescales it to the diffuse level and then adds the
 * direct Sun, either in its quad or as a separate point value. transwt runs qasky itself before
 * summing, while standard_error relies on a sky already filled. Angles are in degrees in Cqasky
 * and in radians inside qasky after the conversion.
 */
#include "sky/sky_radiance.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "numerics/fixed_format.hpp"
#include "platform/errors.hpp"
#include "run/detectors.hpp"
#include "run/skygrid.hpp"
#include "sky/sunang.hpp"

namespace korva {

// RadTran keeps a reference to the table, so the table must outlive this object. Without a table
// radtran_ stays empty.
SkyRadiance::SkyRadiance(const ClearSkyTable* data, SunModel sun) : sun_(sun) {
  if (data != nullptr) radtran_.emplace(*data);
}

// thetas is a reference because hcnrad may raise a low Sun to 89 degrees. qasky samples the model
// before it computes the irradiance and finds the Sun's quad, so those later steps use the raised
// angle too.
float SkyRadiance::model(const RunState& s, float& thetas, float phis, float theta, float phi,
                         const SkyOutputs& out) {
  if (s.cisurf.iskymodel == Iskymodel::kIdealized) return cosine_.cosrad(s, theta, out.printout);
  return harrison_coombes_.hcnrad(s, thetas, phis, theta, phi, out.printout);
}

void SkyRadiance::qasky(const RunState& s, Cqasky& sky, const SkyOutputs& out) {
  const Cigrid& grid = s.cigrid;
  const Crgrid& bnd = s.derived.grid;
  const Csldang& f = s.derived.csldang;
  const float twopi = Constants::twopi;
  const int code = s.cisurf.iskymodel;

  float thetas = sky.thetasun;
  float phis = sky.phisun;
  if (code == 3) {
    const SunPosition sun = sunang(s.cisurf.jday, s.crsurf.gmt, Constants::rad2deg,
                                   s.crsurf.longitude, s.crsurf.latitude, out.printout);
    // Only the zenith is taken from sunang; its azimuth is printed, and phis keeps the caller's
    // value.
    thetas = sun.zenith;
    if (out.printout != nullptr) {
      std::ostream& p = *out.printout;
      p << "\n     The sun's zenith angle is computed from\n"
        << "          day of year = " << fmt_d(s.cisurf.jday, 4) << '\n'
        << "          latitude    = " << fmt_f(s.crsurf.latitude, 9, 4)
        << " degrees (N is positive)\n"
        << "          longitude   = " << fmt_f(s.crsurf.longitude, 9, 4)
        << " degrees (E is positive)\n"
        << "          GMT         = " << fmt_f(s.crsurf.gmt, 7, 2) << " hours\n"
        << "\n     The computed solar zenith angle is" << fmt_f(sun.zenith, 6, 2) << " degrees\n"
        << "\n     The computed solar azimuth angle is" << fmt_f(sun.azimuth, 7, 2)
        << " degrees (relative to true north)\n"
        << "\n     The default solar azimuth angle of" << fmt_f(sky.phisun, 7, 2)
        << " degrees (relative to the downwind direction) is used in the run)\n";
    }
    if (thetas > 90.0F) {
      if (out.console != nullptr) {
        // "de grees" (sic): a fixed output text, kept as scripts match it.
        *out.console
            << " The computed solar zenith angle is greater than 90 de grees:  check input\n";
      }
      throw Stop("invalid input for routine qasky");
    }
  }
  thetas = thetas * Constants::deg2rad;
  phis = phis * Constants::deg2rad;

  // Four samples per quad at the midpoints of the halves of the band (in
  // cosine) and of the nominal sector width.
  const float h = twopi / (2.0F * static_cast<float>(grid.nphi));
  QuadArray<float> rad;
  for (int j = 1; j <= grid.nphi; ++j) {
    for (int i = 2; i <= grid.ntheta; ++i) {
      // Sector j starts at phibnd(j - 1), and sector 1 wraps round to start at phibnd(nphi). With
      // 24 sectors h is 7.5 degrees, so the samples lie 3.75 and 11.25 degrees past the start.
      const float phi0 = (j == 1 ? bnd.phibnd(grid.nphi) : bnd.phibnd(j - 1)) + h / 2.0F;
      // A band from cosine 0.9 down to 0.7 is sampled at 0.85 and 0.75.
      const float mu0 = static_cast<float>(std::cos(bnd.thetabnd(i))) - f.dmu(i) / 4.0F;
      const float mu1 = mu0 - f.dmu(i) / 2.0F;
      float sum = 0.0F;
      for (int k = 0; k <= 1; ++k) {
        const float phi = phi0 + static_cast<float>(k) * h;
        for (float mu : {mu0, mu1}) {
          // Rounding can push a cosine just past 1, where acos would return NaN.
          const float theta = std::acos(std::fabs(mu) > 1.0F ? 1.0F : mu);
          sum += (f.dmu(i) / 2.0F) * model(s, thetas, phis, theta, phi, out);
        }
      }
      // Dividing by the quad's solid angle turns the sum into a mean: where dphi is 2h, a uniform
      // sky of radiance L gives back L.
      rad(i, j) = sum * h / (f.dphi(j) * f.dmu(i));
    }
  }
  // The polar cap: sixteen samples, eight azimuths by two cosines.
  float sum = 0.0F;
  const float mu0 = 1.0F - f.dmu(1) / 4.0F;
  const float mu1 = mu0 - f.dmu(1) / 2.0F;
  for (int k = 0; k <= 7; ++k) {
    const float phi = static_cast<float>(k) * twopi / 8.0F;
    for (float mu : {mu0, mu1})
      sum += (f.dmu(1) / 2.0F) * model(s, thetas, phis, std::acos(mu), phi, out);
  }
  const float omega_cap = twopi * (1.0F - static_cast<float>(std::cos(bnd.thetabnd(2))));
  float cap = sum * (twopi / 8.0F) / omega_cap;

  // Plane irradiance of a sky: L mu dOmega summed over the cap and the quads.
  const auto irradiance = [&](float cap_radiance, const QuadArray<float>& quads) {
    float sum = cap_radiance * f.mucen(1) * omega_cap;
    for_each_band_quad(
        grid, [&](int i, int j) { sum += quads(i, j) * f.mucen(i) * f.dmu(i) * f.dphi(j); });
    return sum;
  };
  const float e = irradiance(cap, rad);

  float eddif = 0.0F;
  float eddir = 0.0F;
  if (code == 1) {
    cosine_.cosirrad(s, eddif, eddir, out.printout);
    sky.edair = s.crsurf.Edtotl;
  } else {
    if (!radtran_) throw std::logic_error("the semi-empirical sky needs the clear-sky table");
    // gcirrad takes degrees, so the angle is converted back.
    sky.edair = radtran_->gcirrad(s, thetas / Constants::deg2rad, eddif, eddir, out.printout);
  }

  // The model gives the sky's shape; the irradiance model its level.
  const float scale = e != 0.0F ? eddif / e : 0.0F;
  // If e is 2.5 and eddif 0.5, the scale is 0.2 and the rescaled sky integrates to 0.5. A sky with
  // e at 0 becomes dark instead of dividing by zero.
  cap = scale * cap;
  for_each_band_quad(grid, [&](int i, int j) { rad(i, j) = scale * rad(i, j); });

  // The direct Sun, spread over the quad that holds it.
  QuadIndex sun = mpindx(grid, bnd, thetas, phis);
  // A Sun below the last band is placed by that band's lower boundary, which keeps the index
  // inside the grid.
  if (sun.i > grid.ntheta) sun = mpindx(grid, bnd, bnd.thetabnd(grid.ntheta + 1), phis);
  sky.irsun = sun.i;
  sky.issun = sun.j;
  const float omega_sun = sun.i == 1 ? omega_cap : f.dphi(sun.j) * f.dmu(sun.i);
  // Dividing by solid angle and mean cosine means that integrating this quad's share returns
  // eddir.
  const float direct = eddir / (omega_sun * f.mucen(sun.i));
  const bool point = sun_ == SunModel::kPoint;
  if (point) {
    // The point Sun is evaluated in its exact direction: its quad keeps the
    // diffuse sky alone.
    const double mu = std::cos(static_cast<double>(thetas));
    // Dividing by the cosine turns plane irradiance into irradiance normal to the beam; a Sun at
    // or below the horizon gives 0.
    sky.sun_point_radiance = mu > 0.0 ? static_cast<double>(eddir) / mu : 0.0;
  } else if (sun.i == 1) {
    cap += direct;
  } else {
    rad(sun.i, sun.j) += direct;
  }

  QuadArray<float>& skyrad = sky.skyrad;
  for_each_band_quad(grid, [&](int i, int j) { skyrad(i, j) = rad(i, j); });
  // The cap is kept apart from rad until here and is stored once, at (1, 1).
  skyrad(1, 1) = cap;

  if (!started_) {
    // A point Sun is absent from skyrad, so its eddir is added for the totals to be comparable.
    const float echeck = irradiance(skyrad(1, 1), skyrad) + (point ? eddir : 0.0F);
    const std::string block =
        "\n  Check on the sky radiance initialization (zenith Sun):\n"
        "      total Ed from integrating the sky radiance =" +
        fmt_pe(echeck, 11, 4) +
        "\n      total Ed from the sky irradiance model     =" + fmt_pe(eddif + eddir, 11, 4) +
        "\n";
    if (out.printout != nullptr) *out.printout << block;
    if (out.console != nullptr) *out.console << block;
    started_ = true;
  }
}

float detector_factor(const RunState& s, std::string& unitstext) {
  const DetectorType* type = detector_type(s.crdetect.isensor);
  if (type == nullptr) {
    unitstext = "unknown        ";
    return 1.0F;
  }
  unitstext = type->units;
  // A multiple of 0 marks a detector whose factor is 1; a multiple of 0.5 gives pi.
  return type->twopi_multiple == 0.0F ? 1.0F : Constants::twopi * type->twopi_multiple;
}

float SkyRadiance::transwt(const RunState& s, Cqasky& sky, const SkyOutputs& out,
                           std::string& unitstext) {
  qasky(s, sky, out);
  const QuadArray<double>& w = s.results.crweight.wsum;
  const QuadArray<float>& l = sky.skyrad;
  double sum = 0.0;
  for_each_quad(s.cigrid, [&](int i, int j) { sum += w(i, j) * l(i, j); });
  // A record without a point Sun tally adds nothing.
  if (sun_ == SunModel::kPoint && sky.record < s.results.sun_point.size()) {
    sum += s.results.sun_point[sky.record] * sky.sun_point_radiance;
  }
  const float factor = detector_factor(s, unitstext);
  if (detector_type(s.crdetect.isensor) == nullptr && out.console != nullptr) {
    *out.console << " isensor =" << fmt_d(s.crdetect.isensor, 3) << " is invalid\n";
  }
  // n^2: radiance in water is n^2 times the radiance of the same rays in air.
  const float n = s.crnreal.nwater;
  return static_cast<float>(static_cast<double>(n * n * factor) * sum);
}

double SkyRadiance::standard_error(const RunState& s, const Cqasky& sky) const {
  if (sun_ == SunModel::kPoint) {
    // The zeros keep the other records' point Sun tallies out of this record's error.
    std::vector<double> point(sky.record + 1, 0.0);
    point[sky.record] = sky.sun_point_radiance;
    return s.results.spread.standard_error(sky.skyrad, estimate_scale(s), point);
  }
  return s.results.spread.standard_error(sky.skyrad, estimate_scale(s));
}

double estimate_scale(const RunState& s) {
  std::string units;
  const double n = s.crnreal.nwater;
  return n * n * detector_factor(s, units);
}

}  // namespace korva
