// A page whose run store must grow far past its first size: the store grows
// by a share of what it holds, so the growths (each a copy of the whole
// store where the platform moves the block, as Windows does) stay few and
// a dense page costs time in proportion to its size.
#include <gtest/gtest.h>

#include "decompress_support.h"
#include "rastel/decode/decompress.h"
#include "rastel/platform/test_hooks.h"
#include "support/images.h"

namespace {

using namespace decode_testing;

TEST(RunStore, GrowsByAShareOfWhatItHolds) {
  // Alternating pixels: a value per column, some 2.4 million values in all,
  // well over a hundred times the store's first size.
  const int width = 4000, height = 600;
  Pixels px(height, PixelRow(width, 0));
  for (int y = 0; y < height; ++y)
    for (int x = (y & 1); x < width; x += 2) px[y][x] = 1;
  for (uint32_t code : {uint32_t{CodeRaw}, uint32_t{CodePackBits}}) {
    SCOPED_TRACE(code);
    Source source;
    source.data = code == CodeRaw ? EncodeRaw(px, false) : EncodePackBits(px);
    RloImage image{};
    image.msbFirst = code == CodePackBits ? 1 : 0;  // as the coder packs them
    RloTestSetFailAt(0);
    ASSERT_EQ(Decompress(&source, ReadSource, 0, width, height, code, &image, nullptr), 0);
    // Growth by fixed steps took more than a hundred acquisitions here.
    EXPECT_LT(RloTestAcquisitions(), 40);
    EXPECT_EQ(image.lineIndex[height], image.runsLength);
    EXPECT_GE(image.runsLength, uint32_t{width} * height);
    testing_rastel::FreeImage(image);
  }
}

}  // namespace
