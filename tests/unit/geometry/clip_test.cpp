// Cutting rectangles out of run-line images.
#include <gtest/gtest.h>

#include <random>

#include "geometry_helpers.h"

using namespace geometry_test;

namespace {

Lines Clipped(const Lines& lines, int left, int top, int right, int bottom, int width = -1) {
  RloImage src = MakeImage(lines, width), dst{};
  EXPECT_EQ(ClipRlo(&src, &dst, left, top, right, bottom), 0);
  EXPECT_TRUE(WellFormed(dst, false));
  EXPECT_EQ(dst.runsLength, dst.lineIndex[dst.height]);
  Lines out = LinesOf(dst);
  FreeImage(dst);
  FreeImage(src);
  return out;
}

TEST(ClipRlo, RunsAtTheEdgesOfTheRectangle) {
  const struct {
    Line in;
    int left, right;
    Line out;
  } cases[] = {
      {{-1, 2, 10, 20, 20, 20}, 5, 14, {-1, 0, 5, 10, 10, 10}},        // begins left of it
      {{-1, 2, 5, 9, 11, 20, 20, 20}, 5, 14, {-1, 4, 6, 10, 10, 10}},  // ends exactly at left
      {{-1, 5, 7, 20, 20, 20}, 5, 14, {-1, 0, 2, 10, 10, 10}},         // starts exactly at left
      {{-1, 12, 18, 20, 20, 20}, 5, 14, {-1, 7, 10, 10, 10}},          // runs on past right
      {{-1, 14, 18, 20, 20, 20}, 5, 14, {-1, 9, 10, 10, 10}},          // starts at right
      {{-1, 15, 18, 20, 20, 20}, 5, 14, {-1, 10, 10, 10}},             // starts after right
      {{-1, 20, 20, 20}, 5, 14, {-1, 10, 10, 10}},                     // blank
      {{-1, 0, 20, 20, 20}, 5, 14, {-1, 0, 10, 10, 10}},               // all black
      {{-1, 0, 20, 20, 20}, 0, 19, {-1, 0, 20, 20, 20}},
      {{-1, 3, 4, 19, 20, 20, 20}, 0, 19, {-1, 3, 4, 19, 20, 20, 20}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Clipped({c.in, c.in}, c.left, 0, c.right, 1), Lines({c.out, c.out}))
        << Describe(c.in);
}

TEST(ClipRlo, ClampsTheRectangleAndRefusesEmptyOnes) {
  const Lines lines = {{-1, 1, 3, 8, 8, 8}, {-1, 0, 8, 8, 8}, {-1, 8, 8, 8}};
  // Whole image, from clamped coordinates too.
  EXPECT_EQ(Clipped(lines, 0, 0, 7, 2), lines);
  EXPECT_EQ(Clipped(lines, -5, -100, 1000, 40000), lines);

  RloImage src = MakeImage(lines), dst{};
  dst.width = 4242;
  const struct {
    int left, top, right, bottom;
  } refused[] = {{8, 0, 20, 2}, {0, 3, 7, 9}, {2, 1, 7, 1},
                 {3, 0, 3, 2},  {5, 0, 4, 2}, {0, 2, 7, 0}};
  for (const auto& r : refused) {
    EXPECT_EQ(ClipRlo(&src, &dst, r.left, r.top, r.right, r.bottom), RloErrorBadArgument);
    EXPECT_EQ(dst.width, 4242);  // untouched
  }
  FreeImage(src);
}

TEST(ClipRlo, KeepsTheHeaderAndMatchesAPixelCut) {
  std::mt19937 rng(17);
  for (int round = 0; round < 60; ++round) {
    const int w = 2 + static_cast<int>(rng() % 70), h = 2 + static_cast<int>(rng() % 20);
    const Pixels p = RandomPixels(rng, w, h, 0.4, 0.6);
    RloImage src = MakeImage(LinesFromPixels(p)), dst{};
    src.xResolution = 200;
    src.yResolution = 100;
    src.dataLength = 1234;
    const int left = static_cast<int>(rng() % (w - 1)), top = static_cast<int>(rng() % (h - 1));
    const int right = left + 1 + static_cast<int>(rng() % (w - left - 1));
    const int bottom = top + 1 + static_cast<int>(rng() % (h - top - 1));
    ASSERT_EQ(ClipRlo(&src, &dst, left, top, right, bottom), 0);
    EXPECT_TRUE(WellFormed(dst));
    EXPECT_EQ(dst.width, right - left + 1);
    EXPECT_EQ(dst.height, bottom - top + 1);
    EXPECT_EQ(dst.xResolution, 200u);
    EXPECT_EQ(dst.dataLength, 1234u);
    EXPECT_EQ(dst.type, static_cast<uint32_t>(TypeRuns));
    EXPECT_EQ(LinesOf(dst), LinesFromPixels(Cut(p, left, top, right, bottom)));
    FreeImage(dst);
    FreeImage(src);
  }
}

TEST(ClipRlo, LinesShorterThanTheImageStayInsideTheirValues) {
  // One-dimensional lines can end before the image's width.  A line ending
  // inside the rectangle keeps its own end; one ending before it is blank.
  const Lines lines = {
      {-1, 2, 5, 12, 12, 12},  // ends inside the rectangle
      {-1, 2, 4, 4, 4},        // black to an edge left of the rectangle
      {-1, 3, 3, 3},           // ends before the rectangle
      {-1, 1, 6, 6, 6},        // black to an edge exactly at left
      {-1, 7, 9, 9, 9},        // black to an edge inside
      {-1, 0, 30, 30, 30},     // longer than the image
  };
  const Lines out = Clipped(lines, 6, 0, 14, 5, 20);
  const Line blank = {-1, 9, 9, 9};
  EXPECT_EQ(out[0], (Line{-1, 6, 6, 6, 9, 9, 9}));
  EXPECT_EQ(out[1], blank);
  EXPECT_EQ(out[2], blank);
  EXPECT_EQ(out[3], blank);
  EXPECT_EQ(out[4], (Line{-1, 1, 3, 3, 3, 9, 9, 9}));
  EXPECT_EQ(out[5], (Line{-1, 0, 9, 9, 9}));
  for (size_t i = 0; i < out.size(); ++i) EXPECT_LE(out[i].size(), lines[i].size() + 3);
}

TEST(ClipRlo, CutsRowsBeyond32767) {
  Lines lines(40000, Line{-1, 4, 4, 4});
  lines[39000] = {-1, 1, 2, 4, 4, 4};
  const Lines out = Clipped(lines, 0, 38999, 3, 39001);
  EXPECT_EQ(out, (Lines{{-1, 4, 4, 4}, {-1, 1, 2, 4, 4, 4}, {-1, 4, 4, 4}}));
}

TEST(ClipRlo, FailedAllocationsLeaveNoBlock) {
  RloImage src = MakeImage({{-1, 1, 3, 8, 8, 8}, {-1, 0, 8, 8, 8}, {-1, 8, 8, 8}}), dst{};
  const long steps =
      SweepFailures([&] { return ClipRlo(&src, &dst, 1, 0, 6, 2); }, [&] { FreeImage(dst); });
  EXPECT_GE(steps, 3);
  FreeImage(src);
}

}  // namespace
