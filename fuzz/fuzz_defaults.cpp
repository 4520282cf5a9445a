// The defaults-file reader on any bytes; what it accepts is rewritten, read
// again and rewritten again: the two rewrites must be the same text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "numerics/freeform.hpp"
#include "platform/errors.hpp"
#include "setup/defaults_file.hpp"

namespace {

std::string rewrite(const std::string& text, bool& ok) {
  std::istringstream in(text);
  korva::FreeFormReader reader(in, "defaults");
  korva::RunState s;
  ok = false;
  try {
    const korva::DefaultsKept kept = korva::read_defaults(reader, s);
    std::ostringstream out;
    korva::write_defaults(out, s, kept);
    ok = true;
    return out.str();
  } catch (const korva::InputError&) {
    return {};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bool ok = false;
  const std::string first = rewrite(std::string(reinterpret_cast<const char*>(data), size), ok);
  if (!ok) return 0;
  const std::string second = rewrite(first, ok);
  if (!ok || second != first) __builtin_trap();  // a rewrite must read back as itself
  return 0;
}
