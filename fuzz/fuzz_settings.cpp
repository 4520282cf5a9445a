// --set on any text: each input line is one NAME=VALUE, applied as a batch
// run applies them to the shipped example's values.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "example_state.hpp"
#include "numerics/freeform.hpp"
#include "platform/errors.hpp"
#include "setup/accepted_defaults.hpp"
#include "setup/defaults_file.hpp"
#include "setup/settings.hpp"

namespace {

using korva::fuzz::example;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<korva::Setting> settings;
  try {
    for (std::string line; std::getline(in, line) && settings.size() < 16;) {
      settings.push_back(korva::parse_setting(line));
    }
    korva::RunState s = example();
    korva::apply_settings(s, settings);
    korva::accept_defaults(s);
    korva::apply_late_settings(s, settings);
  } catch (const korva::InputError&) {
  }
  return 0;
}
