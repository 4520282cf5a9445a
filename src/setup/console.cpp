/*
 * Asks questions and reads replies, repeating a question until the reply can be used. Yes/no
 * answers, groups of numbers and texts each have their own rule for what a blank reply means or
 * how a bad one is handled.
 */
#include "setup/console.hpp"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace korva {

// Length without trailing blanks, looking at no more than width characters: "ab  " gives 2, or 1
// with width 1, and a blank text gives 0.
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
    // Only the first character counts, so an empty line or one starting with a blank is a yes.
    if (c == 'y' || c == 'Y' || c == ' ') return 'y';
    if (c == 'n' || c == 'N') return 'n';
    say(" Input must be Y, y, N, n, or a carriage return");
  }
}

void Console::numbers(const std::function<void()>& prompt, const std::vector<Field>& fields) {
  for (;;) {
    prompt();
    // Read into copies: a group that fails half-way leaves nothing changed.
    std::vector<std::variant<float, std::int32_t, std::int64_t>> typed;
    // Each copy takes its field's type along with its value, which selects the matching get below.
    for (const Field& f : fields) {
      std::visit([&typed](auto* v) { typed.emplace_back(*v); }, f.value);
    }
    try {
      FreeFormReader::Group g(reader_, true);
      std::size_t k = 0;
      for (const Field& f : fields) {
        std::visit([&g, &f](auto& v) { g.get(f.name, v); }, typed[k++]);
      }
    } catch (const UnreadableValue& e) {
      say("   invalid entry: " + e.reason() + "  try again");
      continue;
    }
    std::size_t k = 0;
    for (const Field& f : fields) {
      // The visitor must compile for every pairing of types, hence the cast; at run time both
      // sides have the same type.
      std::visit(
          [](auto* to, auto from) { *to = static_cast<std::remove_pointer_t<decltype(to)>>(from); },
          f.value, typed[k++]);
    }
    return;
  }
}

std::string Console::text(int width, std::string_view what, const std::string& current) {
  const std::string typed = reader_.read_text(width, what);
  // A blank reply keeps the current text.
  return lenstr(typed, width) == 0 ? current : typed;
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
