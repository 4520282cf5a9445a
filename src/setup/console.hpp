// The console of the set-up dialogue: free-form lines, yes/no answers, the
// named-default question, and free-form reading of numbers and texts.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>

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

  FreeFormReader& reader() { return reader_; }
  std::ostream& out() { return out_; }

 private:
  FreeFormReader reader_;
  std::ostream& out_;
};

}  // namespace korva
