#include <gtest/gtest.h>

#include "support/images.h"

using namespace testing_rastel;

namespace {

Line Blank(int16_t w) { return {-1, w, w, w}; }

int White(const Lines& lines, uint32_t threshold) {
  RloImage image = MakeImage(lines);
  int32_t isWhite = -1;
  EXPECT_EQ(IsWhiteImage(&image, threshold, &isWhite), 0);
  FreeImage(image);
  return isWhite;
}

TEST(IsWhiteImage, AllowanceGrowsWithTheLinesNotTheWidth) {
  // 100 lines with 50 single black pixels: blank at threshold 50, not with 51.
  Lines lines(100, Blank(40));
  for (int i = 0; i < 50; ++i) lines[i] = {-1, 3, 4, 40, 40, 40};
  EXPECT_EQ(White(lines, 50), 1);
  lines[50] = {-1, 39, 40, 40, 40};  // a last-column pixel counts too
  EXPECT_EQ(White(lines, 50), 0);
  EXPECT_EQ(White(lines, 51), 1);

  // The same counts on a page 50 times as wide give the same answers.
  Lines wide(100, Blank(2000));
  for (int i = 0; i < 51; ++i) wide[i] = {-1, 1000, 1001, 2000, 2000, 2000};
  EXPECT_EQ(White(wide, 50), 0);
  EXPECT_EQ(White(wide, 51), 1);

  // 99 lines at threshold 1: the allowance rounds down to 0.
  Lines lines99(99, Blank(8));
  lines99[98] = {-1, 0, 1, 8, 8, 8};
  EXPECT_EQ(White(lines99, 1), 0);
  lines99[98] = Blank(8);
  EXPECT_EQ(White(lines99, 0), 1);
}

TEST(IsWhiteImage, CountsEveryRunUpToTheRightEdge) {
  struct Case {
    Line line;
    uint32_t black;
  } cases[] = {
      {{-1, 0, 20, 20, 20, 20}, 20},        // black from column 0 to the edge
      {{-1, 2, 5, 9, 20, 20, 20}, 3 + 11},  // several runs, the last to the edge
      {{-1, 2, 5, 20, 20, 20}, 3},          // the end values are no run
      {{-1, 0, 1, 7, 8, 12, 13, 20, 20, 20}, 3},
  };
  for (const Case& c : cases) {
    // 100 lines: the allowance is the threshold itself.
    Lines lines(100, Blank(20));
    lines[7] = c.line;
    EXPECT_EQ(White(lines, c.black), 1) << Describe(c.line);
    EXPECT_EQ(White(lines, c.black - 1), 0) << Describe(c.line);
  }
}

TEST(IsWhiteImage, EmptyImageIsBlank) {
  RloImage image = MakeImage({});
  int32_t isWhite = -1;
  EXPECT_EQ(IsWhiteImage(&image, 0, &isWhite), 0);
  EXPECT_EQ(isWhite, 1);
  FreeImage(image);
}

}  // namespace
