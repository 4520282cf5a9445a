/*
 * Integrates by repeated trapezoid refinement with extrapolation to zero step, and interpolates
 * tables by cubic spline. qromb drives trapzd level by level and hands the latest estimates to
 * polint. spline must run first on a table; splint then needs its result together with the same xa
 * and ya. No state is kept here between calls, so trapzd relies on the caller passing back the s
 * of the previous level.
 */
#include "numerics/interp.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "numerics/fixed_format.hpp"
#include "platform/errors.hpp"

namespace korva {

void trapzd(const Integrand& f, float a, float b, float& s, int level) {
  float x = a;
  if (level == 1) {
    const float fa = f(x);
    x = b;
    s = 0.5F * (b - a) * (fa + f(x));
    return;
  }
  // Level 2 adds 1 point, level 5 adds 8. For f = x * x on [0, 1], level 1 gives 0.5; level 2
  // samples 0.25 at x = 0.5 and gives 0.5 * (0.5 + 0.25) = 0.375.
  const int m = 1 << (level - 2);
  const float del = (b - a) / static_cast<float>(m);
  x = a + 0.5F * del;
  float sum = 0.0F;
  for (int j = 0; j < m; ++j, x += del) sum += f(x);
  s = 0.5F * (s + (b - a) * sum / static_cast<float>(m));
}

float qromb(const Integrand& f, float a, float b, std::ostream* warn) {
  constexpr int kLevels = 20;
  constexpr int kPoints = 5;
  constexpr float kEps = 1e-5F;
  std::array<float, kLevels + 1> s{};
  std::array<float, kLevels + 1> h{};
  h[0] = 1.0F;
  float ss = 0.0F;
  float dss = 0.0F;
  for (int j = 0; j < kLevels; ++j) {
    trapzd(f, a, b, s[static_cast<std::size_t>(j)], j + 1);
    // Five estimates exist only from level 5 on, so the earliest return comes after 2 + 1 + 2 + 4
    // + 8 = 17 evaluations.
    if (j + 1 >= kPoints) {
      const std::size_t first = static_cast<std::size_t>(j + 1 - kPoints);
      polint(std::span<const float>(h).subspan(first, kPoints),
             std::span<const float>(s).subspan(first, kPoints), 0.0F, ss, dss);
      // The test is <= so that an integral of exactly zero, with dss also zero, converges.
      if (std::fabs(dss) <= kEps * std::fabs(ss)) return ss;
    }
    // trapzd refines in place, so the next slot starts as a copy and the older estimates stay
    // intact for polint.
    s[static_cast<std::size_t>(j + 1)] = s[static_cast<std::size_t>(j)];
    // h holds the square of the relative step: halving the step quarters it, since the trapezoid
    // error runs in even powers of the step.
    h[static_cast<std::size_t>(j + 1)] = 0.25F * h[static_cast<std::size_t>(j)];
  }
  if (warn != nullptr) {
    *warn << "  too many steps in qromb, take value\n"
          << " a,b,dss,ss = " << free_real(a) << ' ' << free_real(b) << ' ' << free_real(dss) << ' '
          << free_real(ss) << '\n';
  }
  return ss;
}

void polint(std::span<const float> xa, std::span<const float> ya, float x, float& y, float& dy) {
  const int n = static_cast<int>(xa.size());
  std::array<float, 10> c{};
  std::array<float, 10> d{};
  int ns = 0;
  float dif = std::fabs(x - xa[0]);
  for (int i = 0; i < n; ++i) {
    const float dift = std::fabs(x - xa[static_cast<std::size_t>(i)]);
    if (dift < dif) {
      ns = i;
      dif = dift;
    }
    c[static_cast<std::size_t>(i)] = ya[static_cast<std::size_t>(i)];
    d[static_cast<std::size_t>(i)] = ya[static_cast<std::size_t>(i)];
  }
  // Start from the ordinate of the nearest point; each column m then adds one correction from c or
  // d.
  y = ya[static_cast<std::size_t>(ns)];
  --ns;  // 0-based "j - 1": -1 means the corrections start from the point below
  for (int m = 1; m < n; ++m) {
    for (int i = 0; i < n - m; ++i) {
      const float ho = xa[static_cast<std::size_t>(i)] - x;
      const float hp = xa[static_cast<std::size_t>(i + m)] - x;
      const float w = c[static_cast<std::size_t>(i + 1)] - d[static_cast<std::size_t>(i)];
      const float den = ho - hp;
      if (den == 0.0F) throw Stop("failure in polint");
      const float q = w / den;
      d[static_cast<std::size_t>(i)] = hp * q;
      c[static_cast<std::size_t>(i)] = ho * q;
    }
    // With j the 1-based index (ns + 1): take C(j+1) while 2j < n - m.
    if (2 * (ns + 1) < n - m) {
      dy = c[static_cast<std::size_t>(ns + 1)];
    } else {
      // ns cannot be -1 here: the test above would then read 0 < n - m, which holds throughout the
      // loop.
      dy = d[static_cast<std::size_t>(ns)];
      --ns;
    }
    y += dy;
  }
}

void spline(std::span<const float> xa, std::span<const float> ya, float d1, float dn,
            std::span<float> y2) {
  // Solves the tridiagonal system in one forward and one backward sweep. It needs at least two
  // points, and y2 must have room for n values.
  const std::size_t n = xa.size();
  std::vector<float> u(n, 0.0F);
  if (d1 > 0.99e30F) {
    y2[0] = 0.0F;
    u[0] = 0.0F;
  } else {
    y2[0] = -0.5F;
    u[0] = (3.0F / (xa[1] - xa[0])) * ((ya[1] - ya[0]) / (xa[1] - xa[0]) - d1);
  }
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const float sig = (xa[i] - xa[i - 1]) / (xa[i + 1] - xa[i - 1]);
    const float p = sig * y2[i - 1] + 2.0F;
    // Until the back substitution, y2 holds the elimination factors and u the reduced right-hand
    // sides.
    y2[i] = (sig - 1.0F) / p;
    u[i] = (6.0F *
                ((ya[i + 1] - ya[i]) / (xa[i + 1] - xa[i]) -
                 (ya[i] - ya[i - 1]) / (xa[i] - xa[i - 1])) /
                (xa[i + 1] - xa[i - 1]) -
            sig * u[i - 1]) /
           p;
  }
  float qn = 0.0F;
  float un = 0.0F;
  if (!(dn > 0.99e30F)) {
    qn = 0.5F;
    un =
        (3.0F / (xa[n - 1] - xa[n - 2])) * (dn - (ya[n - 1] - ya[n - 2]) / (xa[n - 1] - xa[n - 2]));
  }
  y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1.0F);
  // Runs from n - 2 down to 0, as each value needs the finished one above it. Natural ends with x
  // = 0, 1, 2 and y = 0, 1, 0 give y2 = 0, -3, 0.
  for (std::size_t k = n - 1; k-- > 0;) y2[k] = y2[k] * y2[k + 1] + u[k];
}

float splint(std::span<const float> xa, std::span<const float> ya, std::span<const float> y2,
             float x, std::ostream* warn) {
  std::size_t lo = 0;
  std::size_t hi = xa.size() - 1;
  // Bisect to neighbouring knots; this relies on ascending xa. An x below the table ends at the
  // first pair, one above it at the last.
  while (hi - lo > 1) {
    const std::size_t mid = (hi + lo) / 2;
    if (xa[mid] > x) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  const float h = xa[hi] - xa[lo];
  if (h == 0.0F) {
    if (warn != nullptr) *warn << " bad xa input in splint\n";
    return ya[lo];
  }
  const float a = (xa[hi] - x) / h;
  const float b = (x - xa[lo]) / h;
  // At a knot one weight is 1 and the other 0, so the cubic terms vanish and the tabulated value
  // comes back.
  return a * ya[lo] + b * ya[hi] +
         ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h) * 0.16666667F;
}

}  // namespace korva
