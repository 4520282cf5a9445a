// The console of the set-up dialogue: free-form lines, yes/no answers, the
// named-default question, and free-form reading of numbers and texts.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "numerics/freeform.hpp"

namespace korva {

// Position of the last non-blank character of text(1..width); 0 when all of
// it is blank or width <= 0. Only the blank counts as fill.
int lenstr(std::string_view text, int width);

class Console {
 public:
  Console(std::istream& in, std::ostream& out) : reader_(in, "console"), out_(out) {}

  // A free-form line: one blank column, then the items as they stand.
  void say(std::string_view text = {}) { out_ << ' ' << text << '\n'; }
  // An empty line.
  void empty() { out_ << '\n'; }
  // A fixed-layout line, exactly as given.
  void fixed(std::string_view text) { out_ << text << '\n'; }

  // Reads lines until one starts with y, Y, n, N or a blank (an empty line
  // counts as a blank); returns 'y' or 'n' (a blank means yes).
  char answer();

  // "The default <name> is: <value>", then "Is this OK?"; returns the answer.
  char changer(std::string_view name, std::string_view value);

  // One field of a typed number group: its name in messages and where it goes.
  struct Field {
    std::string_view name;
    std::variant<float*, std::int32_t*, std::int64_t*> value;
  };
  // Shows `prompt`, then reads one free-form group into `fields`. A line
  // with nothing on it keeps every field (the defaults). A value that is not
  // a number is named on one line and the question is asked again, the
  // fields as they were, so a typo costs one answer, not the run.
  void numbers(const std::function<void()>& prompt, std::initializer_list<Field> fields) {
    numbers(prompt, std::vector<Field>(fields));
  }
  void numbers(const std::function<void()>& prompt, const std::vector<Field>& fields);

  // A fixed-width text of `width` typed on the next line; a line with
  // nothing on it keeps `current`.
  std::string text(int width, std::string_view what, const std::string& current);

  FreeFormReader& reader() { return reader_; }
  std::ostream& out() { return out_; }

 private:
  FreeFormReader reader_;
  std::ostream& out_;
};

}  // namespace korva
