// Black and white views: the drawing exports show exactly the combined
// transform's image, expanded, at the point asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rastel/platform/test_hooks.h"
#include "rastel/render/grey.h"
#include "screen.h"
#include "support/images.h"

using namespace render_test;
using namespace testing_rastel;

namespace {

using Raw = std::vector<std::vector<uint32_t>>;

// Lays each row out as runs of 1 to 9 pixels of one colour, the last cut at the row's end.
// Neighbouring runs may draw the same colour and merge. The seed is taken by value, so equal
// arguments give equal pages.
Pixels RandomPixels(int width, int height, uint32_t seed) {
  Pixels pixels(height, PixelRow(width, 0));
  for (auto& row : pixels) {
    int x = 0;
    while (x < width) {
      seed = seed * 1103515245 + 12345;
      const int run = 1 + (seed >> 16) % 9, colour = (seed >> 8) & 1;
      for (int i = 0; i < run && x < width; ++i) row[x++] = static_cast<uint8_t>(colour);
    }
  }
  return pixels;
}

uint32_t BlackOf(const Canvas&) { return 0; }

// The canvas the combined transform's result gives when placed at (x, y).
// Returns the transform's result code; the canvas stays white on failure.
int32_t Expected(const RloImage& image, const Canvas& c, uint32_t xNum, uint32_t xDen,
                 uint32_t yNum, uint32_t yDen, int32_t angle, const ClipRect& rect, int x, int y,
                 Raw* out) {
  // The canvas is filled before the transform runs, so that a refused view expects a white canvas:
  // the drawing call must then have painted nothing.
  out->assign(c.height, std::vector<uint32_t>(c.width, WhiteOf(c)));
  RloImage view;
  const int32_t r = ScaleRotateAndClipImage(&image, &view, xNum, xDen, yNum, yDen, angle, &rect);
  if (r != 0) return r;
  const Pixels pixels = PixelsFromLines(LinesOf(view), view.width);
  // Clips by hand, and only black needs writing over the white. At y = -6 the view's rows 0 to 5
  // are dropped and row 6 lands on canvas row 0.
  for (int row = 0; row < view.height; ++row)
    for (int col = 0; col < view.width; ++col)
      if (pixels[row][col] && y + row >= 0 && y + row < c.height && x + col >= 0 &&
          x + col < c.width)
        (*out)[y + row][x + col] = BlackOf(c);
  FreeImage(view);
  return 0;
}

std::string PagesDir() {
  const char* dir = std::getenv("RASTEL_PAGES");
  // A std::string must not be built from a null pointer, so an unset variable becomes the empty
  // string that callers test for.
  return dir ? dir : "";
}

TEST(DrawImage, ARealPageAtOneToOneIsThePagePixelForPixel) {
  const std::string dir = PagesDir();
  if (dir.empty())
    GTEST_SKIP() << "RASTEL_PAGES is not set: make it with scripts/make-pages.sh DIR";
  Pixels page;
  ASSERT_TRUE(ReadPbm(dir + "/text200.pbm", page)) << dir << "/text200.pbm";
  RloImage image = MakeImage(LinesFromPixels(page), static_cast<int>(page[0].size()));
  for (int bpp : {1, 0}) {
    Canvas c = MakeCanvas(image.width, image.height, bpp);
    FillCanvas(c, 0);  // all black: every white pixel must be painted too
    ASSERT_EQ(DrawImage(c.dc, &image, 1, 1, 1, 1, 0), 0);
    const Raw raw = RawPixels(c);
    // Mismatches are summed, each comparison adding 0 or 1, so a bad page gives one failure with a
    // total instead of one per pixel.
    long wrong = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        wrong += raw[y][x] != (page[y][x] ? BlackOf(c) : WhiteOf(c));
    EXPECT_EQ(wrong, 0) << "pixels differing on a " << c.bitsPerPixel << "-bit canvas";
    FreeCanvas(c);
  }
  FreeImage(image);
}

TEST(DrawClipImageAtPoint, ViewsAreTheCombinedTransformExpanded) {
  RloImage image = MakeImage(LinesFromPixels(RandomPixels(61, 47, 7)), 61);
  // Right and bottom are inclusive: {0, 0, 60, 46} is the whole 61 by 47 page. An angle of 90 +
  // 65536 has 90 in its low 16 bits; whichever way it is read, the expectation comes from the
  // transform given the same angle.
  struct Case {
    uint32_t xNum, xDen, yNum, yDen;
    int32_t angle;
    ClipRect rect;
    int x, y;
    uint32_t grey;
  } cases[] = {
      {1, 1, 1, 1, 0, {0, 0, 60, 46}, 0, 0, 0},
      {1, 1, 1, 1, 0, {5, 3, 40, 30}, 7, 4, 0},
      {1, 2, 1, 2, 0, {0, 0, 60, 46}, 3, 2, 0},
      {2, 3, 3, 2, 90, {4, 2, 59, 44}, 0, 0, 0},
      {3, 2, 1, 1, 180, {10, 10, 50, 40}, -20, -6, 0},
      {1, 3, 2, 1, 270, {0, 0, 60, 46}, 1, 1, 0},
      {1, 1, 1, 1, 90 + 65536, {0, 0, 60, 46}, -30, -30, 0},
      {1, 1, 1, 1, 0, {-10, -10, 30, 20}, 0, 0, 0},  // reaching beyond the image
      {1, 1, 1, 1, 0, {50, 40, 200, 100}, 0, 0, 0},
      {1, 2, 1, 1, 0, {0, 0, 60, 46}, 0, 0, 1},     // grey asked, not reduced down
      {2, 1, 1, 2, 0, {0, 0, 60, 46}, 0, 0, 1},     // grey asked, enlarged across
      {1, 1, 1, 1, 0, {0, 0, 60, 46}, -100, 0, 0},  // wholly outside the canvas
      {1, 1, 1, 1, 0, {10, 10, 10, 20}, 0, 0, 0},   // right = left: 101
      {0, 1, 1, 1, 0, {0, 0, 60, 46}, 0, 0, 0},     // scale number 0
      {1, 1, 1, 1, 360, {0, 0, 60, 46}, 0, 0, 0},   // no turn: the transform's code
  };
  for (const Case& k : cases) {
    for (int bpp : {1, 0}) {
      Canvas c = MakeCanvas(90, 90, bpp);
      Raw expected;
      // Runs before the live counts are taken, so that what the transform caches for this scale
      // and turn is already in the baseline and does not look like a leak of the drawing call.
      const int32_t code =
          Expected(image, c, k.xNum, k.xDen, k.yNum, k.yDen, k.angle, k.rect,
                   static_cast<int16_t>(k.x), static_cast<int16_t>(k.y), &expected);
      const long blocks = RloTestLiveBlocks(), objects = RloTestLiveGdiObjects();
      EXPECT_EQ(DrawClipImageAtPoint(c.dc, &image, k.xNum, k.xDen, k.yNum, k.yDen, k.angle, &k.rect,
                                     k.x, k.y, k.grey),
                code)
          << k.xNum << "/" << k.xDen << " " << k.yNum << "/" << k.yDen << " angle " << k.angle;
      EXPECT_EQ(RloTestLiveBlocks(), blocks);
      EXPECT_EQ(RloTestLiveGdiObjects(), objects);
      // Compared for refused cases too, where the expected canvas is all white.
      EXPECT_EQ(FirstDifference(RawPixels(c), expected), "")
          << k.xNum << "/" << k.xDen << " " << k.yNum << "/" << k.yDen << " angle " << k.angle
          << " at " << k.x << "," << k.y << " on " << c.bitsPerPixel << " bits";
      FreeCanvas(c);
    }
  }
  FreeImage(image);
}

TEST(DrawClipImageAtPoint, GreyWhenReducedBothWays) {
  RloImage image = MakeImage(LinesFromPixels(RandomPixels(64, 40, 3)), 64);
  const ClipRect rect{0, 0, 63, 39};
  Canvas viaDraw = MakeCanvas(40, 30, 0), viaGrey = MakeCanvas(40, 30, 0);
  // Both draws start from a forgotten probe, so an answer left by another test cannot decide how
  // they come out.
  rastel::RloTestForgetGrey();
  const int32_t code = DrawGreyClipImageAtPoint(viaGrey.dc, &image, 1, 2, 1, 2, 0, &rect, 2, 3);
  // The code is compared with the grey export's own, not with 0, so the two must agree even where
  // that export refuses.
  EXPECT_EQ(DrawClipImageAtPoint(viaDraw.dc, &image, 1, 2, 1, 2, 0, &rect, 2, 3, 1), code);
  EXPECT_EQ(FirstDifference(RawPixels(viaDraw), RawPixels(viaGrey)), "");
  FreeCanvas(viaDraw);
  FreeCanvas(viaGrey);
  FreeImage(image);
  rastel::RloTestForgetGrey();
}

TEST(GetBitmapOfRect, BitmapOfThePaddedWidthWithWhiteColumns) {
  RloImage image = MakeImage(LinesFromPixels(RandomPixels(61, 20, 11)), 61);
  const ClipRect rect{10, 2, 42, 17};  // 33 columns
  HBITMAP bitmap = nullptr;
  uint8_t* bits = nullptr;
  ASSERT_EQ(GetBitmapOfRect(&image, 1, 1, 1, 1, 0, &rect, &bitmap, &bits), 0);
  ASSERT_NE(bitmap, nullptr);
  // 33 columns need two 32-bit words, so a row takes 8 bytes, and rows 2 to 17 make 16 of them.
  std::vector<uint8_t> fromBitmap(8 * 16);
  EXPECT_EQ(GetBitmapBits(bitmap, 8 * 16, fromBitmap.data()), 8 * 16);
  EXPECT_EQ(std::vector<uint8_t>(bits, bits + 8 * 16), fromBitmap);
  const Pixels all = PixelsFromLines(LinesOf(image), 61);
  // Read at the padded width of 64 to see the filler as well. Column 0 must be page column 10,
  // column 32 page column 42, and columns 33 to 63 white.
  const Pixels shown = PixelsFromRaster(fromBitmap.data(), 64, 16, 8);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x)
      EXPECT_EQ(shown[y][x], x < 33 ? all[y + 2][x + 10] : 0) << x << "," << y;
  // The caller owns two things: deleting the bitmap does not release the bits, whose global block
  // is found from its address and unlocked before it is freed.
  DeleteObject(bitmap);
  HGLOBAL h = GlobalHandle(bits);
  GlobalUnlock(h);
  GlobalFree(h);
  // Failures hand nothing out.
  const ClipRect empty{5, 5, 5, 9};
  EXPECT_EQ(GetBitmapOfRect(&image, 1, 1, 1, 1, 0, &empty, &bitmap, &bits), 101);
  FreeImage(image);
}

// n = 1, 2, ...: the n-th acquisition fails, until the call gets through.
// Every failure leaves nothing behind.  The call's own last `own`
// acquisitions (bits, bitmap, device context) must give 102; inside the
// transform a failure gives 102 too, except where it only keeps a block
// from shrinking and the transform goes on.
template <typename Call>
void FailEachStep(const char* what, int own, Call call) {
  // The baseline for every round: a failed call must bring both counts back to it.
  const long blocks = RloTestLiveBlocks(), objects = RloTestLiveGdiObjects();
  std::vector<int32_t> results;
  for (long n = 1;; ++n) {
    // Stops a call that would go on acquiring without end. It stands before the failure is armed,
    // so leaving here leaves no injection behind.
    ASSERT_LT(n, 200) << what;
    RloTestSetFailAt(n);
    const int32_t r = call();
    // Relies on the count starting anew at each RloTestSetFailAt, so it is read before the next
    // one. A call with 7 acquisitions fails at n = 1 to 7; at n = 8 nothing is injected and the
    // result must be 0.
    const bool injected = RloTestAcquisitions() >= n;
    RloTestSetFailAt(0);
    if (!injected) {
      EXPECT_EQ(r, 0) << what;
      break;
    }
    results.push_back(r);
    EXPECT_TRUE(r == 102 || r == 0) << what << ": acquisition " << n << " gave " << r;
    EXPECT_EQ(RloTestLiveBlocks(), blocks) << what << ": acquisition " << n;
    EXPECT_EQ(RloTestLiveGdiObjects(), objects) << what << ": acquisition " << n;
  }
  // Guards the subtraction below: with fewer results than `own`, the unsigned difference would
  // wrap.
  ASSERT_GE(results.size(), static_cast<size_t>(own)) << what;
  EXPECT_EQ(results.front(), 102) << what;
  // results[i] belongs to acquisition i + 1. With 7 results and `own` 3, indices 4 to 6 are
  // checked, acquisitions 5 to 7.
  for (size_t i = results.size() - own; i < results.size(); ++i)
    EXPECT_EQ(results[i], 102) << what << ": acquisition " << i + 1;
}

TEST(Drawing, EachFailedAcquisitionGives102AndReleasesEverything) {
  RloImage image = MakeImage(LinesFromPixels(RandomPixels(61, 47, 5)), 61);
  const ClipRect rect{3, 4, 50, 40};
  Canvas c = MakeCanvas(80, 80, 0);
  // Warm the column-map cache: its maps live to the end of the process.
  ASSERT_EQ(DrawClipImageAtPoint(c.dc, &image, 2, 3, 3, 4, 90, &rect, 1, 1, 0), 0);
  // This scale and turn differ from the first draw's, so they are warmed separately; a map first
  // cached during the injected rounds would lift the block count above the baseline.
  ASSERT_EQ(DrawImage(c.dc, &image, 1, 2, 1, 1, 180), 0);
  FailEachStep("DrawImage", 3, [&] { return DrawImage(c.dc, &image, 1, 2, 1, 1, 180); });
  // At 1:1 without a turn the page's own lines or the clipped ones are drawn.
  FailEachStep("DrawImage 1:1", 3, [&] { return DrawImage(c.dc, &image, 1, 1, 1, 1, 0); });
  FailEachStep("DrawClipImageAtPoint 1:1", 3,
               [&] { return DrawClipImageAtPoint(c.dc, &image, 1, 1, 1, 1, 0, &rect, 1, 1, 0); });
  FailEachStep("DrawClipImageAtPoint", 3,
               [&] { return DrawClipImageAtPoint(c.dc, &image, 2, 3, 3, 4, 90, &rect, 1, 1, 0); });
  const ClipRect whole{0, 0, 60, 46};
  for (const uint32_t den : {1u, 3u}) {
    // Two own acquisitions here, the bits and the bitmap, since nothing is drawn into a device
    // context.
    FailEachStep("GetBitmapOfRect", 2, [&] {
      HBITMAP bitmap = nullptr;
      uint8_t* bits = nullptr;
      const int32_t r = den == 1 ? GetBitmapOfRect(&image, 1, 1, 1, 1, 0, &whole, &bitmap, &bits)
                                 : GetBitmapOfRect(&image, 2, den, 3, 4, 90, &rect, &bitmap, &bits);
      // Reached by the clean last round and by rounds where the transform got over the failure.
      // What was handed out must go before the counts are compared.
      if (r == 0) {
        DeleteObject(bitmap);
        HGLOBAL h = GlobalHandle(bits);
        GlobalUnlock(h);
        GlobalFree(h);
      }
      return r;
    });
  }
  FreeCanvas(c);
  FreeImage(image);
}

}  // namespace
