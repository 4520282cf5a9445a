/*
 * Fits a curve through data points and evaluates it later. fit1d has bknot place the knots and
 * bintk find the coefficients: bintk fills a band matrix row by row with bspvn, factors it with
 * bnfac and solves with bnslv. eval1d hands knots and coefficients to bvalu, which locates the
 * knot interval with intrv. Results live only in the caller's arrays, so a fit must come before
 * evaluation, with the same n and the k that fit1d leaves behind.
 */
#include "numerics/bspline.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace korva {
namespace {

// 1-based element access.
template <class S>
auto& at(S s, int i) {
  return s[static_cast<std::size_t>(i - 1)];
}

void report(ErrorHandler& err, std::string_view text, std::int32_t nerr = 2) {
  err.xerror(text, static_cast<int>(text.size()), nerr, 1);
}

}  // namespace

void bknot(std::span<const float> x, int n, int k, std::span<float> t) {
  if (n < 1) return;
  // A single point has no last gap to push the right end by.
  const float rnot = n >= 2 ? at(x, n) + 0.1F * (at(x, n) - at(x, n - 1)) : at(x, n);
  for (int j = 1; j <= k; ++j) {
    at(t, j) = at(x, 1);
    at(t, n + j) = rnot;
  }
  if (n == k) return;
  if (k % 2 == 0) {
    const int i = k / 2;
    for (int j = 1; j <= n - k; ++j) at(t, k + j) = at(x, i + j);
  } else {
    const int m = (k + 1) / 2;
    for (int j = 1; j <= n - k; ++j) at(t, k + j) = (at(x, m + j - 1) + at(x, m + j)) * 0.5F;
  }
}

// Row i of the system holds the basis functions' values at x(i). c is scratch for each row before
// it takes the right-hand side, so it must not share storage with y. After a report c holds no
// usable coefficients.
void bintk(std::span<const float> x, std::span<const float> y, std::span<const float> t, int n,
           int k, std::span<float> c, std::span<float> q, std::span<float> work,
           ErrorHandler& err) {
  if (k < 1) return report(err, " BINTK,  K DOES NOT SATISFY K.GE.1");
  if (n < k) return report(err, " BINTK,  N DOES NOT SATISFY N.GE.K");
  for (int i = 1; i < n; ++i) {
    if (at(x, i) >= at(x, i + 1)) {
      return report(err, " BINTK,  X(I) DOES NOT SATISFY X(I).LT.X(I+1) FOR SOME I");
    }
  }
  constexpr std::string_view kSupport =
      "BINTK,  SOME ABSCISSA WAS NOT IN THE SUPPORT OF THE CORRESPONDING BASIS FUNCTION AND THE "
      "SYSTEM IS SINGULAR.";
  const int km1 = k - 1;
  // Stride in q along a matrix row: one column on (2k - 1) and one band row up (-1).
  const int kpkm2 = 2 * km1;
  const int nroww = k + km1;
  std::fill(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n) * nroww, 0.0F);
  int left = k;
  for (int i = 1; i <= n; ++i) {
    const float xi = at(x, i);
    // Basis function i lives on t(i) to t(i+k), so left must stay below i + k, and it may not pass
    // n. A point that hits this limit is accepted only if it equals t(left+1).
    const int ilp1mx = std::min(i + k, n + 1);
    left = std::max(left, i);
    if (xi < at(t, left)) return report(err, kSupport);
    while (xi >= at(t, left + 1)) {
      ++left;
      if (left < ilp1mx) continue;
      --left;
      if (xi > at(t, left + 1)) return report(err, kSupport);
      break;
    }
    int iwork = 0;
    bspvn(t, k, k, 1, xi, left, c, work, iwork, err);
    // Row i, columns left-k+1..left of the band matrix (diagonal in row k).
    int jj = i - left + 1 + (left - k) * nroww;
    // With k = 4, i = 5 and left = 5, jj starts at 8 and visits 14, 20, 26 and 32: band rows 7, 6,
    // 5, 4 of columns 2 to 5, ending on the diagonal.
    for (int j = 1; j <= k; ++j) {
      jj += kpkm2;
      at(q, jj) = at(c, j);
    }
  }
  int iflag = 1;
  bnfac(q, nroww, n, km1, km1, iflag);
  if (iflag == 2) {
    return report(err,
                  "BINTK,  THE SYSTEM OF SOLVER DETECTS A SINGULAR SYSTEM ALTHOUGH THE "
                  "THEORETICAL CONDITIONS FOR A SOLUTION WERE SATISFIED.",
                  8);
  }
  for (int i = 1; i <= n; ++i) at(c, i) = at(y, i);
  bnslv(q, nroww, n, km1, km1, c);
}

// Raises the order by one per round, in place. For index 2, vnikx, work and iwork must be as the
// previous call left them, with x and ileft unchanged. The interval must not be empty, since its
// length is part of every divisor.
void bspvn(std::span<const float> t, int jhigh, int k, int index, float x, int ileft,
           std::span<float> vnikx, std::span<float> work, int& iwork, ErrorHandler& err) {
  if (k < 1) return report(err, " BSPVN,  K DOES NOT SATISFY K.GE.1");
  if (jhigh > k || jhigh < 1) return report(err, " BSPVN,  JHIGH DOES NOT SATISFY 1.LE.JHIGH.LE.K");
  if (index < 1 || index > 2) return report(err, " BSPVN,  INDEX IS NOT 1 OR 2");
  if (x < at(t, ileft) || x > at(t, ileft + 1)) {
    return report(err, " BSPVN,  X DOES NOT SATISFY T(ILEFT).LE.X.LE.T(ILEFT+1)");
  }
  if (index == 1) {
    iwork = 1;
    at(vnikx, 1) = 1.0F;
  }
  while (iwork < jhigh) {
    at(work, iwork) = at(t, ileft + iwork) - x;          // right differences
    at(work, k + iwork) = x - at(t, ileft - iwork + 1);  // left differences
    float vmprev = 0.0F;
    const int jp1 = iwork + 1;
    // From order 1 to 2 on the interval 0 to 1 at x = 0.25, the differences are 0.75 and 0.25, and
    // the single value 1 splits into 0.75 and 0.25.
    for (int l = 1; l <= iwork; ++l) {
      const int jp1ml = jp1 - l;
      const float vm = at(vnikx, l) / (at(work, l) + at(work, k + jp1ml));
      at(vnikx, l) = vm * at(work, l) + vmprev;
      vmprev = vm * at(work, k + jp1ml);
    }
    at(vnikx, jp1) = vmprev;
    iwork = jp1;
  }
}

// The multipliers of L replace the entries below the diagonal and U the rest; L's unit diagonal is
// not stored. A zero pivot can leave w partly factored.
void bnfac(std::span<float> w, int nroww, int nrow, int nbandl, int nbandu, int& iflag) {
  auto W = [&](int i, int j) -> float& {
    return w[static_cast<std::size_t>((j - 1) * nroww + (i - 1))];
  };
  iflag = 1;
  const int middle = nbandu + 1;
  const int nrowm1 = nrow - 1;
  if (nrowm1 < 0) {
    iflag = 2;
    return;
  }
  // Without pivoting; a band with no lower (or no upper) diagonals makes the
  // inner loops empty, leaving the pivot checks.
  for (int i = 1; i <= nrowm1; ++i) {
    const float pivot = W(middle, i);
    if (pivot == 0.0F) {
      iflag = 2;
      return;
    }
    const int jmax = std::min(nbandl, nrow - i);
    for (int j = 1; j <= jmax; ++j) W(middle + j, i) = W(middle + j, i) / pivot;
    const int kmax = std::min(nbandu, nrow - i);
    for (int kk = 1; kk <= kmax; ++kk) {
      const int ipk = i + kk;
      const int midmk = middle - kk;
      const float factor = W(midmk, ipk);
      for (int j = 1; j <= jmax; ++j) {
        W(midmk + j, ipk) = W(midmk + j, ipk) - W(middle + j, i) * factor;
      }
    }
  }
  // The loop stops before the last pivot, yet bnslv divides by it too.
  if (W(middle, nrow) == 0.0F) iflag = 2;
}

void bnslv(std::span<const float> w, int nroww, int nrow, int nbandl, int nbandu,
           std::span<float> b) {
  auto W = [&](int i, int j) { return w[static_cast<std::size_t>((j - 1) * nroww + (i - 1))]; };
  const int middle = nbandu + 1;
  if (nrow != 1) {
    const int nrowm1 = nrow - 1;
    if (nbandl != 0) {  // forward pass
      for (int i = 1; i <= nrowm1; ++i) {
        const int jmax = std::min(nbandl, nrow - i);
        for (int j = 1; j <= jmax; ++j) at(b, i + j) = at(b, i + j) - at(b, i) * W(middle + j, i);
      }
    }
    if (nbandu <= 0) {  // lower triangular
      for (int i = 1; i <= nrow; ++i) at(b, i) = at(b, i) / W(1, i);
      return;
    }
    for (int i = nrow; i > 1; --i) {  // backward pass
      at(b, i) = at(b, i) / W(middle, i);
      const int jmax = std::min(nbandu, i - 1);
      for (int j = 1; j <= jmax; ++j) at(b, i - j) = at(b, i - j) - at(b, i) * W(middle - j, i);
    }
  }
  at(b, 1) = at(b, 1) / W(middle, 1);
}

// The hint affects only the cost, not the answer; xt must be nondecreasing.
void intrv(std::span<const float> xt, int lxt, float x, int& ilo, int& ileft, int& mflag) {
  auto X = [&](int i) { return at(xt, i); };
  ilo = std::max(ilo, 1);
  int ihi = ilo + 1;
  auto below = [&] {
    mflag = -1;
    ileft = 1;
  };
  auto above = [&] {
    mflag = 1;
    ileft = lxt;
  };
  if (ihi >= lxt) {
    if (x >= X(lxt)) return above();
    if (lxt <= 1) return below();
    ilo = lxt - 1;
    ihi = lxt;
  }
  // With xt(i) = i, lxt = 20, hint 1 and x = 6.5, the bracket goes 1-2, 2-3, 3-5, 5-9; bisection
  // then tries 7 and 6 and ends with ileft = 6.
  if (x >= X(ihi)) {
    // Widen upward by doubling steps.
    int istep = 1;
    for (;;) {
      ilo = ihi;
      ihi = ilo + istep;
      if (ihi >= lxt) {
        if (x >= X(lxt)) return above();
        ihi = lxt;
        break;
      }
      if (x < X(ihi)) break;
      istep *= 2;
    }
  } else if (x >= X(ilo)) {
    mflag = 0;
    ileft = ilo;
    return;
  } else {
    // Widen downward by doubling steps.
    int istep = 1;
    for (;;) {
      ihi = ilo;
      ilo = ihi - istep;
      if (ilo <= 1) {
        ilo = 1;
        if (x < X(1)) return below();
        break;
      }
      if (x >= X(ilo)) break;
      istep *= 2;
    }
  }
  // Now xt(ilo) <= x < xt(ihi): bisect.
  for (;;) {
    const int middle = (ilo + ihi) / 2;
    if (middle == ilo) break;
    if (x < X(middle)) {
      ihi = middle;
    } else {
      ilo = middle;
    }
  }
  mflag = 0;
  ileft = ilo;
}

// Works on a copy of the k coefficients that matter at x: differencing them gives the derivative,
// then repeated blending reduces them to one value. Each error path returns 0.
float bvalu(std::span<const float> t, std::span<const float> a, int n, int k, int ideriv, float x,
            int& inbv, std::span<float> work, ErrorHandler& err) {
  if (k < 1) {
    report(err, " BVALU,  K DOES NOT SATISFY K.GE.1");
    return 0.0F;
  }
  if (n < k) {
    report(err, " BVALU,  N DOES NOT SATISFY N.GE.K");
    return 0.0F;
  }
  if (ideriv < 0 || ideriv >= k) {
    report(err, " BVALU,  IDERIV DOES NOT SATISFY 0.LE.IDERIV.LT.K");
    return 0.0F;
  }
  const int kmider = k - ideriv;
  const int km1 = k - 1;
  int i = 0;
  int mflag = 0;
  intrv(t, n + 1, x, inbv, i, mflag);
  if (x < at(t, k)) {
    report(err, " BVALU,  X IS N0T GREATER THAN OR EQUAL TO T(K)");
    return 0.0F;
  }
  if (mflag != 0) {
    if (x > at(t, i)) {
      report(err, " BVALU,  X IS NOT LESS THAN OR EQUAL TO T(N+1)");
      return 0.0F;
    }
    // x is the right end: take the limit from the left, past repeated knots.
    do {
      // Stopping at k keeps imk from going negative, so the first coefficient read is a(1) or
      // later.
      if (i == k) {
        report(err, " BVALU,  A LEFT LIMITING VALUE CANN0T BE OBTAINED AT T(K)");
        return 0.0F;
      }
      --i;
    } while (x == at(t, i));
  }
  const int imk = i - k;
  for (int j = 1; j <= k; ++j) at(work, j) = at(a, imk + j);
  // Each pass lowers the order by one. With k = 2 and ideriv = 1 the result is the coefficient
  // difference over t(i+1) - t(i), the slope.
  for (int j = 1; j <= ideriv; ++j) {
    const int kmj = k - j;
    const auto fkmj = static_cast<float>(kmj);
    for (int jj = 1; jj <= kmj; ++jj) {
      const int ihi = i + jj;
      at(work, jj) = (at(work, jj + 1) - at(work, jj)) / (at(t, ihi) - at(t, ihi - kmj)) * fkmj;
    }
  }
  if (ideriv != km1) {
    const int kpk = k + k;
    for (int j = 1; j <= kmider; ++j) {
      at(work, k + j) = at(t, i + j) - x;
      at(work, kpk + j) = x - at(t, i + 1 - j);
    }
    // Each pass blends neighbours, weighted by the distances of x from the knots. With k = 2,
    // coefficients 2 and 6 and x a quarter into a unit interval, the value is 2 * 0.75 + 6 * 0.25
    // = 3. Ascending jj reads work(jj+1) before it is overwritten.
    for (int j = ideriv + 1; j <= km1; ++j) {
      const int kmj = k - j;
      int ilo = kmj;
      for (int jj = 1; jj <= kmj; ++jj) {
        at(work, jj) = (at(work, jj + 1) * at(work, kpk + ilo) + at(work, jj) * at(work, k + jj)) /
                       (at(work, kpk + ilo) + at(work, k + jj));
        --ilo;
      }
    }
  }
  return at(work, 1);
}

// n points determine at most order n, hence the reduction; t needs room for n plus the reduced k.
void fit1d(int n, int& k, std::span<const float> x, std::span<const float> y, std::span<float> t,
           std::span<float> c, int& hint, ErrorHandler& err) {
  if (k >= n) k = n;
  bknot(x, n, k, t);
  // Band storage for the duration of the fit; bintk rejects k < 1 and n < k.
  const std::size_t rows = k >= 1 ? static_cast<std::size_t>(2 * k - 1) : 0;
  std::vector<float> q(static_cast<std::size_t>(std::max(n, 0)) * rows);
  std::vector<float> work(static_cast<std::size_t>(std::max(2 * k, 0)));
  bintk(x, y, t, n, k, c, q, work, err);
  hint = 1;
}

// Passing the same hint through successive calls makes nearby x cheap to find. The hint is
// written, so concurrent evaluations of one spline need a hint each.
float eval1d(std::span<const float> t, std::span<const float> c, int n, int k, float x, int& hint,
             ErrorHandler& err) {
  constexpr int kMaxOrder = 20;  // evaluation needs 3k reals; low orders use the stack
  if (k > kMaxOrder) {
    std::vector<float> work(static_cast<std::size_t>(3 * k));
    return bvalu(t, c, n, k, 0, x, hint, work, err);
  }
  std::array<float, 3 * kMaxOrder> work{};
  return bvalu(t, c, n, k, 0, x, hint, work, err);
}

}  // namespace korva
