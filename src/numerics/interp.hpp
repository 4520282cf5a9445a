// Cubic splines, polynomial extrapolation and Romberg quadrature, in single
// precision, for the tabulated phase functions. Arrays are 0-based spans here;
// "point i" in the comments counts from 1.
#pragma once

#include <functional>
#include <ostream>
#include <span>

namespace korva {

// The integrand of trapzd and qromb. It receives the abscissa by reference
// and may move it (a phase function clamps cos(psi) into [-1, 1]); the next
// abscissa is formed from the value left there.
using Integrand = std::function<float(float&)>;

// Trapezoid refinement: level 1 sets s from the two ends (f(a) first); level
// L >= 2 adds the 2^(L-2) midpoints of the previous level's panels.
void trapzd(const Integrand& f, float a, float b, float& s, int level);

// Romberg integral of f over [a, b]: trapezoid levels 1..20, extrapolated to
// zero step through the last five levels until the change is within 1e-5 of
// the value. Without convergence the last value is used and a two-line
// warning goes to `warn` (when given).
float qromb(const Integrand& f, float a, float b, std::ostream* warn = nullptr);

// Neville interpolation through up to 10 points, evaluated at x; dy is the
// last correction. Two equal abscissae stop the run ("failure in polint").
void polint(std::span<const float> xa, std::span<const float> ya, float x, float& y, float& dy);

// Second derivatives of the cubic spline through (xa, ya), xa strictly
// increasing. An end slope above 0.99e30 selects the natural end.
void spline(std::span<const float> xa, std::span<const float> ya, float d1, float dn,
            std::span<float> y2);

// The spline at x (extrapolating from the end intervals outside the table).
// Two equal abscissae around x: "bad xa input in splint" goes to `warn` and
// the value at the left knot is returned.
float splint(std::span<const float> xa, std::span<const float> ya, std::span<const float> y2,
             float x, std::ostream* warn = nullptr);

}  // namespace korva
