/*
 * Turns the text given to --measure into a detector type and two viewing angles. parse_measure
 * tries the table's names first, then the form E(THETA,PHI), whose angles are checked against the
 * run parameter table, and otherwise throws InputError. The Measure it returns is then spelled out
 * as settings, compared with the user's own settings and worded for the title. Angles travel as
 * text from the parser to the settings, whichever of the two forms was given.
 */
#include "setup/measures.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "numerics/fixed_format.hpp"
#include "numerics/nearest_name.hpp"
#include "platform/errors.hpp"
#include "setup/parameters.hpp"

namespace korva {
namespace {

// The vertical ones fix phiD at 0 and the scalar one both angles, though the
// response does not depend on them: the detector's frame, and so the rays
// drawn, are then the same whatever the defaults file held.
const std::array<NamedMeasure, 9> kMeasures = {{
    {"Ed", "downwelling plane irradiance", Isensor::kPlane, 180.0F, 0.0F},
    {"Eu", "upwelling plane irradiance", Isensor::kPlane, 0.0F, 0.0F},
    {"Eod", "downwelling scalar irradiance", Isensor::kHemispherical, 180.0F, 0.0F},
    {"Eou", "upwelling scalar irradiance", Isensor::kHemispherical, 0.0F, 0.0F},
    {"Eo", "scalar irradiance", Isensor::kScalar, 180.0F, 0.0F},
    {"Lu", "upwelling radiance", Isensor::kRadiance, 0.0F, 0.0F},
    {"Ld", "downwelling radiance", Isensor::kRadiance, 180.0F, 0.0F},
    {"E_wall", "plane irradiance facing the wall", Isensor::kPlane, 90.0F, 180.0F},
    {"L_wall", "radiance from the wall", Isensor::kRadiance, 90.0F, 180.0F},
}};

// Used for wording messages; parse_measure tests for the leading "E(" and the closing parenthesis
// itself.
constexpr std::string_view kDirected = "E(THETA,PHI)";

std::string known_list() {
  std::string out;
  for (const NamedMeasure& m : kMeasures) out += std::string(m.name) + ", ";
  return out + std::string(kDirected) + " (a plane irradiance facing THETA, PHI in degrees)";
}

// Once a first non-blank exists a last one does too, so the length is at least 1: " 90 " gives 4
// characters, first 1, last 2, length 2.
std::string_view trimmed(std::string_view t) {
  const std::size_t first = t.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return t.substr(first, t.find_last_not_of(" \t") - first + 1);
}

// One angle of E(THETA,PHI): a number alone, within the parameter's range.
std::string angle(std::string_view given, std::string_view text, const char* name) {
  const std::string_view t = trimmed(text);
  float v = 0.0F;
  // from_chars skips no leading blanks, hence the trimming, and stops at the first character it
  // cannot use, so "90deg" is caught by comparing `end` with the end of the text. "nan" and "inf"
  // do parse; the range check below refuses them.
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) {
    throw InputError("--measure " + std::string(given) + ": " + name + " must be a number; write " +
                     std::string(kDirected) + " in degrees, for example E(90,180)");
  }
  // A name absent from the table would pass unchecked, so `name` must be spelled as its row is.
  // E(90,370) fails here, as phiD ends at 360.
  for (const Parameter& p : run_parameters()) {
    if (std::string_view(p.name) != name) continue;
    if (auto why = p.problem(v)) {
      throw InputError("--measure " + std::string(given) + ": " + *why);
    }
  }
  return std::string(t);
}

}  // namespace

std::span<const NamedMeasure> named_measures() {
  return kMeasures;
}

Measure parse_measure(std::string_view text) {
  // The match is exact, case included: "ed" falls through to the error with its suggestion.
  for (const NamedMeasure& m : kMeasures) {
    if (text == m.name) {
      return {std::string(m.name), std::string(m.words), m.isensor, free_real(m.thetaD),
              free_real(m.phiD)};
    }
  }
  // For "E(90,180)", 9 characters, `inside` is the 6 characters "90,180". Without a comma the text
  // falls through to the unknown-name error; with a second comma the rest lands in phi, which then
  // fails as a number.
  if (text.size() > 2 && text.substr(0, 2) == "E(" && text.back() == ')') {
    const std::string_view inside = text.substr(2, text.size() - 3);
    const std::size_t comma = inside.find(',');
    if (comma != std::string_view::npos) {
      const std::string theta = angle(text, inside.substr(0, comma), "thetaD");
      const std::string phi = angle(text, inside.substr(comma + 1), "phiD");
      return {std::string(text), "plane irradiance facing (" + theta + ", " + phi + ")",
              Isensor::kPlane, theta, phi};
    }
  }
  if (text == "Lw") {
    throw InputError(
        "--measure Lw: the water-leaving radiance is taken above the sea surface, where no "
        "detector of this program is; under water the nearest is Lu");
  }
  std::vector<std::string> names;
  for (const NamedMeasure& m : kMeasures) names.emplace_back(m.name);
  throw InputError("--measure " + std::string(text) + ": not a known quantity" +
                   did_you_mean(text, names) + "; known: " + known_list());
}

std::vector<std::string> measure_parameter_names() {
  return {"isensor", "thetaD", "phiD"};
}

std::vector<Setting> measure_settings(const Measure& m) {
  return {{"isensor", std::to_string(m.isensor)}, {"thetaD", m.thetaD}, {"phiD", m.phiD}};
}

void check_measure_conflicts(const Measure& m, const std::vector<Setting>& settings) {
  const std::vector<std::string> names = measure_parameter_names();
  // The name alone decides: --set thetaD=180 beside Ed is refused although the value agrees.
  // FOVhalf is not among the names and passes.
  for (const Setting& set : settings) {
    if (std::find(names.begin(), names.end(), set.name) == names.end()) continue;
    throw InputError("--measure " + m.name + " sets isensor, thetaD and phiD; --set " + set.name +
                     "=" + set.value + " would measure something else: give one or the other");
  }
}

std::string measure_title(const Measure& m) {
  return m.name + ", " + m.words;
}

}  // namespace korva
