// Quarter turns of run lines that break the format: values that fall back,
// repeat a run or go negative after the part a line walk reads as the line.
// The turn must stay inside its blocks (the sanitizer builds show it) and
// hand back well-formed lines.
#include <gtest/gtest.h>

#include "geometry_helpers.h"

using namespace geometry_test;

namespace {

TEST(RotateMalformed, StaysInsideItsBlocks) {
  // The last line is the first one turned: a run repeated after its end
  // once made result line 7 take a value per repeat, past the store.
  Line repeated = {-1, 7, 8};
  for (int i = 0; i < 400; ++i) repeated.insert(repeated.end(), {7, 8});
  repeated.insert(repeated.end(), {8, 8, 8});
  const std::vector<Lines> cases = {
      {{-1, 2, 4, 8, 8, 8}, repeated},
      {{-1, 0, 3, 8, 8, 8}, {-1, 5, 6, 2, 3, 8, 8, 8}},      // falls back inside the walk
      {{-1, 3, -5, 8, 8, 8}, {-1, 1, 2, 8, 8, 8}},           // a negative column
      {{-1, 1, 2, 8, 8, 8}, {-1, 6, 30000, 1, 2, 8, 8, 8}},  // a column far past the edge
  };
  for (size_t c = 0; c < cases.size(); ++c)
    for (int32_t angle : {90, 270}) {
      RloImage src = MakeImage(cases[c], 8), dst{};
      ASSERT_EQ(Rotate(&src, &dst, angle), 0) << "case " << c << ", angle " << angle;
      EXPECT_TRUE(WellFormed(dst)) << "case " << c << ", angle " << angle;
      FreeImage(dst);
      FreeImage(src);
    }
  // A line whose second value does not rise above the -1 has no length.
  RloImage src = MakeImage({{-1, 2, 8, 8, 8}, {-1, -3, 8, 8, 8}}, 8), dst{};
  EXPECT_EQ(Rotate(&src, &dst, 270), RloErrorBadArgument);
  EXPECT_EQ(dst.runs, nullptr);
  FreeImage(src);
}

}  // namespace
