/*
 * Checks how run lines become a one-bit raster in which white is 1, black is 0 and the leftmost
 * pixel is the highest bit of its byte. Expand wraps the direct conversion for the row tests,
 * which compare whole rows, padding included. The later tests take the raster through a GDI bitmap
 * and a separate block of bits, both released by the caller on success, and check that failed or
 * refused calls return 102 with a null bits pointer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "rastel/platform/platform.h"
#include "rastel/platform/rlo_memory.h"
#include "support/images.h"

using namespace testing_rastel;

namespace {

std::vector<uint8_t> Expand(const Lines& lines, int width) {
  RloImage image = MakeImage(lines, width);
  // Rows are padded to whole 32-bit words: 33 pixels give (33 + 31) / 32 * 4 = 8 bytes. The 16
  // bytes of 0xAB behind the raster reveal an overrun.
  const int stride = ((width + 31) / 32) * 4;
  std::vector<uint8_t> bits(stride * lines.size() + 16, 0xAB);
  ExpandRlosToBitmap(&image, bits.data());
  FreeImage(image);
  // Nothing beyond the raster is touched.
  for (size_t i = stride * lines.size(); i < bits.size(); ++i) EXPECT_EQ(bits[i], 0xAB);
  bits.resize(stride * lines.size());
  return bits;
}

// A run covers its start column up to but not including its end. Runs 1 to 2 and 4 to 6 clear bits
// 1, 4 and 5 from the left, so the first byte is 10110011, or 0xB3. Padding stays white.
TEST(ExpandRlosToBitmap, RowBytesOfTellingLines) {
  struct Case {
    Line line;
    int width;
    std::vector<uint8_t> row;
  } cases[] = {
      {{-1, 40, 40, 40}, 40, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {{-1, 0, 40, 40, 40}, 40, {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF}},
      {{-1, 7, 8, 32, 32, 32}, 32, {0xFE, 0xFF, 0xFF, 0xFF}},
      {{-1, 8, 16, 32, 32, 32}, 32, {0xFF, 0x00, 0xFF, 0xFF}},
      {{-1, 3, 30, 32, 32, 32}, 32, {0xE0, 0x00, 0x00, 0x03}},
      {{-1, 1, 2, 4, 6, 32, 32, 32}, 32, {0xB3, 0xFF, 0xFF, 0xFF}},
      {{-1, 0, 1, 32, 32, 32}, 1, {0x7F, 0xFF, 0xFF, 0xFF}},
      {{-1, 32, 33, 33, 33}, 33, {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}},
      {{-1, 5, 200, 200, 200, 200}, 200, {0xF8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0,
                                          0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand({c.line}, c.width), c.row) << Describe(c.line);
}

TEST(ExpandRlosToBitmap, ALineWiderThanTheImageStaysInItsRow) {
  // One-dimensional T.4 lines end where the coded line ends, which may lie
  // beyond the image width: the run is cut at the width.
  const auto bits = Expand({{-1, 4, 100, 100, 100, 100}, {-1, 32, 32, 32}}, 32);
  // The run from 4 to 100 clears columns 4 to 31. The next line is white, so black spilling over
  // would show there.
  EXPECT_EQ(bits, (std::vector<uint8_t>{0xF0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(ExpandRlosToBitmap, PagePixelsRoundTrip) {
  // A pseudo-random page with runs of every length and phase.
  Pixels pixels(37, PixelRow(301, 0));
  uint32_t seed = 12345;
  for (auto& row : pixels) {
    int x = 0;
    while (x < 301) {
      seed = seed * 1103515245 + 12345;
      int run = 1 + (seed >> 16) % 40, colour = (seed >> 8) & 1;
      for (int i = 0; i < run && x < 301; ++i) row[x++] = colour;
    }
  }
  const auto bits = Expand(LinesFromPixels(pixels), 301);
  // 301 pixels need ten 32-bit words, hence 40 bytes a row.
  EXPECT_EQ(PixelsFromRaster(bits.data(), 301, 37, 40), pixels);
}

TEST(CreateBitmapForImage, BitmapHoldsTheRasterAtThePaddedWidth) {
  RloImage image = MakeImage({{-1, 3, 30, 33, 33, 33}, {-1, 0, 33, 33, 33}});
  HBITMAP bitmap = nullptr;
  uint8_t* bits = nullptr;
  ASSERT_EQ(CreateBitmapForImage(&image, &bitmap, &bits), 0);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_NE(bits, nullptr);
  std::vector<uint8_t> fromBitmap(16, 0);
  EXPECT_EQ(GetBitmapBits(bitmap, 16, fromBitmap.data()), 16);
  const std::vector<uint8_t> expected = {0xE0, 0, 0, 0x03, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0,    0, 0, 0,    0x7F, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(fromBitmap, expected);
  EXPECT_EQ(std::vector<uint8_t>(bits, bits + 16), expected);
  DeleteObject(bitmap);
  rastel::BlockFree(bits);
  FreeImage(image);
}

TEST(CreateBitmapForImage, EveryFailureLeavesNothing) {
  RloImage image = MakeImage({{-1, 3, 30, 33, 33, 33}});
  const long blocks = RloTestLiveBlocks(), objects = RloTestLiveGdiObjects();
  // Pass n makes step n fail, until n exceeds the number of steps and the call succeeds, which
  // ends the loop.
  for (long n = 1;; ++n) {
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(&image);  // must be overwritten or kept
    // Starting from a non-null value proves that the failed call itself sets bits to null.
    uint8_t* bits = reinterpret_cast<uint8_t*>(&image);
    RloTestSetFailAt(n);
    const int32_t result = CreateBitmapForImage(&image, &bitmap, &bits);
    RloTestSetFailAt(0);
    if (result == 0) {
      DeleteObject(bitmap);
      rastel::BlockFree(bits);
      EXPECT_GE(n, 3);  // the block and the bitmap were both failed once
      break;
    }
    EXPECT_EQ(result, 102);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(RloTestLiveBlocks(), blocks) << "failure at step " << n;
    EXPECT_EQ(RloTestLiveGdiObjects(), objects) << "failure at step " << n;
  }
  FreeImage(image);
}

TEST(CreateBitmapForImage, ImageWithoutPixelsIsRefused) {
  RloImage noLines = MakeImage({});
  // The width is set so that the missing lines alone are the reason for the refusal.
  noLines.width = 100;
  HBITMAP bitmap = nullptr;
  uint8_t* bits = nullptr;
  EXPECT_EQ(CreateBitmapForImage(&noLines, &bitmap, &bits), 102);
  EXPECT_EQ(bits, nullptr);
  FreeImage(noLines);
}

}  // namespace
