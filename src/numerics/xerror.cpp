/*
 * Reports numbered errors by severity, tallies them and stops the run on fatal ones. xerror
 * forwards to xerrwv, which reads the settings through j4save, records the message with xersav,
 * decides whether to print it, and ends in xerabt when the error is fatal. Output goes to each
 * unit listed by xgetua. The settings and the tally table persist between calls, so earlier
 * messages affect whether a later one is printed.
 */
#include "numerics/xerror.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "numerics/fixed_format.hpp"
#include "platform/errors.hpp"

namespace korva {

void ErrorHandler::xerror(std::string_view text, int length, std::int32_t nerr,
                          std::int32_t level) {
  xerrwv(text, length, nerr, level, 0, 0, 0, 0, 0.0F, 0.0F);
}

void ErrorHandler::xerabt() {
  console_.flush();
  // Stopping is an exception, so control never returns to the caller of xerabt.
  throw Stop("");
}

void ErrorHandler::xerrwv(std::string_view text, int length, std::int32_t nerr, std::int32_t level,
                          int ni, std::int32_t i1, std::int32_t i2, int nr, float r1, float r2) {
  std::int32_t lkntrl = j4save(2, 0, false);
  const std::int32_t maxmes = j4save(4, 0, false);
  // Bad arguments are fatal whatever the control setting, and are caught before the error number
  // or the tally is touched.
  if (length < 1 || nerr == 0 || level < -1 || level > 2) {
    if (lkntrl > 0) xerprt("FATAL ERROR IN...", 17);
    xerprt("XERROR -- INVALID INPUT", 23);
    if (lkntrl > 0) {
      xerprt("JOB ABORT DUE TO FATAL ERROR.", 29);
      xersav(" ", 0, 0, 0);
    }
    xerabt();
  }

  j4save(1, nerr, true);
  // Tallied before the print decision, so suppressed messages count too, and count includes this
  // one.
  const std::int32_t count = xersav(text, length, nerr, level);
  // Only the local copy is limited; the stored setting stays as it was. After this, a magnitude of
  // 2 makes level 1 fatal, and a positive sign adds headings and the error number.
  lkntrl = std::clamp(lkntrl, -2, 2);

  // With maxmes = 10, the eleventh copy of a level 0 message is dropped. Level -1 prints at most
  // once, and not at all when maxmes is 0. Level 2 prints at least the first time, even with
  // maxmes 0. Control 0 silences everything below level 2.
  const bool skip = (level < 2 && lkntrl == 0) || (level == -1 && count > std::min(1, maxmes)) ||
                    (level == 0 && count > maxmes) ||
                    (level == 1 && count > maxmes && std::abs(lkntrl) == 1) ||
                    (level == 2 && count > std::max(1, maxmes));
  if (!skip) {
    if (lkntrl > 0) {
      xerprt(" ", 1);
      switch (level) {
        case -1:
          xerprt("WARNING MESSAGE...THIS MESSAGE WILL ONLY BE PRINTED ONCE.", 57);
          break;
        case 0:
          xerprt("WARNING IN...", 13);
          break;
        case 1:
          xerprt("RECOVERABLE ERROR IN...", 23);
          break;
        default:
          xerprt("FATAL ERROR IN...", 17);
          break;
      }
    }
    xerprt(text, length);
    std::array<std::int32_t, 5> units{};
    const int nunit = xgetua(units);
    for (int k = 0; k < nunit; ++k) {
      std::ostream& out = unit(units[static_cast<std::size_t>(k)]);
      const std::string pad(11, ' ');
      if (ni >= 1) out << pad << "IN ABOVE MESSAGE, I1=" << fmt_d(i1, 10) << '\n';
      if (ni >= 2) out << pad << "IN ABOVE MESSAGE, I2=" << fmt_d(i2, 10) << '\n';
      if (nr >= 1) out << pad << "IN ABOVE MESSAGE, R1=" << fmt_e(r1, 20, 10) << '\n';
      if (nr >= 2) out << pad << "IN ABOVE MESSAGE, R2=" << fmt_e(r2, 20, 10) << '\n';
      if (lkntrl > 0) out << " ERROR NUMBER =" << fmt_d(nerr, 10) << '\n';
    }
  }

  const bool fatal = level == 2 || (level == 1 && std::abs(lkntrl) == 2);
  if (!fatal) return;
  // A fatal error repeated beyond the limit still stops the run, but without this line and the
  // summary.
  if (lkntrl > 0 && count <= std::max(1, maxmes)) {
    if (level == 1) {
      xerprt("JOB ABORT DUE TO UNRECOVERED ERROR.", 35);
    } else {
      xerprt("JOB ABORT DUE TO FATAL ERROR.", 29);
    }
    // Length -1 prints the summary and keeps the table; length 0, as used for invalid input above,
    // also clears it.
    xersav(" ", -1, 0, 0);
  }
  xerabt();
}

std::int32_t ErrorHandler::xersav(std::string_view text, int length, std::int32_t nerr,
                                  std::int32_t level) {
  // A length of zero or less asks for the summary instead of recording a message; nothing is
  // printed while the table is empty.
  if (length <= 0) {
    if (rows_ == 0) return 0;
    std::array<std::int32_t, 5> units{};
    const int nunit = xgetua(units);
    for (int k = 0; k < nunit; ++k) {
      std::ostream& out = unit(units[static_cast<std::size_t>(k)]);
      out << "0          ERROR MESSAGE SUMMARY\n"
          << " MESSAGE START             NERR     LEVEL     COUNT\n";
      for (int r = 0; r < rows_; ++r) {
        const Row& row = table_[static_cast<std::size_t>(r)];
        out << ' ' << row.start << fmt_d(row.nerr, 10) << fmt_d(row.level, 10)
            << fmt_d(row.count, 10) << '\n';
      }
      if (overflow_ != 0) {
        out << "0OTHER ERRORS NOT INDIVIDUALLY TABULATED=" << fmt_d(overflow_, 10) << '\n';
      }
      out << " \n";
    }
    if (length == 0) {
      rows_ = 0;
      overflow_ = 0;
    }
    return 0;
  }

  // The key is the first 20 characters, blank filled, with the number and level. Texts that differ
  // only after that share a row: "I1MACH -- I OUT OF BOUNDS" is kept as "I1MACH -- I OUT OF B".
  std::string start(text.substr(0, std::min<std::size_t>(20, static_cast<std::size_t>(length))));
  start.resize(20, ' ');
  for (int r = 0; r < rows_; ++r) {
    Row& row = table_[static_cast<std::size_t>(r)];
    if (row.start == start && row.nerr == nerr && row.level == level) return ++row.count;
  }
  if (rows_ < static_cast<int>(table_.size())) {
    table_[static_cast<std::size_t>(rows_++)] = Row{start, nerr, level, 1};
    return 1;
  }
  // With the table full, new messages are only counted together, and each one reports a count of 1
  // as if it were the first.
  ++overflow_;
  return 1;
}

void ErrorHandler::xerprt(std::string_view text, int length) {
  const std::string_view msg =
      text.substr(0, std::min<std::size_t>(text.size(), static_cast<std::size_t>(length)));
  std::array<std::int32_t, 5> units{};
  const int nunit = xgetua(units);
  for (int k = 0; k < nunit; ++k) {
    std::ostream& out = unit(units[static_cast<std::size_t>(k)]);
    // Long text is split every 72 characters, each piece after a leading blank: 100 characters
    // give lines of 72 and 28.
    for (std::size_t at = 0; at < msg.size(); at += 72) out << ' ' << msg.substr(at, 72) << '\n';
  }
}

// Entries are numbered from 1, and the value returned is the one held before any change.
std::int32_t ErrorHandler::j4save(int i, std::int32_t value, bool set) {
  std::int32_t& entry = settings_[static_cast<std::size_t>(i - 1)];
  const std::int32_t old = entry;
  if (set) entry = value;
  return old;
}

int ErrorHandler::xgetua(std::array<std::int32_t, 5>& units) {
  // Entry 5 holds the number of units, limited to 1..5. The first unit is entry 3, the others
  // entries 6 to 9.
  const int n = std::clamp(settings_[4], 1, 5);
  for (int k = 0; k < n; ++k) {
    units[static_cast<std::size_t>(k)] =
        k == 0 ? settings_[2] : settings_[static_cast<std::size_t>(4 + k)];
  }
  return n;
}

std::int32_t ErrorHandler::i1mach(int i) {
  // Units (input, output, punch, error), bits per character, integer and
  // float formats of a 32-bit two's-complement, IEEE single/double machine.
  static constexpr std::array<std::int32_t, 16> kMach{
      5, 6,  7,    0,   32, 4,     2,   31, std::numeric_limits<std::int32_t>::max(),
      2, 24, -125, 128, 53, -1021, 1024};
  if (i < 1 || i > 16) {
    // Level 2 always ends in a throw, so the lookup below is not reached with a bad index.
    xerror("I1MACH -- I OUT OF BOUNDS", 25, 1, 2);
  }
  return kMach[static_cast<std::size_t>(i - 1)];
}

}  // namespace korva
