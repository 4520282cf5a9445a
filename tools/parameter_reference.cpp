// Prints the run parameter table as the manual's Markdown page
// (docs/reference/parameters.md); tools/make_reference.py runs it.
#include <cstdio>
#include <exception>
#include <string>

#include "setup/parameter_reference.hpp"

int main() {
  try {
    const std::string page = korva::parameter_reference_markdown();
    std::fwrite(page.data(), 1, page.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 3;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "parameter_reference: %s\n", e.what());
    return 4;
  }
}
