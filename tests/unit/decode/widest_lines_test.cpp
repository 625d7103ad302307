// Every line the library's coders write reads back, whatever its coded
// length: the widest lines each coding allows, of one-pixel runs in both
// phases, are longer coded than one read of the decoder's input window.
#include <gtest/gtest.h>

#include "rastel/decode/fax_codes.h"
#include "unit/encode/encode_support.h"

namespace {

using testing_rastel::Lines;
using testing_rastel::LinesFromPixels;
using testing_rastel::PixelRow;
using testing_rastel::Pixels;

TEST(WidestLines, DensestLinesOfEveryCodingReadBack) {
  const struct {
    uint32_t code;
    int width;
  } cases[] = {{CodeT6, 32767},
               {CodeT6, 21846},
               {CodeT4OneD, int(rastel::kT4OneDMaxWidth)},
               {CodeT4OneD, 9999}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << ", width " << c.width);
    // Alternating pixels starting black, then white, then a row of white
    // and a row of black between them.
    Pixels px;
    for (int phase : {1, 0, 1, 0}) {
      PixelRow row(size_t(c.width));
      for (int x = 0; x < c.width; ++x) row[size_t(x)] = uint8_t((x + phase) % 2);
      px.push_back(row);
    }
    px.insert(px.begin() + 2, PixelRow(size_t(c.width), 0));
    px.insert(px.begin() + 3, PixelRow(size_t(c.width), 1));
    const Lines lines = LinesFromPixels(px);
    int32_t result = 0;
    const std::vector<uint8_t> bytes = encode_test::Compressed(lines, c.code, c.width, &result);
    ASSERT_EQ(result, 0);
    Lines back;
    ASSERT_TRUE(encode_test::LibraryDecodes(bytes, c.code, c.width, int(px.size()), back));
    EXPECT_TRUE(back == lines);
  }
}

}  // namespace
