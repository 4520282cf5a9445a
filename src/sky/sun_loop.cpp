#include "sky/sun_loop.hpp"

#include <cmath>
#include <limits>
#include <sstream>

#include "numerics/freeform.hpp"
#include "platform/errors.hpp"

namespace korva {

std::vector<SunGeometry> sun_geometries() {
  std::vector<SunGeometry> out;
  out.reserve(201);
  for (int k = 0; k <= 8; ++k) {
    const auto thetasun = static_cast<float>(10 * k);
    // The zenith Sun has the single azimuth 0; others run 0..360 by 15, the
    // azimuth growing as a real by its step on every pass.
    const int step = k == 0 ? 1 : 15;
    const int maximum = k == 0 ? 0 : 360;
    const int passes = (maximum + step) / step;
    float phisun = 0.0F;
    for (int pass = 0; pass < passes; ++pass) {
      out.push_back({thetasun, phisun});
      phisun += static_cast<float>(step);
    }
  }
  return out;
}

bool is_table_geometry(const SunGeometry& sun) {
  for (const SunGeometry& g : sun_geometries()) {
    if (g == sun) return true;
  }
  return false;
}

SunGeometry parse_sun_geometry(const std::string& text) {
  // The "/" ends the group after the text, so that a third value, which
  // would otherwise be dropped, can be seen.
  std::istringstream in(text + " /\n");
  FreeFormReader reader(in, "--target-sun");
  SunGeometry sun{-1.0F, -1.0F};
  float more = std::numeric_limits<float>::quiet_NaN();
  {
    FreeFormReader::Group g(reader);
    g.get("the Sun's zenith angle", sun.thetasun);
    g.get("the Sun's azimuth", sun.phisun);
    g.get("nothing more", more);
  }
  if (!std::isnan(more)) {
    throw InputError("--target-sun " + text + ": give two values, the zenith and the azimuth");
  }
  if (!is_table_geometry(sun)) {
    throw InputError("--target-sun " + text +
                     ": not a Sun geometry of the estimate table (zenith 0 with azimuth 0, or "
                     "zenith 10 to 80 by 10 with azimuth 0 to 360 by 15)");
  }
  return sun;
}

std::vector<SunRecord> sun_loop(RunState& s, const SunEstimator& transwt) {
  std::vector<SunRecord> table;
  table.reserve(201);
  s.sun_record = 0;
  for (const SunGeometry& sun : sun_geometries()) {
    s.cqasky.thetasun = sun.thetasun;
    s.cqasky.phisun = sun.phisun;
    const float estimate = transwt(s);
    table.push_back({sun.thetasun, sun.phisun, estimate,
                     s.ciweight.nsum(s.cqasky.irsun, s.cqasky.issun), s.cqasky.edair});
    ++s.sun_record;
  }
  return table;
}

}  // namespace korva
