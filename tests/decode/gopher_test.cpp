// Raw T.4 and T.6 streams written by an independent encoder decode to
// exactly the pixels of their picture.  (The encoder's "aligned" T.4
// variant pads after each EOL rather than before it, which is not the T.4
// fill of TIFF files; it is not among these streams.)
#include <gtest/gtest.h>

#include <string>

#include "support/images.h"

using namespace testing_rastel;

namespace {

const std::string kDir = RASTEL_GOPHER_DIR;

struct Stream {
  const char* file;
  uint32_t code;
  uint16_t photometric;
};

TEST(Gopher, EveryStreamGivesThePicture) {
  Pixels picture;
  ASSERT_TRUE(ReadPbm(kDir + "/bw-gopher.pbm", picture)) << "missing fixture in " << kDir;
  ASSERT_EQ(picture.size(), 55u);
  ASSERT_EQ(picture[0].size(), 153u);
  const Lines expected = LinesFromPixels(picture);
  const Stream streams[] = {
      {"bw-gopher.ccitt_group3", CodeT4OneD, 0},
      {"bw-gopher-inverted.ccitt_group3", CodeT4OneD, 1},
      {"bw-gopher-truncated0.ccitt_group3", CodeT4OneD, 0},
      {"bw-gopher-truncated1.ccitt_group3", CodeT4OneD, 0},
      {"bw-gopher.ccitt_group4", CodeT6, 0},
      {"bw-gopher-inverted.ccitt_group4", CodeT6, 1},
      {"bw-gopher-truncated0.ccitt_group4", CodeT6, 0},
      {"bw-gopher-truncated1.ccitt_group4", CodeT6, 0},
  };
  for (const Stream& s : streams) {
    SCOPED_TRACE(s.file);
    const std::vector<uint8_t> data = ReadFileBytes(kDir + "/" + s.file);
    ASSERT_FALSE(data.empty());
    RloImage image{};
    image.width = 153;
    image.height = 55;
    image.msbFirst = 1;
    image.photometric = s.photometric;
    ASSERT_EQ(Decompress(const_cast<std::vector<uint8_t>*>(&data), ReadFromVector,
                         static_cast<uint32_t>(data.size()), 153, 55, s.code, &image, nullptr),
              0);
    const Lines got = LinesOf(image);
    EXPECT_EQ(PixelsFromLines(got, 153), picture);
    // The stream cut and padded with 1 bits ends its last line with runs of
    // those bits up to the data's end, beyond the picture's right edge:
    // the line is cut at the image's width.
    for (size_t y = 0; y < got.size(); ++y) {
      EXPECT_EQ(got[y], expected[y])
          << "row " << y << ": " << Describe(got[y]) << " instead of " << Describe(expected[y]);
    }
    FreeImage(image);
  }
}

}  // namespace
