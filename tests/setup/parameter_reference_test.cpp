// The manual's parameter page is written from the parameter table: every
// parameter has a description and a row with its unit and allowed values.
#include "setup/parameter_reference.hpp"

#include <gtest/gtest.h>

#include <string>

#include "setup/parameters.hpp"

namespace korva {
namespace {

TEST(ParameterReference, EveryParameterHasARowWithItsUnitValuesAndDescription) {
  const std::string page = parameter_reference_markdown();
  for (const Parameter& p : run_parameters()) {
    SCOPED_TRACE(p.name);
    const std::string_view what = parameter_description(p.name);
    ASSERT_FALSE(what.empty());
    const std::string row = std::string("| `") + p.name + "` | " + p.unit + " | ";
    const std::size_t at = page.find(row);
    ASSERT_NE(at, std::string::npos);
    const std::string line = page.substr(at, page.find('\n', at) - at);
    EXPECT_NE(line.find(" | " + p.range() + " | "), std::string::npos) << line;
    EXPECT_NE(line.find(std::string(what)), std::string::npos) << line;
  }
}

TEST(ParameterReference, NamesOutsideTheTableHaveNoDescription) {
  // A description is looked up by the table's exact name.
  for (const char* name : {"", "zd", "ZD", "nrays", "Rsky "}) {
    EXPECT_TRUE(parameter_description(name).empty()) << name;
  }
  EXPECT_FALSE(parameter_description("zD").empty());
}

}  // namespace
}  // namespace korva
