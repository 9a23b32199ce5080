#include <gtest/gtest.h>

#include "tests/rig.h"

namespace starburst::testing {

TEST(Explore, Counts) {
  Rig rig;
  rig.frontEnd.endAtPoll = kDrawingPolls + 1;
  EXPECT_EQ(rig.Run(), 0);
  EXPECT_EQ(rig.program.frameAdvances, 3056u);
  for (int i = 0; i < 8; ++i) {
    printf("page %d lit %d hash %016llx\n", i, LitPixels(rig.surface.PageAt(i)),
           (unsigned long long)PageHash(rig.surface.PageAt(i)));
  }
}

}  // namespace starburst::testing
