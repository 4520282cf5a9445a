#include "numerics/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korva {
namespace {

TEST(Utf8, SequenceLengthsFollowTheWellFormedTable) {
  struct Case {
    std::string bytes;
    std::size_t length;
  };
  const Case cases[] = {
      {"a", 1},
      {"\xC3\xA9", 2},          // e-acute
      {"\xE2\x82\xAC", 3},      // euro sign
      {"\xF0\x9F\x90\x9F", 4},  // U+1F41F
      {"\xC3", 0},              // cut short
      {"\xA9", 0},              // a lone continuation byte
      {"\xC0\xAF", 0},          // overlong '/'
      {"\xE0\x80\xAF", 0},      // overlong, three bytes
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xE9t\xE9", 0},         // Latin-1
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_sequence_length(c.bytes), c.length) << c.bytes;
}

TEST(Utf8, CutsFallBetweenCharacters) {
  const std::string s =
      "ab\xE2\x82\xAC"
      "c";  // a b euro c
  const std::size_t want[] = {0, 1, 2, 2, 2, 5, 6, 6};
  for (std::size_t n = 0; n < 8; ++n) EXPECT_EQ(utf8_cut(s, n), want[n]) << n;
  // Bytes that are not UTF-8 are cut anywhere.
  EXPECT_EQ(utf8_cut("\xE9\xE9\xE9", 2), 2U);
  EXPECT_EQ(utf8_cut("\xE2\x82", 1), 1U);  // a truncated sequence is not a character
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
  bool replaced = true;
  EXPECT_EQ(utf8_valid("plain \xC3\xA9", &replaced), "plain \xC3\xA9");
  EXPECT_FALSE(replaced);
  EXPECT_EQ(utf8_valid("\xE9t\xE9", &replaced), "\xEF\xBF\xBDt\xEF\xBF\xBD");
  EXPECT_TRUE(replaced);
  EXPECT_EQ(utf8_valid("a\xE2\x82"), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace korva
