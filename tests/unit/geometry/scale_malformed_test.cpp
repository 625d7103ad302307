// Scaling run lines that break the format: a line whose columns go negative,
// fall back inside the part a line walk reads, or rise past the edge the map
// is made for.  The column map is looked up only at columns it has (the
// sanitizer builds show it), and the result lines are well formed.
#include <gtest/gtest.h>

#include "geometry_helpers.h"

using namespace geometry_test;

namespace {

TEST(ScaleMalformed, LooksUpOnlyColumnsOfTheMap) {
  const std::vector<Lines> cases = {
      {{-1, 2, 4, 8, 8, 8}, {-1, 3, -5, 8, 8, 8}},       // falls to a negative column
      {{-1, 2, 4, 8, 8, 8}, {-1, -3, 2, 8, 8, 8}},       // starts below the -1
      {{-1, 0, 3, 8, 8, 8}, {-1, 5, 6, 2, 3, 8, 8, 8}},  // falls back inside the walk
      {{-1, 6, 7, -20, 8, 8, 8}, {-1, 1, 2, 8, 8, 8}},   // falls back below zero
      {{-1, 2, 3, 9, 4, 8, 8, 8}, {-1, 1, 2, 8, 8, 8}},  // rises past the edge it shows
      {{-1, -3, 8, 8, 8}, {-1, -2, 8, 8, 8}},            // no line rises from its -1
  };
  struct Ratio {
    uint32_t xNum, xDen, yNum, yDen;
  };
  for (size_t c = 0; c < cases.size(); ++c)
    for (const Ratio r :
         {Ratio{1, 2, 1, 2}, Ratio{2, 3, 1, 1}, Ratio{3, 1, 2, 1}, Ratio{1, 1, 1, 3}}) {
      RloImage src = MakeImage(cases[c], 8), dst{};
      const int32_t result = Scale(&src, &dst, r.xNum, r.xDen, r.yNum, r.yDen);
      if (result == 0) {
        EXPECT_TRUE(WellFormed(dst)) << "case " << c << ", " << r.xNum << "/" << r.xDen;
        FreeImage(dst);
      }
      FreeImage(src);
    }
}

}  // namespace
