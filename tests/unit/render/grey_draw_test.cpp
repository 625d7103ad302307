// Grey views: counts of black source pixels under each target pixel, shown
// as the screen's greys, placed and turned as asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "grey_model.h"
#include "rastel/platform/test_hooks.h"
#include "rastel/render/grey.h"
#include "screen.h"
#include "support/images.h"

using namespace render_test;
using namespace testing_rastel;

namespace {

using Raw = std::vector<std::vector<uint32_t>>;

// 16 x 4, seen at 1/2 both ways (m = 4; target column 0 has one source
// column of its own and gets 1 added after each counted row that reached it).
//   target row 0 = source row 0 counted alone and doubled;
//   target row 1 = source rows 1 and 2; row 3 is never counted.
Lines SmallPage() {
  Pixels p(4, PixelRow(16, 0));
  for (int x : {9, 10}) p[0][x] = 1;
  for (int x : {0, 1, 2, 3, 4, 5, 7}) p[1][x] = 1;
  for (int x : {1, 2, 3, 6}) p[2][x] = 1;
  for (int x = 11; x < 16; ++x) p[3][x] = 1;
  return LinesFromPixels(p);
}
// Counts by hand, target columns 0..7:
//   row 0: source columns 9, 10 in row 0, doubled -> column 5 = 4.
//   row 1: column 0: 1 (row 1) + 1, then + 1 after row 2 = 3;
//          column 1 (source 1, 2): 2 + 2; column 2 (3, 4): 2 + 1;
//          column 3 (5, 6): 1 + 1; column 4 (7, 8): 1.
const int kCounts[2][8] = {{0, 0, 0, 0, 0, 4, 0, 0}, {3, 4, 3, 2, 1, 0, 0, 0}};
// Counts 0..4 at m = 4: white, grey 128, grey 48, grey 16, black on the full
// ladder; the five steps of the short one.
const int kFullLevels[5] = {0, 8, 13, 15, 16};
const int kShortSteps[5] = {0, 1, 2, 3, 4};

uint32_t ValueOfCount(int count) {
  const rastel::GreyProbeResult& p = rastel::GreyProbe();
  return p.fullLadder ? p.ladderLevels[kFullLevels[count]] : p.shortLevels[kShortSteps[count]];
}

// The canvas after drawing the small page's view at (x, y) turned by
// `angle`: a bitmap of 16-pixel rows, white where no target pixel lies.
Raw ExpectedSmall(const Canvas& c, int angle, int x, int y) {
  Raw out(c.height, std::vector<uint32_t>(c.width, 0));
  const bool quarter = angle != 0 && angle != 180;
  const int bw = 16, bh = quarter ? 8 : 2;
  // The drawer's bitmap starts as bytes 0xFF (palette index 255, or
  // 0xFFFF), or as the screen's white on true colour.
  const uint32_t pad = c.bitsPerPixel == 8    ? 255
                       : c.bitsPerPixel == 16 ? 0xFFFF
                                              : rastel::GreyProbe().ladderLevels[0];
  std::vector<std::vector<uint32_t>> bitmap(bh, std::vector<uint32_t>(bw, pad));
  for (int i = 0; i < 2; ++i)
    for (int col = 0; col < 8; ++col) {
      const uint32_t v = ValueOfCount(kCounts[i][col]);
      switch (angle) {
        case 0:
          bitmap[i][col] = v;
          break;
        case 180:
          bitmap[1 - i][7 - col] = v;
          break;
        case 90:
          bitmap[7 - col][i] = v;
          break;
        case 270:
          bitmap[col][1 - i] = v;
          break;
        default:
          break;
      }
    }
  for (int r = 0; r < bh; ++r)
    for (int q = 0; q < bw; ++q)
      if (y + r >= 0 && y + r < c.height && x + q >= 0 && x + q < c.width)
        out[y + r][x + q] = bitmap[r][q];
  return out;
}

TEST(DrawGrey, LevelsOfHandCountedPixelsAtEveryAngle) {
  EnsureScreen();
  RloImage image = MakeImage(SmallPage(), 16);
  const ClipRect rect{0, 0, 15, 3};
  for (int angle : {0, 90, 180, 270, 45}) {
    // Inside the canvas, up to its last column and row, one past them, and
    // off its top left corner: written in place or copied, clipped.
    for (auto [x, y] : {std::pair{3, 2}, std::pair{14, 12}, std::pair{15, 13}, std::pair{-5, -1}}) {
      rastel::RloTestForgetGrey();
      Canvas c = MakeCanvas(30, 20, 0);
      FillCanvas(c, 0);
      // The first view of a ratio leaves its column map in the cache; the
      // second, drawn over the first, must leave nothing.
      DrawGreyClipImageAtPoint(c.dc, &image, 1, 2, 1, 2, angle, &rect, x, y);
      const long blocks = RloTestLiveBlocks(), objects = RloTestLiveGdiObjects();
      const int32_t r = DrawGreyClipImageAtPoint(c.dc, &image, 1, 2, 1, 2, angle, &rect, x, y);
      EXPECT_EQ(RloTestLiveBlocks(), blocks);
      EXPECT_EQ(RloTestLiveGdiObjects(), objects);
      if (!GreyScreen()) {
        EXPECT_EQ(r, 106);
        EXPECT_EQ(FirstDifference(RawPixels(c), Raw(20, std::vector<uint32_t>(30, 0))), "");
      } else {
        ASSERT_EQ(r, 0) << "angle " << angle;
        EXPECT_EQ(FirstDifference(RawPixels(c), ExpectedSmall(c, angle, x, y)), "")
            << "angle " << angle << " at " << x << "," << y;
      }
      FreeCanvas(c);
    }
  }
  FreeImage(image);
  rastel::RloTestForgetGrey();
}

TEST(DrawGrey, CountsMatchAPlainModelAtManyRatios) {
  EnsureScreen();
  if (!GreyScreen()) GTEST_SKIP() << "no grey drawing on this screen";
  Pixels page(61, PixelRow(203, 0));
  uint32_t seed = 99;
  for (auto& row : page)
    for (auto& px : row) {
      seed = seed * 1103515245 + 12345;
      px = ((seed >> 16) % 7) < 3;
    }
  RloImage image = MakeImage(LinesFromPixels(page), 203);
  struct Case {
    uint32_t xNum, xDen, yNum, yDen;
    ClipRect rect;
  } cases[] = {
      {1, 2, 1, 2, {0, 0, 202, 60}},  {2, 5, 3, 7, {7, 3, 190, 58}},
      {1, 3, 1, 3, {1, 1, 202, 60}},  {1, 4, 1, 4, {0, 5, 150, 60}},
      {3, 7, 1, 5, {13, 0, 202, 40}}, {2, 4, 3, 6, {0, 0, 202, 60}},
      {1, 85, 1, 3, {0, 0, 202, 60}}, {2, 3, 1, 2, {50, 10, 120, 30}},
      {1, 2, 2, 1, {0, 0, 202, 60}},
  };
  for (const Case& k : cases) {
    rastel::RloTestForgetGrey();
    Canvas c = MakeCanvas(110, 130, 0);
    FillCanvas(c, 0);
    ASSERT_EQ(
        DrawGreyClipImageAtPoint(c.dc, &image, k.xNum, k.xDen, k.yNum, k.yDen, 0, &k.rect, 0, 0),
        0);
    const Raw model = GreyModelView(page, k.xNum, k.xDen, k.yNum, k.yDen, k.rect, c.bitsPerPixel);
    ASSERT_LE(model.size(), 130u);
    ASSERT_LE(model[0].size(), 110u);
    // The view itself; its white padding is checked elsewhere.
    Raw shown = RawPixels(c);
    shown.resize(model.size());
    for (auto& row : shown) row.resize(model[0].size());
    EXPECT_EQ(FirstDifference(shown, model), "")
        << k.xNum << "/" << k.xDen << " " << k.yNum << "/" << k.yDen;
    FreeCanvas(c);
  }
  FreeImage(image);
  rastel::RloTestForgetGrey();
}

TEST(DrawGrey, CountsAboveTheTablesReachShowBlack) {
  // 3/256 across rounds to a factor of 85 (m = 255 with three rows), but
  // some target columns take 86 source columns: 258 black pixels in a
  // fully black area.  A count that wrapped would show as near white.
  EnsureScreen();
  if (!GreyScreen()) GTEST_SKIP() << "no grey drawing on this screen";
  Pixels p(6, PixelRow(768, 1));
  RloImage image = MakeImage(LinesFromPixels(p), 768);
  const ClipRect rect{0, 0, 767, 5};
  rastel::RloTestForgetGrey();
  Canvas c = MakeCanvas(20, 4, 0);
  ASSERT_EQ(DrawGreyClipImageAtPoint(c.dc, &image, 3, 256, 1, 3, 0, &rect, 0, 0), 0);
  const rastel::GreyProbeResult& probe = rastel::GreyProbe();
  const uint32_t black = probe.fullLadder ? probe.ladderLevels[16] : probe.shortLevels[4];
  const Raw raw = RawPixels(c);
  // outW = 9; target row 1 counts source rows 2, 3 and 4.
  for (int col = 0; col < 9; ++col) EXPECT_EQ(raw[1][col], black) << "column " << col;
  FreeCanvas(c);
  FreeImage(image);
  rastel::RloTestForgetGrey();
}

TEST(DrawGrey, AnyRectangleScaleOrPointDrawsOrGivesItsCode) {
  EnsureScreen();
  const bool grey = GreyScreen();
  Pixels page(40, PixelRow(100, 0));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) page[y][x] = ((x * 7 + y * 3) % 5) < 2;
  RloImage image = MakeImage(LinesFromPixels(page), 100);
  struct Case {
    uint32_t xNum, xDen, yNum, yDen;
    ClipRect rect;
    int x, y;
    int32_t onGrey;  // the result on an 8- or 16-bit screen
    bool drawn;      // something shows on the canvas
  } cases[] = {
      {1, 2, 1, 2, {10, 10, 10, 30}, 0, 0, 101, false},      // right = left
      {1, 2, 1, 2, {10, 30, 50, 29}, 0, 0, 101, false},      // bottom above top
      {1, 2, 1, 2, {200, 0, 300, 39}, 0, 0, 0, false},       // beyond the right edge
      {1, 2, 1, 2, {0, 50, 99, 90}, 0, 0, 0, false},         // below the last row
      {0, 2, 1, 2, {0, 0, 99, 39}, 0, 0, 101, false},        // scale number 0
      {1, 2, 1, 0x10000, {0, 0, 99, 39}, 0, 0, 101, false},  // 0 in its low 16 bits
      {1, 86, 1, 3, {0, 0, 99, 39}, 0, 0, 101, false},       // m = 258
      {1, 85, 1, 3, {0, 0, 99, 39}, 0, 0, 0, true},          // m = 255, the limit
      {1, 86, 1, 1, {0, 0, 99, 39}, 0, 0, 0, true},          // one row counted: m = 86
      {65535, 1, 1, 2, {0, 0, 99, 39}, 0, 0, 101, false},    // far too wide a view
      {1, 65535, 1, 65535, {0, 0, 99, 39}, 0, 0, 101, false},
      {1, 3, 1, 3, {-1000, -1000, 5000, 5000}, -7, -3, 0, true},  // clipped to the image
      {2, 5, 3, 7, {13, 1, 98, 38}, 25, 30, 0, true},
      {1, 4, 1, 4, {0, 0, 99, 39}, -32768, 32767, 0, false},  // far off the canvas
  };
  for (const Case& k : cases) {
    rastel::RloTestForgetGrey();
    Canvas c = MakeCanvas(60, 40, 0);
    FillCanvas(c, 0);
    DrawGreyClipImageAtPoint(c.dc, &image, k.xNum, k.xDen, k.yNum, k.yDen, 0, &k.rect, k.x, k.y);
    const long blocks = RloTestLiveBlocks(), objects = RloTestLiveGdiObjects();
    const int32_t r = DrawGreyClipImageAtPoint(c.dc, &image, k.xNum, k.xDen, k.yNum, k.yDen, 0,
                                               &k.rect, k.x, k.y);
    // Elsewhere only an empty rectangle is refused before the depth is.
    const bool emptyRect = k.rect.right <= k.rect.left || k.rect.bottom <= k.rect.top;
    const int32_t expected = grey || emptyRect ? k.onGrey : 106;
    EXPECT_EQ(r, expected) << k.xNum << "/" << k.xDen << " " << k.yNum << "/" << k.yDen;
    EXPECT_EQ(RloTestLiveBlocks(), blocks);
    EXPECT_EQ(RloTestLiveGdiObjects(), objects);
    const Raw raw = RawPixels(c);
    bool touched = false;
    for (const auto& row : raw)
      for (uint32_t v : row) touched |= v != 0;
    EXPECT_EQ(touched, grey && k.drawn)
        << k.xNum << "/" << k.xDen << " " << k.yNum << "/" << k.yDen;
    FreeCanvas(c);
  }
  // A rectangle reaching beyond the image draws as the image's own.
  if (grey) {
    Canvas a = MakeCanvas(60, 40, 0), b = MakeCanvas(60, 40, 0);
    const ClipRect wide{-30, -30, 400, 400}, exact{0, 0, 99, 39};
    ASSERT_EQ(DrawGreyClipImageAtPoint(a.dc, &image, 1, 3, 1, 3, 90, &wide, 2, 2), 0);
    ASSERT_EQ(DrawGreyClipImageAtPoint(b.dc, &image, 1, 3, 1, 3, 90, &exact, 2, 2), 0);
    EXPECT_EQ(FirstDifference(RawPixels(a), RawPixels(b)), "");
    FreeCanvas(a);
    FreeCanvas(b);
  }
  FreeImage(image);
  rastel::RloTestForgetGrey();
}

TEST(DrawGrey, EachFailedAcquisitionGivesItsCodeAndReleasesEverything) {
  EnsureScreen();
  RloImage image = MakeImage(SmallPage(), 16);
  const ClipRect rect{0, 0, 15, 3};
  Canvas c = MakeCanvas(30, 20, 0);
  rastel::RloTestForgetGrey();
  // Warm the column-map cache: its maps live to the end of the process.
  const int32_t ok = DrawGreyClipImageAtPoint(c.dc, &image, 1, 2, 1, 2, 90, &rect, 0, 0);
  const long blocks = RloTestLiveBlocks(), objects = RloTestLiveGdiObjects();
  for (long n = 1;; ++n) {
    ASSERT_LT(n, 50);
    rastel::RloTestForgetGrey();
    RloTestSetFailAt(n);
    const int32_t r = DrawGreyClipImageAtPoint(c.dc, &image, 1, 2, 1, 2, 90, &rect, 0, 0);
    const bool injected = RloTestAcquisitions() >= n;
    RloTestSetFailAt(0);
    EXPECT_EQ(RloTestLiveBlocks(), blocks) << "acquisition " << n;
    EXPECT_EQ(RloTestLiveGdiObjects(), objects) << "acquisition " << n;
    if (!injected) {
      EXPECT_EQ(r, ok);
      break;
    }
    const rastel::GreyProbeResult& probe = rastel::GreyProbe();
    if (!probe.probed) {
      EXPECT_EQ(r, 100) << "acquisition " << n;
    } else if (r == 0) {
      // Only the palette may be missing: the fixed steps of the short ladder serve.
      EXPECT_EQ(probe.depth, 8) << "acquisition " << n;
      EXPECT_FALSE(probe.fullLadder) << "acquisition " << n;
    } else {
      EXPECT_EQ(r, GreyScreen() ? 102 : 106) << "acquisition " << n;
    }
  }
  // The screen question fails the same way: 0, nothing left behind.
  for (long n = 1;; ++n) {
    ASSERT_LT(n, 50);
    rastel::RloTestForgetGrey();
    RloTestSetFailAt(n);
    const int32_t r = IsScaleToGreySupported();
    const bool injected = RloTestAcquisitions() >= n;
    RloTestSetFailAt(0);
    EXPECT_EQ(RloTestLiveBlocks(), blocks) << "acquisition " << n;
    EXPECT_EQ(RloTestLiveGdiObjects(), objects) << "acquisition " << n;
    if (!injected) break;
    EXPECT_EQ(r, rastel::GreyProbe().probed && GreyScreen() ? 1 : 0) << "acquisition " << n;
  }
  FreeCanvas(c);
  FreeImage(image);
  rastel::RloTestForgetGrey();
}

}  // namespace
