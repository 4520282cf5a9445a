// Output texts whose spelling is part of the fixed output ("anomolous", "less
// that", "Elasped", "number or rays", "yD ,zD", "de grees"): scripts match
// them as they stand. The printout, table, track and sky tests pin the others.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "scene.hpp"

namespace korva {
namespace {

// On a rough sea a part that a steep facet refracts back down meets the next
// wave instead of being dropped, so the console's line for a ray refracted
// downward (kept for a level surface) never appears, in either mode, even at
// the steepest facets of a 20 m/s wind; nothing is counted anomalous.
TEST(FixedTexts, NoRayIsRefractedDownAndDroppedOnARoughSea) {
  for (const test::Mode mode : test::kModes) {
    SCOPED_TRACE(test::name(mode));
    RunState s = test::wall_scene();
    s.crsurf.windspeed = 20.0F;  // steep facets: some rays refract back down
    s.crdetect.thetaD = 180.0F;  // looking up
    s.citype.nRays = 4000;
    test::derive(s);
    std::ostringstream console;
    std::ostringstream tracks;
    test::trace(s, &console, &tracks, 0, mode);  // every ray tracked
    EXPECT_EQ(s.results.ciweight.nanomal, 0);
    EXPECT_EQ(s.results.lost.anomalous, 0.0);
    EXPECT_GT(s.results.lost.reached, 0.0);
    EXPECT_EQ(console.str().find("downward-transmitted"), std::string::npos);
  }
}

}  // namespace
}  // namespace korva
