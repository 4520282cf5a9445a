/*
 * Checks the text ErrorHandler prints and when it throws Stop. xerror counts a message and,
 * depending on its level and the control flag held through j4save, prints it, returns or stops;
 * xersav keeps the counts and prints the summary. Settings and counts build up inside a handler,
 * so every test starts with a new one writing to its own string.
 */
#include "numerics/xerror.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/errors.hpp"

namespace korva {
namespace {

const std::string kText = " BVALU,  X IS N0T GREATER THAN OR EQUAL TO T(K)";

TEST(ErrorHandler, RecoverableErrorIsFatalUnderTheStandingSettings) {
  std::ostringstream console;
  ErrorHandler h(console);
  try {
    h.xerror(kText, static_cast<int>(kText.size()), 2, 1);
    FAIL();
  } catch (const Stop& e) {
    // The Stop carries no text of its own, since the report has already gone to the console.
    EXPECT_STREQ(e.what(), "");
  }
  EXPECT_EQ(console.str(),
            "  \n"
            " RECOVERABLE ERROR IN...\n"
            "  BVALU,  X IS N0T GREATER THAN OR EQUAL TO T(K)\n"
            " ERROR NUMBER =         2\n"
            " JOB ABORT DUE TO UNRECOVERED ERROR.\n"
            "0          ERROR MESSAGE SUMMARY\n"
            " MESSAGE START             NERR     LEVEL     COUNT\n"
            "  BVALU,  X IS N0T GR         2         1         1\n"
            " \n");
  EXPECT_EQ(h.j4save(1, 0, false), 2);  // the most recent error number
}

TEST(ErrorHandler, ControlFlagOneMakesItRecoverable) {
  std::ostringstream console;
  ErrorHandler h(console);
  // j4save returns the old value even while storing a new one: the flag was 2 and is now 1.
  EXPECT_EQ(h.j4save(2, 1, true), 2);
  h.xerror(kText, static_cast<int>(kText.size()), 2, 1);
  EXPECT_EQ(console.str(),
            "  \n RECOVERABLE ERROR IN...\n  BVALU,  X IS N0T GREATER THAN OR EQUAL TO T(K)\n"
            " ERROR NUMBER =         2\n");
}

TEST(ErrorHandler, WarningsPrintTenTimesThenCountSilently) {
  std::ostringstream console;
  ErrorHandler h(console);
  for (int k = 0; k < 11; ++k) h.xerror("SOME WARNING", 12, 5, 0);
  const std::string out = console.str();
  std::size_t count = 0;
  // The message itself contains WARNING, so the search includes "IN...", which only the heading
  // has.
  for (std::size_t at = out.find("WARNING IN..."); at != std::string::npos;
       at = out.find("WARNING IN...", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 10U);
  // The eleventh call printed nothing but was counted, so this direct call is the twelfth.
  EXPECT_EQ(h.xersav("SOME WARNING", 12, 5, 0), 12);
}

TEST(ErrorHandler, LongMessagesWrapAt72Columns) {
  std::ostringstream console;
  ErrorHandler h(console);
  const std::string text(100, 'A');
  h.xerprt(text, 100);
  // The leading blank on each line is not part of the 72 columns: 100 letters split into 72 and
  // 28.
  EXPECT_EQ(console.str(), " " + std::string(72, 'A') + "\n " + std::string(28, 'A') + "\n");
}

TEST(ErrorHandler, InvalidCallsStop) {
  std::ostringstream console;
  ErrorHandler h(console);
  EXPECT_THROW(h.xerror("X", 1, 0, 1), Stop);
  EXPECT_EQ(console.str(),
            " FATAL ERROR IN...\n XERROR -- INVALID INPUT\n JOB ABORT DUE TO FATAL ERROR.\n");

  std::ostringstream mach;
  ErrorHandler m(mach);
  EXPECT_EQ(m.i1mach(11), 24);  // single-precision mantissa digits
  EXPECT_THROW(m.i1mach(17), Stop);
  EXPECT_NE(mach.str().find(" FATAL ERROR IN...\n I1MACH -- I OUT OF BOUNDS\n"), std::string::npos);
}

TEST(ErrorHandler, SummaryCountsMessagesBeyondItsTenRows) {
  std::ostringstream console;
  ErrorHandler h(console);
  h.j4save(2, 0, true);  // no printing of warnings at all
  for (int k = 1; k <= 11; ++k) h.xerror("MESSAGE " + std::to_string(k), 10, k, 0);
  // A negative length asks for the summary instead of recording a message.
  h.xersav(" ", -1, 0, 0);
  const std::string out = console.str();
  EXPECT_EQ(out.rfind("0          ERROR MESSAGE SUMMARY\n", 0), 0U) << out;
  // The message start is padded to 20 columns, hence ten blanks after the ten characters, and each
  // number takes 10.
  const std::string row = " MESSAGE 10" + std::string(10, ' ') + "        10         0         1\n";
  EXPECT_NE(out.find(row), std::string::npos) << out;
  // The eleventh message finds the ten rows taken, so it shows up only in this shared count.
  EXPECT_NE(out.find("0OTHER ERRORS NOT INDIVIDUALLY TABULATED=         1\n \n"),
            std::string::npos);
}

}  // namespace
}  // namespace korva
