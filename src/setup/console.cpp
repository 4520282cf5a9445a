#include "setup/console.hpp"

#include <algorithm>

namespace korva {

int lenstr(std::string_view text, int width) {
  const int n = std::min<int>(width, static_cast<int>(text.size()));
  for (int k = n; k >= 1; --k) {
    if (text[static_cast<std::size_t>(k - 1)] != ' ') return k;
  }
  return 0;
}

char Console::answer() {
  for (;;) {
    const std::string line = reader_.read_line("an answer (y or n)");
    const char c = line.empty() ? ' ' : line[0];
    if (c == 'y' || c == 'Y' || c == ' ') return 'y';
    if (c == 'n' || c == 'N') return 'n';
    say(" Input must be Y, y, N, n, or a carriage return");
  }
}

char Console::changer(std::string_view name, std::string_view value) {
  const std::string line = " The default " + std::string(name.substr(0, lenstr(name, 80))) +
                           " is: " + std::string(value.substr(0, lenstr(value, 120)));
  say(line);
  empty();
  say("----> Is this OK? (y/n) ");
  const char ch = answer();
  empty();
  return ch;
}

}  // namespace korva
