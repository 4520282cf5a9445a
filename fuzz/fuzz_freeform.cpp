// The free-form reader on any bytes: values and text lines in an order the
// input itself picks, until an error or the end of the input.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "numerics/freeform.hpp"
#include "platform/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t plan = data[0];  // which reads, in turn
  std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  korva::FreeFormReader reader(in, "fuzz");
  try {
    for (int step = 0; step < 64; ++step) {
      const int kind = (plan >> (2 * (step % 4))) & 3;
      if (kind == 0) {
        reader.read_text(32, "a text");
        continue;
      }
      korva::FreeFormReader::Group g(reader);
      float f = 0.0F;
      std::int32_t n = 0;
      for (int k = 0; k < 1 + kind * 3; ++k) {
        if ((k + kind) % 2 == 0) {
          g.get("f", f);
          if (!(f == f) || f - f != 0.0F) __builtin_trap();  // stored values are finite
        } else {
          g.get("n", n);
        }
      }
    }
  } catch (const korva::InputError&) {
  }
  return 0;
}
