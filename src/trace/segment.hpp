// The geometry of a free path's segment: where it ends up in the scene of
// open water (x > 0), the reef wall (the plane x = 0 below the reef top) and
// the reef top (z = ztop over x < 0).
#pragma once

#include <cmath>
#include <ostream>

#include "numerics/fixed_format.hpp"
#include "trace/trace_config.hpp"

namespace korva {

// Where a segment from (x, y, z) to (x2, y2, z2) ends up: on in the water, at
// the sea surface, too deep, on the reef top or wall (the wall's crossing point
// in yw, zw), or on an anomalous trajectory.
enum class Segment { kContinue, kSurface, kTooDeep, kTop, kWall, kAnomalous };
inline Segment classify_segment(const TraceConfig& cfg, double x, double y, double z, double x2,
                                double y2, double z2, double& yw, double& zw) {
  constexpr double kTol = 1e-6;  // geometric tolerance [m]
  const double ztop = cfg.ztop;
  if (x >= 0.0 && x2 > 0.0) {  // open water
    if (z2 >= cfg.z2deep) return Segment::kTooDeep;
    return z2 <= 0.0 ? Segment::kSurface : Segment::kContinue;
  }
  if (x <= 0.0 && x2 < 0.0) {  // over the reef top
    if (std::fabs(z - z2) < kTol || std::fabs(z - ztop) < kTol) return Segment::kContinue;
    if (z2 < ztop) return z2 <= 0.0 ? Segment::kSurface : Segment::kContinue;
    return Segment::kTop;
  }
  if (x > 0.0 && x2 <= 0.0) {  // crosses the wall plane from open water
    const double f = x / (x - x2);
    yw = y + (y2 - y) * f;
    zw = z + (z2 - z) * f;
    if (zw >= cfg.z2deep) return Segment::kTooDeep;
    if (zw > ztop) return Segment::kWall;
    if (z2 > 0.0 && z2 < ztop) return Segment::kContinue;  // over the top of the wall
    if (z2 <= 0.0) return Segment::kSurface;
    return Segment::kTop;
  }
  if (x < 0.0 && x2 >= 0.0) {  // from over the reef top toward open water
    if (std::fabs(z - z2) < kTol || std::fabs(z - ztop) < kTol) return Segment::kContinue;
    if (z >= z2) return z2 <= 0.0 ? Segment::kSurface : Segment::kContinue;
    const double f = (z - ztop) / (z - z2);
    return x + (x2 - x) * f < 0.0 ? Segment::kTop : Segment::kContinue;
  }
  // Both ends in the wall plane (or positions that are not numbers).
  if (std::fabs(x) < kTol && z2 > ztop) return Segment::kContinue;
  return Segment::kAnomalous;
}

// One " anom ray:" diagnostics line: both ends of the segment.
inline void write_anomaly_line(std::ostream& out, double x, double y, double z, double x2,
                               double y2, double z2) {
  out << " anom ray: (x1,y1,z1), (x2,y2,z2) = (" << fmt_f(x, 10, 4) << ", " << fmt_f(y, 10, 4)
      << ", " << fmt_f(z, 10, 4) << "), (" << fmt_f(x2, 10, 4) << ", " << fmt_f(y2, 10, 4) << ", "
      << fmt_f(z2, 10, 4) << ")\n";
}

}  // namespace korva
