// The combined transform: clip, scale, turn.
#include <gtest/gtest.h>

#include <random>

#include "geometry_helpers.h"

using namespace geometry_test;

namespace {

int32_t Transform(const RloImage& src, RloImage& dst, uint32_t xn, uint32_t xd, uint32_t yn,
                  uint32_t yd, int32_t angle, ClipRect rect) {
  return ScaleRotateAndClipImage(&src, &dst, xn, xd, yn, yd, angle, &rect);
}

// The same steps one export at a time.
Lines Stepwise(const RloImage& src, uint32_t xn, uint32_t xd, uint32_t yn, uint32_t yd,
               int32_t angle, ClipRect r) {
  RloImage clipped{}, scaled{}, turned{};
  EXPECT_EQ(ClipRlo(&src, &clipped, r.left, r.top, r.right, r.bottom), 0);
  EXPECT_EQ(Scale(&clipped, &scaled, xn, xd, yn, yd), 0);
  Lines out;
  if (angle == 0) {
    out = LinesOf(scaled);
  } else {
    EXPECT_EQ(Rotate(&scaled, &turned, angle), 0);
    out = LinesOf(turned);
    FreeImage(turned);
  }
  FreeImage(scaled);
  FreeImage(clipped);
  return out;
}

TEST(ScaleRotateAndClipImage, IsClipThenScaleThenTurn) {
  std::mt19937 rng(31);
  const Pixels p = RandomPixels(rng, 90, 70, 0.3, 0.7);
  RloImage src = MakeImage(LinesFromPixels(p));
  const struct {
    uint32_t xn, xd, yn, yd;
    int32_t angle;
    ClipRect rect;
  } cases[] = {
      {1, 3, 1, 3, 90, {10, 5, 80, 60}},        {1, 2, 1, 1, 270, {-4, -4, 50, 50}},
      {3, 2, 5, 4, 180, {0, 0, 30, 69}},        {2, 3, 3, 4, 0, {20, 20, 89, 69}},
      {1, 1, 1, 1, 90 + 65536, {1, 1, 40, 40}},
  };
  for (const auto& c : cases) {
    RloImage dst{};
    ASSERT_EQ(Transform(src, dst, c.xn, c.xd, c.yn, c.yd, c.angle, c.rect), 0);
    EXPECT_TRUE(WellFormed(dst));
    EXPECT_EQ(LinesOf(dst),
              Stepwise(src, c.xn, c.xd, c.yn, c.yd, static_cast<int16_t>(c.angle), c.rect));
    FreeImage(dst);
  }
  // A quarter turn gives the scaled height as width and the scaled width as height.
  RloImage dst{};
  ASSERT_EQ(Transform(src, dst, 1, 2, 1, 3, 90, {0, 0, 59, 59}), 0);
  EXPECT_EQ(dst.width, 20);
  EXPECT_EQ(dst.height, 30);
  FreeImage(dst);
  FreeImage(src);
}

TEST(ScaleRotateAndClipImage, WholeImageShortcut) {
  const Lines lines = {{-1, 1, 3, 8, 8, 8}, {-1, 0, 8, 8, 8}, {-1, 8, 8, 8}};
  RloImage src = MakeImage(lines), dst{};
  ASSERT_EQ(Transform(src, dst, 1, 1, 1, 1, 0, {0, 0, 7, 2}), 0);
  EXPECT_EQ(LinesOf(dst), lines);
  EXPECT_NE(dst.runs, src.runs);
  FreeImage(dst);
  // A rectangle of the image's size anywhere is the whole image.
  ASSERT_EQ(Transform(src, dst, 1, 1, 1, 1, 0, {5, 5, 12, 7}), 0);
  EXPECT_EQ(LinesOf(dst), lines);
  FreeImage(dst);
  // A failing scale after the shortcut leaves the source intact.
  EXPECT_EQ(Transform(src, dst, 0, 1, 1, 1, 0, {0, 0, 7, 2}), RloErrorBadArgument);
  EXPECT_EQ(LinesOf(src), lines);
  FreeImage(src);
}

TEST(ScaleRotateAndClipImage, Refusals) {
  RloImage src = MakeImage({{-1, 1, 3, 8, 8, 8}, {-1, 0, 8, 8, 8}, {-1, 8, 8, 8}}), dst{};
  dst.width = 4242;
  EXPECT_EQ(Transform(src, dst, 1, 1, 1, 1, 0, {3, 0, 3, 2}), RloErrorBadArgument);
  EXPECT_EQ(Transform(src, dst, 1, 1, 1, 1, 0, {0, 1, 7, 1}), RloErrorBadArgument);
  EXPECT_EQ(dst.width, 4242);
  // After clamping: a rectangle beyond the image.
  EXPECT_EQ(Transform(src, dst, 1, 1, 1, 1, 0, {20, 0, 30, 2}), RloErrorBadArgument);
  // Angles of no turn fail as a failed turn does, with nothing left.
  const long blocks = RloTestLiveBlocks();
  for (int32_t angle : {360, -90, 44 + 65536 * 3})
    EXPECT_EQ(Transform(src, dst, 1, 1, 1, 1, angle, {0, 0, 6, 2}), RloErrorNoMemory) << angle;
  EXPECT_EQ(RloTestLiveBlocks(), blocks);
  FreeImage(src);
}

TEST(ScaleRotateAndClipImage, FailedAllocationsLeaveNoBlock) {
  Pixels p(40, PixelRow(64, 0));
  for (int y = 0; y < 40; y += 2) p[y].assign(64, 1);
  RloImage src = MakeImage(LinesFromPixels(p)), dst{};
  // Clip, scale at a fresh ratio and both turns: every temporary is freed.
  for (int32_t angle : {0, 90, 180, 270}) {
    SweepFailures(
        [&] {
          return Transform(src, dst, 1000 + angle, 2001 + angle, 2, 3, angle, {1, 1, 60, 38});
        },
        [&] { FreeImage(dst); });
    SweepFailures(
        [&] {
          return Transform(src, dst, 1, 2, 1, 2, angle, {0, 0, 63, 39});
        },
        [&] { FreeImage(dst); });
  }
  FreeImage(src);
}

}  // namespace
