#include "optics/surface.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "run/skygrid.hpp"

namespace korva {
namespace {

float clamp_unit(float v) {
  return std::clamp(v, -1.0F, 1.0F);
}

// Azimuth of (x, y) in [0, 2 pi), with the vertical guard of the facet frame.
float azimuth(float x, float y, float pi, float twopi) {
  if (std::fabs(x) < 1e-8F) return y >= 0.0F ? pi / 2.0F : 1.5F * pi;
  auto a = static_cast<float>(std::atan(static_cast<double>(y) / x));
  if (x < 0.0F) a += pi;
  if (a < 0.0F) a += twopi;
  return a;
}

}  // namespace

float reflf(float thetai, float thetat, float nwater) {
  constexpr double kPi = 3.14159265358979323846;
  const float s = thetai + thetat;
  const float d = thetai - thetat;
  if (std::fabs(d) > 1e-5F && std::fabs(d - kPi) > 1e-5 && std::fabs(s) > 1e-5F &&
      std::fabs(s - kPi) > 1e-5) {
    const auto sd = static_cast<float>(std::sin(d));
    const auto ss = static_cast<float>(std::sin(s));
    const auto td = static_cast<float>(std::tan(d));
    const auto ts = static_cast<float>(std::tan(s));
    const float rs = sd / ss;
    const float rp = td / ts;
    return 0.5F * (rs * rs + rp * rp);
  }
  const float q = (nwater - 1.0F) / (nwater + 1.0F);
  return q * q;
}

SurfaceOptics SurfaceOptics::from(const RunState& s) {
  SurfaceOptics o;
  o.nwater = s.crnreal.nwater;
  o.su = static_cast<float>(std::sqrt(0.00316 * s.crsurf.windspeed));
  o.sc = static_cast<float>(std::sqrt(0.00192 * s.crsurf.windspeed));
  if (s.crsurf.winddir != 0.0F) {
    const double a = static_cast<double>(s.crsurf.winddir) * std::numbers::pi / 180.0;
    o.turned = true;
    o.cw = std::cos(a);
    o.sw = std::sin(a);
  }
  o.twopi = Constants::twopi;
  o.pi = Constants::twopi * 0.5F;
  o.sizes = &s.cigrid;
  o.bounds = &s.derived.grid;
  const double n = o.nwater;
  o.cos_critical = std::sqrt(1.0 - 1.0 / (n * n));
  for (int k = 1; k <= s.cigrid.ntheta && k <= kMaxBands; ++k) {
    o.cos_band[k] = std::cos(static_cast<double>(s.derived.grid.thetabnd(k + 1)));
  }
  return o;
}

void tally_angles(const SurfaceOptics& o, float thetap, float phip, float w, Tally& tally) {
  QuadIndex q = mpindx(*o.sizes, *o.bounds, o.pi - thetap, phip);
  // Rounding can put a horizon-grazing ray just past a last boundary of 90
  // degrees; it belongs to the horizon band, not outside the grid.
  if (q.i > o.sizes->ntheta)
    q = mpindx(*o.sizes, *o.bounds, (*o.bounds).thetabnd(o.sizes->ntheta + 1), phip);
  tally.add(q.i, q.j, w);
}

Vec3 angles_vector(float theta, float phi) {
  const double st = std::sin(static_cast<double>(theta));
  return {st * std::cos(static_cast<double>(phi)), st * std::sin(static_cast<double>(phi)),
          std::cos(static_cast<double>(theta))};
}

void vector_angles(const SurfaceOptics& o, const Vec3& d, float& theta, float& phi) {
  theta = static_cast<float>(std::acos(std::clamp(d.z, -1.0, 1.0)));
  double a = std::atan2(d.y, d.x);
  if (a < 0.0) a += 2.0 * std::numbers::pi;
  phi = std::min(static_cast<float>(a), o.twopi);
}

double smith_lambda(const SurfaceOptics& o, double hx, double hy, double mu) {
  const double spread2 = 2.0 * o.spread2(hx, hy);
  if (!(spread2 > 0.0)) return 0.0;  // level sea or vertical ray: nothing hides it
  // A ray along the surface is hidden almost surely: nu is kept from 0.
  const double nu = std::max(mu / std::sqrt(spread2), 1e-12);
  // Beyond nu = 6, Lambda < 3e-19: 1 + Lambda is 1 in double precision, and
  // neither stream mode draws a uniform deviate that small, so 0 changes
  // nothing and saves the exponential and erfc on most steep rays.
  if (nu > 6.0) return 0.0;
  return 0.5 * (std::exp(-nu * nu) / (nu * std::sqrt(std::numbers::pi)) - std::erfc(nu));
}

FacetSplit<Polar> surface(const SurfaceOptics& o, float g1, float g2, Polar& d, float& w) {
  FacetSplit<Polar> out;
  const float n = o.nwater;

  // Facet normal, pointing up into the air (z is depth).
  float sx = o.su * g1;
  float sy = o.sc * g2;
  if (o.turned) {
    double x = 0.0;
    double y = 0.0;
    o.slopes(g1, g2, x, y);
    sx = static_cast<float>(x);
    sy = static_cast<float>(y);
  }
  const auto norm = static_cast<float>(
      std::sqrt(static_cast<double>(sx) * sx + static_cast<double>(sy) * sy + 1.0));
  const float nx = sx / norm;
  const float ny = sy / norm;
  const float nz = -1.0F / norm;

  const auto st = static_cast<float>(std::sin(d.theta));
  const auto ux = st * static_cast<float>(std::cos(d.phi));
  const auto uy = st * static_cast<float>(std::sin(d.phi));
  const auto uz = static_cast<float>(std::cos(d.theta));

  const float c = ux * nx + uy * ny + uz * nz;  // cosine of incidence, > 0 from below
  out.cos_incidence = c;
  out.cos_h = -nz;
  const float dd = (n * c) * (n * c) - n * n + 1.0F;
  const float b = dd < 0.0F ? 0.0F : n * c - static_cast<float>(std::sqrt(dd));

  const float rx = ux - 2.0F * c * nx;
  const float ry = uy - 2.0F * c * ny;
  const float rz = uz - 2.0F * c * nz;

  float tx = n * ux - b * nx;
  float ty = n * uy - b * ny;
  float tz = n * uz - b * nz;
  const auto tlen = static_cast<float>(std::sqrt(
      static_cast<double>(tx) * tx + static_cast<double>(ty) * ty + static_cast<double>(tz) * tz));
  tx /= tlen;
  ty /= tlen;
  tz /= tlen;

  const auto thetai = static_cast<float>(std::acos(clamp_unit(std::fabs(c))));
  const auto thetac = static_cast<float>(std::asin(clamp_unit(1.0F / n)));
  float R = 1.0F;
  out.tir = thetai > thetac;
  if (!out.tir) {
    const float sin_t = std::min(n * static_cast<float>(std::sin(thetai)), 1.0F);
    const auto thetat = static_cast<float>(std::asin(clamp_unit(sin_t)));
    R = reflf(thetai, thetat, n);
  }
  out.reflectance = R;

  const auto new_theta = static_cast<float>(std::acos(clamp_unit(rz)));
  out.transmitted.theta = static_cast<float>(std::acos(clamp_unit(tz)));
  const float new_phi = azimuth(rx, ry, o.pi, o.twopi);
  out.transmitted.phi = azimuth(tx, ty, o.pi, o.twopi);
  out.transmitted_weight = (1.0F - R) * w;

  d.theta = new_theta;
  d.phi = new_phi;
  w = R * w;
  return out;
}

QuadIndex sky_quad(const SurfaceOptics& o, double tx, double ty, double tz) {
  const Cigrid& g = *o.sizes;
  const double up = -tz;  // cosine of the sky zenith angle
  int i = g.ntheta;       // past the last boundary by rounding: the horizon band
  for (int k = 1; k <= g.ntheta; ++k) {
    if (up >= o.cos_band[k]) {
      i = k;
      break;
    }
  }
  int j = 1;
  if (i > 1) {
    double a = std::atan2(ty, tx);
    if (a < 0.0) a += 2.0 * std::numbers::pi;
    const auto phi = static_cast<float>(a);
    for (int k = 1; k <= g.nphi; ++k) {
      if (phi <= o.bounds->phibnd(k)) {
        j = k;
        break;
      }
    }
  }
  return {i, j};
}

}  // namespace korva
