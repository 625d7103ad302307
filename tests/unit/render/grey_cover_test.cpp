// Grey views show what their pixels stand for at every ratio: all black
// is black and all white is white whatever number of source pixels a
// target pixel covers, half black a middle grey; pages of one pixel are
// drawn; a new screen is probed again.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "rastel/render/grey.h"
#include "screen.h"
#include "support/images.h"

using namespace render_test;
using namespace testing_rastel;

namespace {

using Raw = std::vector<std::vector<uint32_t>>;

uint32_t Table(int count) {
  HDC screen = GetDC(GetDesktopWindow());
  const int depth = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(GetDesktopWindow(), screen);
  return depth == 8    ? rastel::greyTable8[count]
         : depth == 16 ? rastel::greyTable16[count]
                       : rastel::greyTable32[count];
}

enum class Fill { Black, White, Half };

Pixels Page(int width, int height, Fill fill) {
  Pixels p(height, PixelRow(width, 0));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p[y][x] = fill == Fill::Black ? 1 : fill == Fill::White ? 0 : (x + y) % 2;
  return p;
}

TEST(GreyCover, SolidAndHalfAreasAtEveryRatio) {
  EnsureScreen();
  if (!GreyScreen()) GTEST_SKIP() << "no grey drawing on this screen";
  struct Ratio {
    uint32_t xNum, xDen, yNum, yDen;
  };
  const Ratio ratios[] = {{1, 2, 1, 2},     {1, 3, 1, 3},     {1, 4, 1, 4},   {1, 5, 1, 5},
                          {1, 6, 1, 6},     {1, 7, 1, 7},     {1, 8, 1, 8},   {2, 6, 2, 6},
                          {22, 59, 22, 59}, {11, 32, 11, 32}, {7, 20, 7, 20}, {2, 5, 3, 7},
                          {3, 8, 3, 8},     {1, 2, 1, 3},     {2, 3, 1, 4}};
  const int width = 177, height = 131;
  for (Fill fill : {Fill::Black, Fill::White, Fill::Half}) {
    RloImage image = MakeImage(LinesFromPixels(Page(width, height, fill)), width);
    const ClipRect rect{0, 0, width - 1, height - 1};
    for (const Ratio& q : ratios)
      for (int angle : {0, 90}) {
        SCOPED_TRACE(testing::Message()
                     << q.xNum << "/" << q.xDen << " " << q.yNum << "/" << q.yDen << " angle "
                     << angle << " fill " << static_cast<int>(fill));
        Canvas c = MakeCanvas(200, 200, 0);
        // (A pixel of fewer than two source columns cannot be half black.)
        if (fill == Fill::Half && 2 * q.xNum > q.xDen) {
          FreeCanvas(c);
          continue;
        }
        ASSERT_EQ(DrawGreyClipImageAtPoint(c.dc, &image, q.xNum, q.xDen, q.yNum, q.yDen, angle,
                                           &rect, 0, 0),
                  0);
        const int outW = static_cast<int>((width * q.xNum + q.xDen / 2) / q.xDen);
        const int outH = static_cast<int>((height * q.yNum + q.yDen / 2) / q.yDen);
        const int p = static_cast<int>((q.yDen + q.yNum / 2) / q.yNum);
        const int m = rastel::GreyMaxCount(q.xNum, q.xDen, p);
        const Raw raw = RawPixels(c);
        std::set<uint32_t> allowed;
        if (fill == Fill::Black) allowed = {Table(255)};
        if (fill == Fill::White) allowed = {Table(0)};
        if (fill == Fill::Half) allowed = {Table(m / 2), Table((m + 1) / 2)};
        int wrong = 0;
        std::string first;
        for (int i = 0; i < outH; ++i)
          for (int j = 0; j < outW; ++j) {
            // Half black: the first and the last row and column count
            // fewer rows or columns of the pattern than they stand for.
            if (fill == Fill::Half && (i == 0 || j == 0 || i >= outH - 1 || j >= outW - 1))
              continue;
            const uint32_t v = angle == 0 ? raw[i][j] : raw[outW - 1 - j][i];
            if (!allowed.count(v) && wrong++ == 0)
              first = std::to_string(j) + "," + std::to_string(i) + " = " + std::to_string(v);
          }
        EXPECT_EQ(wrong, 0) << "first " << first;
        FreeCanvas(c);
      }
    FreeImage(image);
  }
  rastel::RloTestForgetGrey();
}

// A page one pixel wide or high is drawn whole, in black and white and in
// grey; a cut-out of one column of a wider page is still refused.
TEST(GreyCover, PagesOfOnePixelAreDrawn) {
  EnsureScreen();
  struct Case {
    int width, height;
  } cases[] = {{1, 9}, {9, 1}, {1, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.width << " x " << k.height);
    RloImage image = MakeImage(LinesFromPixels(Page(k.width, k.height, Fill::Black)), k.width);
    const ClipRect all{0, 0, k.width - 1, k.height - 1};
    Canvas c = MakeCanvas(16, 16, 0);
    ASSERT_EQ(DrawImage(c.dc, &image, 1, 1, 1, 1, 0), 0);
    EXPECT_EQ(RawPixels(c)[k.height - 1][k.width - 1], 0u);  // black is 0 at every depth
    FillCanvas(c, WhiteOf(c));
    ASSERT_EQ(DrawClipImageAtPoint(c.dc, &image, 1, 1, 1, 1, 90, &all, 0, 0, 0), 0);
    EXPECT_EQ(RawPixels(c)[k.width - 1][k.height - 1], 0u);
    HBITMAP bitmap = nullptr;
    uint8_t* bits = nullptr;
    ASSERT_EQ(GetBitmapOfRect(&image, 1, 1, 1, 1, 0, &all, &bitmap, &bits), 0);
    DeleteObject(bitmap);
    GlobalFree(GlobalHandle(bits));
    if (GreyScreen()) {
      FillCanvas(c, WhiteOf(c));
      rastel::RloTestForgetGrey();
      ASSERT_EQ(DrawGreyClipImageAtPoint(c.dc, &image, 1, 2, 1, 2, 0, &all, 0, 0), 0);
      EXPECT_EQ(RawPixels(c)[0][0], Table(255));
    }
    FreeCanvas(c);
    FreeImage(image);
  }
  RloImage wide = MakeImage(LinesFromPixels(Page(9, 9, Fill::Black)), 9);
  const ClipRect column{3, 0, 3, 8};
  Canvas c = MakeCanvas(16, 16, 0);
  EXPECT_EQ(DrawClipImageAtPoint(c.dc, &wide, 1, 1, 1, 1, 0, &column, 0, 0, 0),
            RloErrorBadArgument);
  FreeCanvas(c);
  FreeImage(wide);
  rastel::RloTestForgetGrey();
}

#ifndef _WIN32
// Natively a host can choose another screen: the greys measured on the
// one before do not serve it, the probe runs again.
TEST(GreyCover, AnotherScreenIsProbedAgain) {
  const ScreenShape& shape = EnsureScreen();
  RloImage image = MakeImage(LinesFromPixels(Page(40, 40, Fill::Half)), 40);
  const ClipRect all{0, 0, 39, 39};
  for (int depth : {16, 8, 32, 16}) {
    SCOPED_TRACE(testing::Message() << depth << " bits");
    ASSERT_TRUE(RloSetScreen(1024, 768, depth));
    EXPECT_EQ(IsScaleToGreySupported(), 1);
    EXPECT_EQ(rastel::GreyProbe().depth, depth);
    Canvas c = MakeCanvas(24, 24, 0);
    EXPECT_EQ(DrawGreyClipImageAtPoint(c.dc, &image, 1, 2, 1, 2, 0, &all, 0, 0), 0);
    EXPECT_EQ(RawPixels(c)[5][5], Table(2));  // two of four black
    FreeCanvas(c);
  }
  ASSERT_TRUE(RloSetScreen(shape.width, shape.height, shape.depth));
  rastel::RloTestForgetGrey();
  FreeImage(image);
}
#endif

}  // namespace
