// Half and quarter turns of run-line images.
#include <gtest/gtest.h>

#include <random>

#include "geometry_helpers.h"

using namespace geometry_test;

namespace {

// Turns `lines` by `angle`; expects success and a well-formed result.
Lines Turned(const Lines& lines, int32_t angle, RloImage* header = nullptr, int width = -1) {
  RloImage src = MakeImage(lines, width), dst{};
  src.xResolution = 300;
  src.yResolution = 150;
  EXPECT_EQ(Rotate(&src, &dst, angle), 0) << "angle " << angle;
  EXPECT_TRUE(WellFormed(dst));
  EXPECT_EQ(dst.runsLength, dst.lineIndex[dst.height]);
  Lines out = LinesOf(dst);
  if (header) *header = dst;
  FreeImage(dst);
  FreeImage(src);
  return out;
}

TEST(Rotate, AnglesRoundToQuarterTurns) {
  const Pixels p = {{1, 1, 0}, {0, 0, 1}};
  const Lines lines = LinesFromPixels(p);
  const Lines cw = LinesFromPixels(TurnClockwise(p));
  const Lines half = LinesFromPixels(TurnHalf(p));
  const Lines ccw = LinesFromPixels(TurnHalf(TurnClockwise(p)));
  for (int32_t a : {45, 90, 134}) EXPECT_EQ(Turned(lines, a), ccw) << a;
  for (int32_t a : {135, 180, 224}) EXPECT_EQ(Turned(lines, a), half) << a;
  for (int32_t a : {225, 270, 314}) EXPECT_EQ(Turned(lines, a), cw) << a;

  RloImage src = MakeImage(lines), dst{};
  dst.width = 4242;
  for (int32_t a : {44, 0, 315, 360, -90, -45, INT32_MIN, INT32_MAX}) {
    EXPECT_NE(Rotate(&src, &dst, a), 0) << a;
    EXPECT_EQ(dst.width, 4242) << "nothing written for " << a;
  }
  FreeImage(src);
}

TEST(Rotate, QuarterTurnSwapsTheGeometry) {
  RloImage header{};
  Turned(LinesFromPixels(Pixels(3, PixelRow(7, 0))), 270, &header);
  EXPECT_EQ(header.width, 3);
  EXPECT_EQ(header.height, 7);
  EXPECT_EQ(header.xResolution, 150u);
  EXPECT_EQ(header.yResolution, 300u);
  Turned(LinesFromPixels(Pixels(3, PixelRow(7, 0))), 180, &header);
  EXPECT_EQ(header.width, 7);
  EXPECT_EQ(header.xResolution, 300u);
}

TEST(Rotate, PlainPagesAndSinglePixels) {
  // All white and all black, 5 lines of 4 columns.
  EXPECT_EQ(Turned(Lines(5, Line{-1, 4, 4, 4}), 270), Lines(4, Line({-1, 5, 5, 5})));
  EXPECT_EQ(Turned(Lines(5, Line{-1, 0, 4, 4, 4}), 270), Lines(4, Line({-1, 0, 5, 5, 5})));
  // One line: width-1 lines, black or white.
  EXPECT_EQ(Turned({{-1, 1, 2, 4, 4, 4}}, 270),
            (Lines{{-1, 1, 1, 1}, {-1, 0, 1, 1, 1}, {-1, 1, 1, 1}, {-1, 1, 1, 1}}));
  // One column.
  EXPECT_EQ(Turned({{-1, 0, 1, 1, 1}, {-1, 1, 1, 1}, {-1, 0, 1, 1, 1}}, 270),
            (Lines{{-1, 0, 1, 2, 3, 3, 3}}));
  // A single black pixel at column x, line y lands in line x at height-1-y.
  for (int x : {0, 3, 8})
    for (int y : {0, 2, 5}) {
      Pixels p(6, PixelRow(9, 0));
      p[y][x] = 1;
      const Lines out = Turned(LinesFromPixels(p), 270);
      PixelRow column(6, 0);
      column[5 - y] = 1;
      EXPECT_EQ(out[x], LineFromPixels(column)) << x << "," << y;
      EXPECT_EQ(out[(x + 1) % 9], (Line{-1, 6, 6, 6}));
    }
}

TEST(Rotate, TurnsMatchThePixelsAndUndoEachOther) {
  std::mt19937 rng(3);
  for (int round = 0; round < 80; ++round) {
    const int w = 1 + static_cast<int>(rng() % 60), h = 1 + static_cast<int>(rng() % 40);
    const Pixels p = RandomPixels(rng, w, h, (rng() % 5) * 0.25, (rng() % 3) * 0.4);
    const Lines lines = LinesFromPixels(p);
    const Lines cw = Turned(lines, 270);
    ASSERT_EQ(cw, LinesFromPixels(TurnClockwise(p))) << w << "x" << h;
    const Lines half = Turned(lines, 180);
    ASSERT_EQ(half, LinesFromPixels(TurnHalf(p)));
    const Lines ccw = Turned(lines, 90);
    ASSERT_EQ(ccw, LinesFromPixels(TurnHalf(TurnClockwise(p))));
    EXPECT_EQ(Turned(ccw, 270), lines);
    EXPECT_EQ(Turned(half, 180), lines);
    EXPECT_EQ(Turned(cw, 90), lines);
  }
}

// Pages whose turn needs far more values than the estimate: the result
// lines are spread out again and the store grows, many times over.
TEST(Rotate, PagesThatOutgrowTheEstimate) {
  const int w = 600, h = 500;
  Pixels stripes(h, PixelRow(w, 0));  // black every other line: few source values
  for (int y = 0; y < h; y += 2) stripes[y].assign(w, 1);
  Pixels lopsided(h, PixelRow(w, 0));  // stripes in the right part only
  for (int y = 0; y < h; y += 2)
    for (int x = w - 97; x < w; ++x) lopsided[y][x] = 1;
  Pixels checker(h, PixelRow(w, 0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) checker[y][x] = (x + y) & 1;
  Pixels wedge(h, PixelRow(w, 0));  // each line longer: uneven growth
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * y / h; x += 2) wedge[y][x] = 1;
  for (const Pixels* p : {&stripes, &lopsided, &checker, &wedge}) {
    const Lines lines = LinesFromPixels(*p);
    const Lines cw = Turned(lines, 270);
    ASSERT_EQ(cw, LinesFromPixels(TurnClockwise(*p)));
    EXPECT_EQ(Turned(cw, 90), lines);
  }
}

TEST(Rotate, LinesOfDifferentRightEdges) {
  // One-dimensional lines can end short of, or beyond, the others.  They
  // are white beyond their own edge; the turn reaches the largest edge.
  const Lines lines = {{-1, 0, 2, 5, 5, 5}, {-1, 1, 3, 3, 3}, {-1, 6, 7, 7, 7}, {-1, 2, 4, 4, 4}};
  Pixels p = {
      {1, 1, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1}, {0, 0, 1, 1, 0, 0, 0}};
  EXPECT_EQ(Turned(lines, 270), LinesFromPixels(TurnClockwise(p)));
  // Counter-clockwise is still the half turn followed by the clockwise one.
  EXPECT_EQ(Turned(lines, 90), Turned(Turned(lines, 180), 270));
  // The first line shorter than all the others.
  const Lines shortFirst = {{-1, 1, 1, 1}, {-1, 2, 9, 9, 9}, {-1, 0, 9, 9, 9}};
  Pixels q = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1}};
  EXPECT_EQ(Turned(shortFirst, 270), LinesFromPixels(TurnClockwise(q)));
  // A half turn mirrors each line about its own edge.
  EXPECT_EQ(Turned({{-1, 1, 3, 3, 3}, {-1, 0, 1, 6, 6, 6}}, 180),
            (Lines{{-1, 5, 6, 6, 6}, {-1, 0, 2, 3, 3, 3}}));
}

TEST(Rotate, WidestAndTallestImages) {
  // 32767 columns: a quarter turn makes 32767 lines.
  const Lines wide = {{-1, 0, 1, 32766, 32767, 32767, 32767},
                      {-1, 100, 30000, 32767, 32767, 32767}};
  const Lines cw = Turned(wide, 270);
  ASSERT_EQ(cw.size(), 32767u);
  EXPECT_EQ(cw[0], (Line{-1, 1, 2, 2, 2}));
  EXPECT_EQ(cw[100], (Line{-1, 0, 1, 2, 2, 2}));
  EXPECT_EQ(cw[32766], (Line{-1, 1, 2, 2, 2}));
  EXPECT_EQ(Turned(cw, 90), wide);
  // 32767 lines turn into 32767 columns; 40000 lines only by a half turn.
  Lines tall(32767, Line{-1, 3, 3, 3});
  tall[32766] = {-1, 1, 2, 3, 3, 3};
  EXPECT_EQ(Turned(tall, 270), (Lines{{-1, 32767, 32767, 32767},
                                      {-1, 0, 1, 32767, 32767, 32767},
                                      {-1, 32767, 32767, 32767}}));
  Lines taller(40000, Line{-1, 3, 3, 3});
  taller[0] = {-1, 0, 3, 3, 3};
  const Lines half = Turned(taller, 180);
  EXPECT_EQ(half[39999], (Line{-1, 0, 3, 3, 3}));
  RloImage src = MakeImage(taller), dst{};
  EXPECT_EQ(Rotate(&src, &dst, 270), RloErrorBadArgument);
  FreeImage(src);
}

TEST(Rotate, ImagesWithoutLinesOrColumns) {
  RloImage none = MakeImage({}), dst{};
  none.width = 10;
  EXPECT_EQ(Rotate(&none, &dst, 270), RloErrorBadArgument);
  EXPECT_EQ(dst.runs, nullptr);
  ASSERT_EQ(Rotate(&none, &dst, 180), 0);
  EXPECT_EQ(dst.height, 0);
  FreeImage(dst);
  FreeImage(none);
  RloImage narrow = MakeImage({{-1, 0, 0, 0}, {-1, 0, 0, 0}});
  EXPECT_EQ(Rotate(&narrow, &dst, 270), RloErrorBadArgument);
  FreeImage(narrow);
}

TEST(Rotate, FailedAllocationsLeaveNoBlock) {
  Pixels p(60, PixelRow(50, 0));
  for (int y = 0; y < 60; y += 2) p[y].assign(50, 1);  // outgrows its estimate
  RloImage src = MakeImage(LinesFromPixels(p)), dst{};
  for (int32_t angle : {90, 180, 270}) {
    SweepFailures([&] { return Rotate(&src, &dst, angle); }, [&] { FreeImage(dst); });
    // A failed quarter turn leaves dst all zero.
    RloTestSetFailAt(1);
    EXPECT_EQ(Rotate(&src, &dst, angle), RloErrorNoMemory);
    RloTestSetFailAt(0);
    if (angle == 270) {
      EXPECT_EQ(dst.width, 0);
    }
  }
  // Lines of different edges take one more table.
  RloImage uneven = MakeImage({{-1, 1, 3, 3, 3}, {-1, 0, 9, 9, 9}});
  SweepFailures([&] { return Rotate(&uneven, &dst, 270); }, [&] { FreeImage(dst); });
  FreeImage(uneven);
  FreeImage(src);
}

}  // namespace
