// The Python module's parameter path on any input: korva.run(params) turns
// each value into its --set text (named_setting: text as it is, a real as
// its shortest decimal) and applies them as a batch run does (apply_named),
// starting from the shipped example's values. Each input line is one
// parameter, NAME=VALUE; a VALUE of "#" and 16 hexadecimal digits is a real
// given by its bits (NaN, infinities, subnormals included), any other VALUE
// is text. The Python objects' own conversions (type checks, int to text)
// are left out: the harness does not embed an interpreter.
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/named_parameters.hpp"
#include "example_state.hpp"
#include "numerics/freeform.hpp"
#include "platform/errors.hpp"
#include "setup/defaults_file.hpp"

namespace {

using korva::fuzz::example;

korva::NamedValue named(const std::string& line) {
  const std::size_t eq = line.find('=');
  korva::NamedValue v{line.substr(0, eq), std::string()};
  const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
  std::uint64_t bits = 0;
  if (value.size() == 17 && value[0] == '#' &&
      std::from_chars(value.data() + 1, value.data() + value.size(), bits, 16).ptr ==
          value.data() + value.size()) {
    v.value = std::bit_cast<double>(bits);
  } else {
    v.value = value;
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<korva::Setting> settings;
  try {
    for (std::string line; std::getline(in, line) && settings.size() < 16;) {
      settings.push_back(korva::named_setting(named(line)));
    }
    korva::RunState s = example();
    korva::apply_named(s, settings);
  } catch (const korva::InputError&) {
  }
  return 0;
}
