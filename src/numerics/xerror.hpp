// The error-message handler of the B-spline package: prints a report on the
// console, counts each distinct message, and ends the run for errors its
// settings make fatal. One handler belongs to each run.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace korva {

class ErrorHandler {
 public:
  // Reports go to `console` (unit 0, the standard error output of the
  // machine, is the console here).
  explicit ErrorHandler(std::ostream& console) : console_(console) {}

  // Report `text` (its first `length` characters) with error number nerr and
  // level -1 (warning printed once), 0 (warning), 1 (recoverable) or 2
  // (fatal). With the standing settings level 1 is fatal too. A fatal report
  // prints its summary and throws Stop with an empty text: everything has
  // been said.
  void xerror(std::string_view text, int length, std::int32_t nerr, std::int32_t level);
  void xerrwv(std::string_view text, int length, std::int32_t nerr, std::int32_t level, int ni,
              std::int32_t i1, std::int32_t i2, int nr, float r1, float r2);

  // Records one occurrence and returns its count; a length <= 0 prints the
  // summary table instead (and 0 also clears it).
  std::int32_t xersav(std::string_view text, int length, std::int32_t nerr, std::int32_t level);

  // Prints text on every unit, 72 characters a line, each line after a blank.
  void xerprt(std::string_view text, int length);

  // Old value of settings entry i (1..9); stores `value` when `set`.
  std::int32_t j4save(int i, std::int32_t value, bool set);

  // Number of output units and the units themselves (0 is the console).
  int xgetua(std::array<std::int32_t, 5>& units);

  // Machine constants 1..16 of a 32-bit IEEE machine; anything else is a
  // fatal report "I1MACH -- I OUT OF BOUNDS".
  std::int32_t i1mach(int i);

 private:
  struct Row {
    std::string start;  // first 20 characters of the message
    std::int32_t nerr = 0;
    std::int32_t level = 0;
    std::int32_t count = 0;
  };

  [[noreturn]] void xerabt();
  std::ostream& unit(std::int32_t) { return console_; }

  std::ostream& console_;
  std::array<std::int32_t, 9> settings_{0, 2, 0, 10, 1, 0, 0, 0, 0};
  std::array<Row, 10> table_{};
  int rows_ = 0;
  std::int32_t overflow_ = 0;
};

}  // namespace korva
