/*
 * Tests run parameters and returns a message holding the rejected values, or nothing when they
 * pass.
 */
#include "run/limits.hpp"

#include "numerics/fixed_format.hpp"

namespace korva {

std::optional<std::string> wavelength_problem(float wavenm) {
  // A NaN fails both comparisons and so gets the message.
  if (wavenm >= kWavenmMin && wavenm <= kWavenmMax) return std::nullopt;
  return "wavenm = " + free_real(wavenm) + " nm is outside the clear-sky table; choose " +
         free_real(kWavenmMin) + " to " + free_real(kWavenmMax) + " nm";
}

std::optional<std::string> water_problem(float a, float b) {
  const std::string values = " (a = " + free_real(a) + ", b = " + free_real(b) + " 1/m)";
  // Negated so that a NaN is refused too; past this test only a = b = 0 can fail the next.
  if (!(a >= 0.0F && b >= 0.0F)) return "a and b must be nonnegative" + values;
  if (!(a + b > 0.0F)) {
    return "a and b cannot both be 0: water that neither absorbs nor scatters gives rays no "
           "free path" +
           values;
  }
  return std::nullopt;
}

}  // namespace korva
