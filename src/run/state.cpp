/*
 * Supplies the state's built-in values, its derived quantities and the totals of its sky tallies.
 */
#include "run/state.hpp"

#include <cmath>

#include "run/skygrid.hpp"

namespace korva {

void store_builtins(RunState& s) {
  s.cfiles.itrack = 1;
  s.cfiles.ntrack = 20;
  s.crnreal.nwater = 1.34F;
}

void derive_optics(RunState& s) {
  const float half = s.crdetect.FOVhalf * Constants::deg2rad;
  s.derived.FOVhalf = half;
  // Solid angle of a cone: a half-angle of 90 degrees gives 2 pi, 180 gives 4 pi.
  s.derived.omegaD = (1.0F - static_cast<float>(std::cos(half))) * Constants::twopi;
  s.derived.c = s.criop.a + s.criop.b;
  // Needs a + b above 0, the condition water_problem tests.
  s.derived.omega0 = s.criop.b / s.derived.c;
}

void derive(RunState& s) {
  derive_sky_grid(s);
  derive_optics(s);
}

GridTotals grid_totals(const RunState& s) {
  GridTotals t;
  for_each_quad(s.cigrid, [&](int i, int j) {
    t.weight += s.results.crweight.wsum(i, j);
    t.count += s.results.ciweight.nsum(i, j);
  });
  return t;
}

}  // namespace korva
