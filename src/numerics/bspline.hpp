// One-dimensional B-spline interpolation after de Boor: automatic knots, a
// banded collocation system solved without pivoting, and evaluation by de
// Boor's algorithm. Invalid input is reported through the run's ErrorHandler
// with its documented texts. Spans hold the 1-based arrays from their first
// element; the caller owns every array.
#pragma once

#include <cstdint>
#include <span>

#include "numerics/xerror.hpp"

namespace korva {

// Knots t(1..n+k) for interpolation at x(1..n) with order k.
void bknot(std::span<const float> x, int n, int k, std::span<float> t);

// Coefficients c(1..n) of the order-k spline on knots t that interpolates
// (x, y). q is band storage of n * (2k - 1) reals, work 2k reals.
void bintk(std::span<const float> x, std::span<const float> y, std::span<const float> t, int n,
           int k, std::span<float> c, std::span<float> q, std::span<float> work, ErrorHandler& err);

// Values at x of the jhigh B-splines of order jhigh nonzero on
// [t(ileft), t(ileft+1)]; index 1 starts the recursion, index 2 continues it
// from the order `iwork` reached.
void bspvn(std::span<const float> t, int jhigh, int k, int index, float x, int ileft,
           std::span<float> vnikx, std::span<float> work, int& iwork, ErrorHandler& err);

// Banded LU factorization without pivoting, in place; iflag 1 on success, 2 on
// a zero pivot. w is nroww x nrow, column by column, the diagonal in row
// nbandu + 1.
void bnfac(std::span<float> w, int nroww, int nrow, int nbandl, int nbandu, int& iflag);
// Solves with the factors of bnfac, overwriting b.
void bnslv(std::span<const float> w, int nroww, int nrow, int nbandl, int nbandu,
           std::span<float> b);

// Largest ileft with xt(ileft) <= x, searched from the hint ilo (updated).
// mflag -1 below xt(1), 1 at or above xt(lxt), else 0.
void intrv(std::span<const float> xt, int lxt, float x, int& ilo, int& ileft, int& mflag);

// The ideriv-th derivative at x of the spline (t, a, n, k); work 3k reals.
float bvalu(std::span<const float> t, std::span<const float> a, int n, int k, int ideriv, float x,
            int& inbv, std::span<float> work, ErrorHandler& err);

// Interpolating fit of order k (reduced to n when k >= n): knots t(1..n+k),
// coefficients c(1..n); the evaluation hint is set to 1.
void fit1d(int n, int& k, std::span<const float> x, std::span<const float> y, std::span<float> t,
           std::span<float> c, int& hint, ErrorHandler& err);

// The fitted spline at x.
float eval1d(std::span<const float> t, std::span<const float> c, int n, int k, float x, int& hint,
             ErrorHandler& err);

}  // namespace korva
