#include "run/state.hpp"

#include <cmath>

namespace korva {

void store_builtins(RunState& s) {
  s.cfiles.itrack = 1;
  s.cfiles.ntrack = 20;
  s.crnreal.nwater = 1.34F;
  const long double pi = std::acos(-1.0L);
  const auto rad2deg = static_cast<float>(180.0L / pi);
  s.crtemp.twopi = static_cast<float>(2.0L * pi);
  s.crtemp.rad2deg = rad2deg;
  s.crtemp.deg2rad = 1.0F / rad2deg;
}

}  // namespace korva
