// Pages of other fax coders, made by make-fixtures.sh, decode to exactly the
// pixels of their pictures.
#include <gtest/gtest.h>

#include <string>

#include "rastel/decode/decode_report.h"
#include "support/images.h"

using namespace testing_rastel;

namespace {

const std::string kFixtures = RASTEL_DECODE_FIXTURES;

// mgetty's pbm2g3 writes a white run 0 behind every line that ends black,
// just before the next EOL: the run adds no pixel.
TEST(OtherCoders, Pbm2g3LinesThatEndBlack) {
  Pixels picture;
  ASSERT_TRUE(ReadPbm(kFixtures + "/lines-ending-black.pbm", picture));
  const std::vector<uint8_t> data = ReadFileBytes(kFixtures + "/lines-ending-black.g3");
  ASSERT_FALSE(data.empty());
  const auto width = static_cast<uint16_t>(picture[0].size());
  const auto height = static_cast<uint16_t>(picture.size());
  for (const PixelRow& row : picture) ASSERT_EQ(row.back(), 1) << "every line ends black";
  RloImage image{};
  image.width = width;
  image.height = height;
  image.msbFirst = 1;
  ASSERT_EQ(
      Decompress(const_cast<std::vector<uint8_t>*>(&data), ReadFromVector,
                 static_cast<uint32_t>(data.size()), width, height, CodeT4OneD, &image, nullptr),
      0);
  EXPECT_EQ(RloDamagedLineCount(), 0u);
  EXPECT_EQ(LinesOf(image), LinesFromPixels(picture));
  FreeImage(image);
}

}  // namespace
