// The ray-track file: a header, then per tracked ray a ray line and one
// fixed-column line per path segment or event.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "run/state.hpp"

namespace korva {

// Writes the five header lines from the run parameters (angles in degrees;
// c and omega0 from a and b, as the derivation will set them).
void write_track_header(std::ostream& out, const RunState& s);

// One track line: "%10d", eight "%15.5E" reals, theta and phi "%10.3f" in
// degrees, two blanks and the kind text. Every number is a 32-bit real.
void write_track_line(std::ostream& out, std::int32_t counter, float x1, float y1, float z1,
                      float x2, float y2, float z2, float r, float weight, float theta_deg,
                      float phi_deg, std::string_view kind);

// "Ray =" and the ray index in 10 columns.
void write_ray_line(std::ostream& out, std::int64_t iray);

// The line that ends a ray's track: counter -1, zeros, "end of photon".
void write_ray_end_line(std::ostream& out);

}  // namespace korva
