// The clear-sky data reader on any bytes: it accepts a table of finite values
// or raises an input error naming the line.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/errors.hpp"
#include "sky/clear_sky_data.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    const korva::ClearSkyTable t = korva::lidata(in, "gcirrad.txt");
    for (std::size_t i = 0; i < t.fo.size(); ++i) {
      if (!std::isfinite(t.fo[i]) || !std::isfinite(t.oza[i]) || !std::isfinite(t.ag[i]) ||
          !std::isfinite(t.aw[i])) {
        __builtin_trap();
      }
    }
  } catch (const korva::InputError&) {
  }
  return 0;
}
