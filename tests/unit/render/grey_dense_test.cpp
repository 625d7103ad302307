// Grey views of pages that mix dense rows (many one- and two-pixel runs,
// counted by bits at 1/2, 1/3 and 1/4 across) with sparse ones (counted run
// by run): every target pixel, at every angle, shows the count of its
// source pixels, whichever way its row was counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "grey_model.h"
#include "rastel/render/grey.h"
#include "rastel/render/run_bits.h"
#include "screen.h"
#include "support/images.h"

using namespace render_test;
using namespace testing_rastel;

namespace {

using Raw = std::vector<std::vector<uint32_t>>;

// Bands of rows: dithered (about half the pixels black, in short runs),
// blank, dithered between long runs (black from columns 37, 111, 185 and
// 259 on, 37 pixels long), and single pixels.
Pixels MixedPage(int width, int height) {
  Pixels page(height, PixelRow(width, 0));
  uint32_t seed = 7;
  for (int y = 0; y < height; ++y) {
    const int band = (y / 5) % 4;
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245 + 12345;
      switch (band) {
        case 0:
          page[y][x] = (seed >> 16) & 1;
          break;
        case 1:
          break;
        case 2:
          page[y][x] = (x / 37) % 2 ? 1 : (seed >> 16) & 1;
          break;
        default:
          page[y][x] = ((seed >> 16) % 11) == 0;
          break;
      }
    }
  }
  return page;
}

// Where the drawer places target pixel (row i, column col) of an outH x outW
// view turned by `angle`.
Raw Turned(const Raw& view, int angle) {
  const int h = static_cast<int>(view.size()), w = static_cast<int>(view[0].size());
  const bool quarter = angle == 90 || angle == 270;
  Raw out(quarter ? w : h, std::vector<uint32_t>(quarter ? h : w, 0));
  for (int i = 0; i < h; ++i)
    for (int col = 0; col < w; ++col) {
      const uint32_t v = view[i][col];
      switch (angle) {
        case 0:
          out[i][col] = v;
          break;
        case 180:
          out[h - 1 - i][w - 1 - col] = v;
          break;
        case 90:
          out[w - 1 - col][i] = v;
          break;
        default:
          out[col][h - 1 - i] = v;
          break;
      }
    }
  return out;
}

TEST(DrawGreyDense, MixedRowsMatchAPlainModelAtEveryAngle) {
  EnsureScreen();
  if (!GreyScreen()) GTEST_SKIP() << "no grey drawing on this screen";
  const Pixels page = MixedPage(301, 93);
  RloImage image = MakeImage(LinesFromPixels(page), 301);
  struct Case {
    uint32_t xNum, xDen, yNum, yDen;
    ClipRect rect;
  } cases[] = {
      // Whole page; the last target row is the bottom row, counted alone and doubled.
      {1, 2, 1, 2, {0, 0, 300, 92}},
      {1, 3, 1, 3, {0, 0, 300, 91}},
      {1, 4, 1, 4, {0, 0, 300, 92}},
      // Rectangles cutting runs on both sides, left edges in the middle of words.
      {1, 2, 1, 3, {5, 1, 290, 88}},
      {1, 3, 1, 4, {63, 2, 200, 89}},
      {1, 4, 1, 2, {1, 0, 64, 92}},
      {2, 6, 2, 3, {17, 3, 299, 90}},
      {1, 2, 3, 1, {129, 4, 131, 40}},
      // Long runs that start left of the rectangle, or on its last column
      // (widths whose last column lands inside the view).
      {1, 2, 1, 2, {51, 0, 111, 92}},
      {1, 4, 1, 3, {36, 1, 185, 92}},
      {1, 3, 1, 2, {39, 0, 259, 91}},
  };
  for (const Case& k : cases) {
    for (int angle : {0, 90, 180, 270}) {
      rastel::RloTestForgetGrey();
      Canvas c = MakeCanvas(160, 300, 0);
      FillCanvas(c, 0);
      ASSERT_EQ(DrawGreyClipImageAtPoint(c.dc, &image, k.xNum, k.xDen, k.yNum, k.yDen, angle,
                                         &k.rect, 0, 0),
                0);
      const Raw expected = Turned(
          GreyModelView(page, k.xNum, k.xDen, k.yNum, k.yDen, k.rect, c.bitsPerPixel), angle);
      ASSERT_LE(expected.size(), 300u);
      ASSERT_LE(expected[0].size(), 160u);
      Raw shown = RawPixels(c);
      shown.resize(expected.size());
      for (auto& row : shown) row.resize(expected[0].size());
      EXPECT_EQ(FirstDifference(shown, expected), "")
          << k.xNum << "/" << k.xDen << " " << k.yNum << "/" << k.yDen << " angle " << angle;
      FreeCanvas(c);
    }
  }
  FreeImage(image);
  rastel::RloTestForgetGrey();
}

// Bands of rows of one density each (mean run lengths from one pixel to
// long runs, and blank rows), so that rows go by bits and by runs and the
// choice changes at every band edge; some lines start black, some end black
// at the right edge, and some (as one-dimensional T.4 data can) run past it.
Lines BandedLines(int width, int height, uint32_t seed, Pixels* pixels) {
  const int means[] = {1, 2, 3, 0, 6, 20, 1, 2};
  Lines lines = BandedRuns(width, height, seed, means, 8, 1);
  for (Line& line : lines)
    for (int i = 0; i < 3; ++i) line.push_back(static_cast<int16_t>(width));
  *pixels = PixelsFromLines(lines, width);
  return lines;
}

// With and without the AVX2 groups of runs (where the processor has them).
TEST(DrawGreyDense, BandsOfEveryDensityMatchThePlainModel) {
  EnsureScreen();
  if (!GreyScreen()) GTEST_SKIP() << "no grey drawing on this screen";
  for (bool avx2 : {true, false}) {
    rastel::RloTestUseRunGroupsAvx2(avx2);
    struct Ratio {
      uint32_t xNum, xDen, yNum, yDen;
    } ratios[] = {{1, 2, 1, 2}, {1, 3, 1, 3}, {1, 4, 1, 4},
                  {1, 2, 1, 4}, {1, 4, 1, 2}, {1, 3, 1, 1}};
    // Up to 700 columns: bit rows of more than eight words, whose colours
    // carry from one group of four words to the next.
    for (int width : {61, 64, 65, 127, 129, 250, 700}) {
      Pixels page;
      const Lines lines = BandedLines(width, 75, static_cast<uint32_t>(width), &page);
      RloImage image = MakeImage(lines, width);
      const ClipRect rects[] = {
          {0, 0, width - 1, 74}, {1, 2, width - 2, 70}, {width / 3, 5, width - 1, 74}};
      for (const Ratio& k : ratios) {
        for (const ClipRect& rect : rects) {
          for (int angle : {0, 270}) {
            rastel::RloTestForgetGrey();
            Canvas c = MakeCanvas(360, 360, 0);
            FillCanvas(c, 0);
            ASSERT_EQ(DrawGreyClipImageAtPoint(c.dc, &image, k.xNum, k.xDen, k.yNum, k.yDen, angle,
                                               &rect, 0, 0),
                      0);
            const Raw expected = Turned(
                GreyModelView(page, k.xNum, k.xDen, k.yNum, k.yDen, rect, c.bitsPerPixel), angle);
            Raw shown = RawPixels(c);
            shown.resize(expected.size());
            for (auto& row : shown) row.resize(expected[0].size());
            EXPECT_EQ(FirstDifference(shown, expected), "")
                << "width " << width << " " << k.xNum << "/" << k.xDen << " " << k.yNum << "/"
                << k.yDen << " rect from " << rect.left << " angle " << angle
                << (avx2 ? " AVX2" : "");
            FreeCanvas(c);
          }
        }
      }
      FreeImage(image);
    }
  }
  rastel::RloTestUseRunGroupsAvx2(true);
  rastel::RloTestForgetGrey();
}

// Redraws of one view count their dense rows from bit rows kept since the
// view before (pages of a million source pixels and more): every drawing
// shows the page as it is then, also when its lines were changed in place
// between drawings (the same blocks holding other values), or point to
// other values.
TEST(DrawGreyDense, RedrawsShowThePageAsItIsNow) {
  EnsureScreen();
  if (!GreyScreen()) GTEST_SKIP() << "no grey drawing on this screen";
  const int width = 1200, height = 900;
  Pixels page = MixedPage(width, height);
  RloImage image = MakeImage(LinesFromPixels(page), width);
  auto shownIs = [&](const Pixels& now, uint32_t den, const char* what) {
    const ClipRect rect{0, 0, width - 1, height - 1};
    Canvas c = MakeCanvas(width / 2 + 16, height / 2 + 1, 0);
    FillCanvas(c, 0);
    ASSERT_EQ(DrawGreyClipImageAtPoint(c.dc, &image, 1, den, 1, den, 0, &rect, 0, 0), 0);
    const Raw expected = GreyModelView(now, 1, den, 1, den, rect, c.bitsPerPixel);
    Raw shown = RawPixels(c);
    shown.resize(expected.size());
    for (auto& row : shown) row.resize(expected[0].size());
    EXPECT_EQ(FirstDifference(shown, expected), "") << what << " at 1/" << den;
    FreeCanvas(c);
  };
  rastel::RloTestForgetGrey();
  for (uint32_t den : {2u, 3u}) {
    for (int view = 0; view < 3; ++view) shownIs(page, den, "the same page again");
    // A dithered line's runs moved one column right, in place.
    const int moved = den == 2 ? 101 : 141;
    int16_t* line = image.runs + image.lineIndex[moved];
    for (int k = 1; line[k] < line[k + 1] && line[k + 1] < width - 1; k += 2) {
      ++line[k];
      ++line[k + 1];
    }
    page[moved] = PixelsFromLines({Line(line, image.runs + image.lineIndex[moved + 1])}, width)[0];
    shownIs(page, den, "a line changed in place");
    shownIs(page, den, "the changed page again");
  }
  // Line 300 (dithered) starts where line 299 (single pixels) does: it
  // shows those values, and line 299 has none of its own before it.
  image.lineIndex[300] = image.lineIndex[299];
  page[300] = page[299];
  shownIs(page, 3, "a line pointing to other values");
  shownIs(page, 3, "the changed page again");
  FreeImage(image);
  rastel::RloTestForgetGrey();
}

}  // namespace
