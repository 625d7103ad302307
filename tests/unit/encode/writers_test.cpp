// The TIFF and BMP writers: file layouts byte for byte, results, files
// that cannot be made or written, and allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "encode_support.h"
#include "rastel/platform/rlo_memory.h"
#include "rastel/platform/test_hooks.h"
#include "rastel/tiff/reader.h"

using namespace testing_rastel;
using namespace encode_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low n bytes of v, lowest first: 300 in 2 bytes becomes 2C 01. n is at most 4, the
// size of v.
void Le(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One directory entry of 12 bytes. For types 2 and 5 the value does not fit in the entry, so the
// caller passes the offset in the file where it lies.
void Entry(Bytes& b, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  Le(b, tag, 2);
  Le(b, type, 2);
  Le(b, count, 4);
  Le(b, value, type == 3 ? 2 : 4);
  // A type 3 value is 2 bytes wide and stands first in the 4-byte field; the rest is filled with 0
  // to keep the entry at 12 bytes.
  if (type == 3) Le(b, 0, 2);
}

// The file the writer must make for `data` (little-endian machines).  A
// resolution of 0 has no entry, and without both there is no unit.
Bytes ExpectedTiff(const Bytes& data, uint32_t code, uint32_t width, uint32_t height, uint32_t xres,
                   uint32_t yres) {
  const uint32_t n = static_cast<uint32_t>(data.size());
  Bytes f = {'I', 'I'};
  Le(f, 42, 2);
  // The directory's offset: 8 bytes of header, n of data, 16 for the two resolutions and 19 for
  // the text make 43 + n.
  Le(f, 43 + n, 4);
  f.insert(f.end(), data.begin(), data.end());
  // Each resolution is a fraction over 1. Both fractions take up their 8 bytes even when the value
  // is 0 and no entry points to them, so the offsets after them do not depend on the resolutions.
  Le(f, xres, 4);
  Le(f, 1, 4);
  Le(f, yres, 4);
  Le(f, 1, 4);
  const char text[] = "Quib Software GmbH";
  // sizeof takes in the closing zero byte, which the count of 19 in entry 305 includes.
  f.insert(f.end(), text, text + sizeof text);
  // The 11 counts the unit entry, which is taken off again when both resolutions are 0: 300 x 150
  // gives 13 entries, 204 x 0 gives 12 and 0 x 0 gives 10. The entries below follow in rising
  // order of tag, as TIFF requires.
  Le(f, 11 + (xres != 0) + (yres != 0) - (xres == 0 && yres == 0), 2);
  Entry(f, 254, 4, 1, 0);
  Entry(f, 256, 4, 1, width);
  Entry(f, 257, 4, 1, height);
  Entry(f, 259, 3, 1, code == CodeT6 ? 4 : 3);
  Entry(f, 262, 3, 1, 0);
  Entry(f, 273, 4, 1, 8);
  // The rows in a strip are the whole height, so the page is one strip, starting at offset 8 right
  // after the header.
  Entry(f, 278, 4, 1, height);
  Entry(f, 279, 4, 1, n);
  if (xres) Entry(f, 282, 5, 1, 8 + n);
  if (yres) Entry(f, 283, 5, 1, 16 + n);
  Entry(f, code == CodeT6 ? 293 : 292, 4, 1, 0);
  if (xres || yres) Entry(f, 296, 3, 1, 2);
  Entry(f, 305, 2, 19, 24 + n);
  Le(f, 0, 4);
  return f;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

TEST(WriteTiffFromImage, LayoutByteForByte) {
  const uint32_t probe = 0x11223344;
  if (*reinterpret_cast<const uint8_t*>(&probe) != 0x44) GTEST_SKIP() << "big-endian machine";
  struct Case {
    Lines lines;
    uint32_t code;
    uint32_t xres, yres;
    // The directory has 6 bytes for its count and its end and 12 for each entry, on top of the 43
    // before it: 13 entries make 205 bytes, 12 make 193 and 10 make 169.
    size_t overhead;  // bytes beside the data
  } cases[] = {
      {{{-1, 1, 1, 1}}, CodeT6, 300, 150, 205},  // 1 x 1: N bytes, directory at 43 + N
      {{{-1, 0, 1, 1, 1}}, CodeT4OneD, 300, 150, 205},
      {{{-1, 3, 9, 33, 33, 33}, {-1, 0, 33, 33, 33}, {-1, 33, 33, 33}}, CodeT6, 300, 150, 205},
      // Without resolution readers must see none, not 0 dots per inch.
      {{{-1, 3, 9, 33, 33, 33}}, CodeT6, 0, 0, 169},
      {{{-1, 3, 9, 33, 33, 33}}, CodeT4OneD, 0, 0, 169},
      {{{-1, 3, 9, 33, 33, 33}}, CodeT6, 204, 0, 193},
      {{{-1, 3, 9, 33, 33, 33}}, CodeT6, 0, 98, 193},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << ", " << c.xres << " x " << c.yres);
    RloImage image = MakeImage(c.lines);
    image.xResolution = c.xres;
    image.yResolution = c.yres;
    const std::string path = TempPath("layout.tif");
    ASSERT_EQ(WriteTiffFromImage(&image, c.code, path.c_str()), 0);
    // Coded a second time on its own, so the test says where the data lies and that it equals
    // Compress's output, not that the coding is right.
    const Bytes data = Compressed(c.lines, c.code);
    const Bytes file = ReadFileBytes(path);
    EXPECT_EQ(file, ExpectedTiff(data, c.code, image.width, image.height, c.xres, c.yres));
    // Checks the size against a number written by hand, which does not depend on the sums in
    // ExpectedTiff.
    EXPECT_EQ(file.size(), c.overhead + data.size());
    FreeImage(image);
    std::filesystem::remove(path);
  }
}

// Our own reader takes the file's page as the writer described it.
TEST(WriteTiffFromImage, OurReaderParsesTheFile) {
  RloImage image = MakeImage({{-1, 2, 5, 16, 16, 16}, {-1, 0, 16, 16, 16}, {-1, 16, 16, 16}});
  image.xResolution = 300;
  image.yResolution = 200;
  for (uint32_t code : {uint32_t{CodeT4OneD}, uint32_t{CodeT6}}) {
    const std::string path = TempPath("parse.tif");
    ASSERT_EQ(WriteTiffFromImage(&image, code, path.c_str()), 0);
    const Bytes file = ReadFileBytes(path);
    std::filesystem::remove(path);
    auto* strips = static_cast<StripIndex*>(rastel::BlockAlloc(sizeof(StripIndex), true));
    RloImage page;
    ASSERT_EQ(rastel::ParseTiffPage(&page, 1, const_cast<Bytes*>(&file), ReadFromVector, &strips),
              0);
    rastel::FreeStripIndex(&strips);
    EXPECT_EQ(page.type, code == CodeT6 ? uint32_t{TypeT6} : uint32_t{TypeT4OneD});
    EXPECT_EQ(page.width, 16);
    EXPECT_EQ(page.height, 3);
    EXPECT_EQ(page.xResolution, 300u);
    EXPECT_EQ(page.yResolution, 200u);
    EXPECT_EQ(page.dataOffset, 8u);
    // Both resolutions are set above, so the bytes beside the data are 205.
    EXPECT_EQ(page.dataLength, file.size() - 205);
    EXPECT_EQ(page.msbFirst, 1);
    EXPECT_EQ(page.photometric, 0);
  }
  FreeImage(image);
}

// A page written in either coding and read back by ReadCompressedImage
// (for code 16 by way of type 27258) has the same lines, size and
// resolutions, also when its lines end before or beyond the width.
TEST(WriteTiffFromImage, ReadCompressedImageGivesBackThePage) {
  const Lines lines = LinesFromPixels(RandomPixels(211, 30, 25, 77));
  // The random lines all end at 211, so the two altered ones bring in the cases where a line's
  // edge and the image's width differ.
  Lines odd = lines;
  odd[3] = {-1, 5, 9, 100, 100, 100};                // ends early
  odd[7] = {-1, 200, 230, 250, 260, 300, 300, 300};  // runs beyond the width
  const Lines* pages[] = {&lines, &odd};
  for (const Lines* page : pages)
    for (uint32_t code : {uint32_t{CodeT4OneD}, uint32_t{CodeT6}}) {
      RloImage image = MakeImage(*page, 211);
      image.xResolution = 300;
      image.yResolution = 150;
      const std::string path = TempPath("readback.tif");
      ASSERT_EQ(WriteTiffFromImage(&image, code, path.c_str()), 0);
      const Bytes file = ReadFileBytes(path);
      std::filesystem::remove(path);
      RloImage back{};
      uint32_t pageNumber = 1;
      ASSERT_EQ(ReadCompressedImage(&back, &pageNumber, const_cast<Bytes*>(&file), ReadFromVector),
                0);
      EXPECT_EQ(back.type, uint32_t{TypeRuns});
      EXPECT_EQ(back.width, 211);
      EXPECT_EQ(back.height, 30);
      EXPECT_EQ(back.xResolution, 300u);
      EXPECT_EQ(back.yResolution, 150u);
      // The file holds 211 pixels for each line and nothing of where the source line ended, so the
      // page is compared with the lines brought to that width. In odd[7] the run from 200 to 230
      // is cut at 211.
      EXPECT_EQ(LinesOf(back), AtWidth(*page, 211)) << "code " << code;
      FreeImage(back);
      FreeImage(image);
    }
}

TEST(WriteTiffFromImage, CodedImagesAreWrittenUnchangedInTheirOwnCodingOnly) {
  RloImage image = MakeImage({{-1, 2, 5, 16, 16, 16}, {-1, 16, 16, 16}});
  // Both must be nonzero for the 205 below, which also shows that Compress hands the resolutions
  // on to the coded image.
  image.xResolution = image.yResolution = 200;
  for (uint32_t code : {uint32_t{CodeT6}, uint32_t{CodeT4OneD}}) {
    RloImage coded{};
    ASSERT_EQ(Compress(&image, &coded, code), 0);
    const std::string path = TempPath("coded.tif");
    ASSERT_EQ(WriteTiffFromImage(&coded, code, path.c_str()), 0);
    const Bytes file = ReadFileBytes(path);
    ASSERT_EQ(file.size(), 205u + coded.runsLength);
    // The data starts after the 8-byte header and must be the coded block itself, not a new coding
    // of it.
    EXPECT_EQ(std::memcmp(file.data() + 8, coded.runs, coded.runsLength), 0);
    // Removed before the refused calls, so that a file found afterwards could only be theirs.
    std::filesystem::remove(path);
    const uint32_t other = code == CodeT6 ? CodeT4OneD : CodeT6;
    EXPECT_EQ(WriteTiffFromImage(&coded, other, path.c_str()), 101);
    // Code 32 gives 101 here because the image is coded already; the same code on run lines gives
    // 104 at the end of the test.
    EXPECT_EQ(WriteTiffFromImage(&coded, 32, path.c_str()), 101);
    EXPECT_FALSE(Exists(path));
    rastel::BlockFree(coded.runs);
  }
  const std::string path = TempPath("code32.tif");
  EXPECT_EQ(WriteTiffFromImage(&image, 32, path.c_str()), 104);
  EXPECT_FALSE(Exists(path));
  FreeImage(image);
}

// Both writers: an existing file is replaced, a file that cannot be made
// gives 108 and leaves nothing, a write that fails gives 108.
TEST(Writers, FilesReplacedOrRefused) {
  RloImage image = MakeImage({{-1, 0, 5, 40, 40, 40}, {-1, 40, 40, 40}});
  using Writer = std::function<int32_t(const char*)>;
  const Writer writers[] = {
      [&](const char* p) { return WriteTiffFromImage(&image, CodeT6, p); },
      [&](const char* p) { return WriteTiffFromImage(&image, CodeT4OneD, p); },
      [&](const char* p) { return WriteBmpFromImage(&image, p); },
  };
  for (const Writer& write : writers) {
    const std::string path = TempPath("replace.bin");
    {
      std::FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      // Longer than any of the three outputs, so a writer that overwrote the start without cutting
      // the file would leave a tail and fail the size check.
      const std::string old(5000, 'x');
      std::fwrite(old.data(), 1, old.size(), f);
      std::fclose(f);
    }
    ASSERT_EQ(write(path.c_str()), 0);
    const Bytes first = ReadFileBytes(path);
    EXPECT_LT(first.size(), 5000u);
    EXPECT_NE(first[0], 'x');
    std::filesystem::remove(path);

    // TempPath only names the folder and does not make it, so the file's parent is missing.
    const std::string missing = TempPath("no-such-folder") + "/page.bin";
    EXPECT_EQ(write(missing.c_str()), 108);
    EXPECT_FALSE(Exists(missing));
    // Under Wine too: writes to /dev/full fail with a full disk.
    EXPECT_EQ(write("/dev/full"), 108);
  }
  FreeImage(image);
}

TEST(WriteTiffFromImage, AllocationFailureGivesThePartsCodeAndLeavesNothing) {
  RloImage image = MakeImage(LinesFromPixels(RandomPixels(300, 20, 20, 5)), 300);
  const std::string path = TempPath("failing.tif");
  ASSERT_EQ(WriteTiffFromImage(&image, CodeT6, path.c_str()), 0);  // T.6 work areas made
  for (uint32_t code : {uint32_t{CodeT6}, uint32_t{CodeT4OneD}}) {
    // Compress's blocks (107), then the entry and header blocks (102), then
    // the open-file record (108).
    std::vector<int32_t> results;
    // Taken after the first write, so the work areas which that call made and keeps are in the
    // count and do not look like a leak.
    const long live = RloTestLiveBlocks();
    // Each round lets one acquisition later fail, until the write gets through; the limit of 20
    // only stops a loop that never succeeds.
    for (long n = 1; n < 20; ++n) {
      // Clears the file of the successful write before, which would make the check for no file
      // fail.
      std::filesystem::remove(path);
      RloTestSetFailAt(n);
      const int32_t r = WriteTiffFromImage(&image, code, path.c_str());
      // Switched off at once, so that nothing but the write itself meets the failure.
      RloTestSetFailAt(0);
      results.push_back(r);
      EXPECT_EQ(RloTestLiveBlocks(), live) << "failure at acquisition " << n;
      // Leaves before the check below, since a successful write does make the file.
      if (r == 0) break;
      EXPECT_FALSE(Exists(path)) << "failure at acquisition " << n;
    }
    // Fixes the number and order of acquisitions as well as the codes: the first two belong to
    // Compress, the next two to the writer's blocks, the fifth to opening the file, and the sixth
    // round succeeds. A new allocation in the writer changes this list.
    EXPECT_EQ(results, (std::vector<int32_t>{107, 107, 102, 102, 108, 0})) << code;
  }
  std::filesystem::remove(path);
  FreeImage(image);
}

TEST(WriteBmpFromImage, LayoutByteForByte) {
  struct Case {
    Lines lines;
    int width;
    // One bit for each pixel, 1 for white, with each row filled up to 4 bytes by ones. A single
    // black pixel is 7F FF FF FF. A width of 33 needs 8 bytes a row, and pixel 32 is the top bit
    // of the fifth byte, so the lower line reads FF FF FF FF 7F FF FF FF.
    Bytes rows;  // bottom line first
  } cases[] = {
      {{{-1, 1, 1, 1}}, 1, {0xFF, 0xFF, 0xFF, 0xFF}},
      {{{-1, 0, 1, 1, 1}}, 1, {0x7F, 0xFF, 0xFF, 0xFF}},
      {{{-1, 0, 1, 33, 33, 33}, {-1, 32, 33, 33, 33}},
       33,
       {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF}},
  };
  for (const Case& c : cases) {
    RloImage image = MakeImage(c.lines, c.width);
    // Set to show that it does not reach the file: the resolution fields are among the six zeros
    // expected below.
    image.xResolution = 300;
    const std::string path = TempPath("layout.bmp");
    ASSERT_EQ(WriteBmpFromImage(&image, path.c_str()), 0);
    Bytes expected = {'B', 'M'};
    // The pixels start at 62, after 14 bytes of file header, 40 of bitmap header and 8 for two
    // colours; a 1 x 1 page is 66 bytes in all.
    Le(expected, 62 + static_cast<uint32_t>(c.rows.size()), 4);
    Le(expected, 0, 4);
    Le(expected, 62, 4);
    Le(expected, 40, 4);
    Le(expected, c.width, 4);
    // A positive height means that the bottom line is stored first.
    Le(expected, static_cast<uint32_t>(c.lines.size()), 4);
    Le(expected, 1, 2);
    Le(expected, 1, 2);
    for (int i = 0; i < 6; ++i) Le(expected, 0, 4);
    // Colour 0 is black and colour 1 is white, which is why the white filling shows as FF.
    expected.insert(expected.end(), {0, 0, 0, 0, 255, 255, 255, 0});
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(ReadFileBytes(path), expected) << "width " << c.width;
    FreeImage(image);
    std::filesystem::remove(path);
  }
}

TEST(WriteBmpFromImage, FailuresGive102Or104AndLeaveNothing) {
  RloImage image = MakeImage({{-1, 0, 5, 40, 40, 40}, {-1, 40, 40, 40}});
  const std::string path = TempPath("failing.bmp");
  // Blocks and GDI objects are counted apart, so a bitmap left behind by a later failure shows
  // even when every block was freed.
  const long live = RloTestLiveBlocks(), gdi = RloTestLiveGdiObjects();
  // The bits block, the bitmap, the open-file record.
  for (long n = 1; n <= 3; ++n) {
    RloTestSetFailAt(n);
    // All three steps give the same code here, unlike the TIFF writer, where a failed open-file
    // record gives 108.
    EXPECT_EQ(WriteBmpFromImage(&image, path.c_str()), 102) << n;
    RloTestSetFailAt(0);
    EXPECT_EQ(RloTestLiveBlocks(), live);
    EXPECT_EQ(RloTestLiveGdiObjects(), gdi);
    EXPECT_FALSE(Exists(path));
  }
  // No lines: nothing to render.
  RloImage empty = MakeImage({}, 40);
  EXPECT_EQ(WriteBmpFromImage(&empty, path.c_str()), 102);
  FreeImage(empty);
  // A coded image has no run lines to render.
  RloImage coded{};
  ASSERT_EQ(Compress(&image, &coded, CodeT6), 0);
  // Refused for its type, hence 104 and not the 102 of a rendering that failed.
  EXPECT_EQ(WriteBmpFromImage(&coded, path.c_str()), 104);
  EXPECT_FALSE(Exists(path));
  rastel::BlockFree(coded.runs);
  FreeImage(image);
}

}  // namespace
