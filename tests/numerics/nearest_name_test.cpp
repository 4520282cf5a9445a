#include "numerics/nearest_name.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korva {
namespace {

TEST(NearestName, EditsCountAddedDroppedChangedAndSwappedCharactersCaseAside) {
  EXPECT_EQ(name_distance("zd", "zD"), 0U);
  EXPECT_EQ(name_distance("thread", "threads"), 1U);
  EXPECT_EQ(name_distance("threads", "thread"), 1U);
  EXPECT_EQ(name_distance("nRayz", "nRays"), 1U);
  EXPECT_EQ(name_distance("quite", "quiet"), 1U);  // two neighbours swapped
  EXPECT_EQ(name_distance("estimater", "estimator"), 1U);
  EXPECT_EQ(name_distance("kitten", "sitting"), 3U);
  EXPECT_EQ(name_distance("", "abc"), 3U);
  EXPECT_EQ(name_distance("abc", ""), 3U);
}

TEST(NearestName, SuggestsACaseOnlyDifferenceFirstThenTheFewestEdits) {
  const std::vector<std::string> params = {"rootname", "ztop",  "z2deep", "Rtop",  "Rwall", "xD",
                                           "yD",       "zD",    "a",      "b",     "g",     "n",
                                           "mu",       "nRays", "iseed",  "Edtotl"};
  struct Case {
    std::string given;
    std::optional<std::string> meant;
  };
  const Case cases[] = {
      {"zd", "zD"},
      {"ZD", "zD"},
      {"rtop", "Rtop"},
      {"nrays", "nRays"},
      {"nray", "nRays"},
      {"seed", "iseed"},
      {"Edtotal", "Edtotl"},
      {"rootnme", "rootname"},
      {"x", std::nullopt},  // too short to guess from
      {"zz", std::nullopt},
      {"colour", std::nullopt},
      {"wind", std::nullopt},
      {"nraysss", "nRays"},  // two edits for a name of more than five characters
      {"nrayssss", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(nearest_name(c.given, params), c.meant) << c.given;
  // Of equally near names, the first listed.
  EXPECT_EQ(nearest_name("Rtap", {"Rtip", "Rtop"}), "Rtip");
  // A case-only difference wins over a name one edit away listed first.
  EXPECT_EQ(nearest_name("rtop", {"rtops", "Rtop"}), "Rtop");
  EXPECT_EQ(nearest_name("thread", {}), std::nullopt);
}

}  // namespace
}  // namespace korva
