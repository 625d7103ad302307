// Compress: the frame, the T.4 one-dimensional coder, the record it fills
// and its failure paths.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "encode_support.h"
#include "rastel/platform/rlo_memory.h"
#include "rastel/platform/test_hooks.h"
#include "slow_decoder.h"

using namespace testing_rastel;
using namespace encode_test;

namespace {

const std::string kEol = "000000000001";

TEST(CompressT4, BlankPageIsEolMakeupTerminatingPerLineWithoutGaps) {
  const Line blank = {-1, 1728, 1728, 1728};
  // The EOL takes 12 bits, white 1728 takes 9 and the terminating white 0 takes 8, so a line is 29
  // bits. Three lines make 87 bits, which one padding bit fills to 11 bytes. Lines aligned to
  // bytes would take 12, so the size check also shows that only the end of the page is padded.
  const auto bytes = Compressed({blank, blank, blank}, CodeT4OneD);
  const std::string line = kEol + Bits("010011011 00110101");  // white 1728, white 0
  EXPECT_EQ(BitsOf(bytes), Padded(line + line + line));
  EXPECT_EQ(bytes.size(), 11u);
}

TEST(CompressT4, LinesCodeTheirRunsWithTheRightCodes) {
  struct Case {
    const char* what;
    Line line;
    int width;
    std::string runs;  // after the EOL
  } cases[] = {
      {"starts black: white 0 first", {-1, 0, 8, 8, 8}, 8, "00110101 000101"},
      {"white 3000: 2560, 384, 56", {-1, 3000, 3000, 3000}, 3000, "000000011111 00110111 01011001"},
      {"white 5120: 2560, 2560, 0",
       {-1, 5120, 5120, 5120},
       5120,
       "000000011111 000000011111 00110101"},
      {"black to the edge", {-1, 2, 8, 8, 8}, 8, "0111 0010"},
      // Lines whose right edge is not the image width are coded at the width:
      // white beyond a short line, runs cut at the width.
      {"edge below the width, ends white", {-1, 2, 5, 6, 6, 6}, 8, "0111 10 1000"},
      {"edge below the width, ends black", {-1, 2, 6, 6, 6}, 8, "0111 011 0111"},
      {"edge beyond the width", {-1, 4, 12, 12, 12}, 8, "1011 011"},
      {"runs beyond the width", {-1, 2, 3, 9, 11, 12, 12, 12}, 8, "0111 010 1100"},
  };
  for (const Case& c : cases) {
    const auto bytes = Compressed({c.line}, CodeT4OneD, c.width);
    EXPECT_EQ(BitsOf(bytes), Padded(kEol + Bits(c.runs))) << c.what;
  }
}

// The coded record is the source record with a new type, run block and length and no line index.
// Resolution, bit order, photometric value and data offset are carried over unchanged.
TEST(Compress, FillsACopyOfTheSourceRecord) {
  for (uint32_t code : {uint32_t{CodeT4OneD}, uint32_t{CodeT6}}) {
    RloImage image = MakeImage({{-1, 3, 9, 16, 16, 16}, {-1, 16, 16, 16}});
    image.xResolution = 200;
    image.yResolution = 100;
    image.msbFirst = 0;
    image.photometric = 1;
    image.dataOffset = 1234;
    RloImage coded;
    // The fill pattern makes a field that Compress leaves unwritten show up in the comparison of
    // whole records.
    std::memset(&coded, 0x5A, sizeof coded);
    ASSERT_EQ(Compress(&image, &coded, code), 0);
    RloImage expected = image;
    expected.type = code == CodeT6 ? TypeT6 : TypeT4OneD;
    // The block's address and length can't be known beforehand, so they are taken from the result.
    // The comparison therefore says nothing about them, and the length is checked on its own
    // below.
    expected.runs = coded.runs;
    expected.lineIndex = nullptr;
    expected.runsLength = coded.runsLength;
    EXPECT_EQ(std::memcmp(&coded, &expected, sizeof coded), 0);
    EXPECT_GT(coded.runsLength, 0u);
    // The source is left as it was.
    EXPECT_EQ(LinesOf(image), (Lines{{-1, 3, 9, 16, 16, 16}, {-1, 16, 16, 16}}));
    // The coded record has no line index, so its run block is all there is to free. The source
    // owns both and goes through FreeImage.
    rastel::BlockFree(coded.runs);
    FreeImage(image);
  }
}

// A refusal gives 104 and leaves the destination record byte for byte as it was, so a caller may
// keep an older record there.
TEST(Compress, RefusesOtherCodesAndCodedSources) {
  RloImage image = MakeImage({{-1, 8, 8, 8}});
  RloImage untouched;
  std::memset(&untouched, 0x33, sizeof untouched);
  for (uint32_t code : {0u, 8u, 32u, 512u, 1024u, 0x10010u}) {
    RloImage dst = untouched;
    EXPECT_EQ(Compress(&image, &dst, code), 104) << code;
    EXPECT_EQ(std::memcmp(&dst, &untouched, sizeof dst), 0);
  }
  // Columns are stored as int16_t, so 32767 is the last one a line can hold. Only the record's
  // width changes here; the lines in the store still end at column 8.
  image.width = 40000;  // wider than a run line can describe
  for (uint32_t code : {uint32_t{CodeT4OneD}, uint32_t{CodeT6}}) {
    RloImage dst = untouched;
    EXPECT_EQ(Compress(&image, &dst, code), 104);
  }
  // The width is put back first, so that the coded source type is the only reason left for the
  // refusal.
  image.width = 8;
  image.type = TypeT6;
  RloImage dst = untouched;
  EXPECT_EQ(Compress(&image, &dst, CodeT6), 104);
  EXPECT_EQ(std::memcmp(&dst, &untouched, sizeof dst), 0);
  FreeImage(image);
}

// T.4 one-dimensional lines end at column 14020 in the library's decoder:
// a wider page is refused, not coded into data that reads back blank.  T.6
// has no such limit.
TEST(Compress, T4OneDPagesWiderThanItsDecoderReadsAreRefused) {
  // The decoder's limit itself: lines of white and one black pixel at the
  // edge read back at 14020 columns, not at 14021 (where a failed line
  // would come back white).  White 14019 or 14020 is make-up 2560 five
  // times, 1216 and terminating 3 or 4; black 1 is 010.
  for (int width : {14020, 14021}) {
    const std::string line = kEol + Bits("000000011111 000000011111 000000011111 000000011111") +
                             Bits("000000011111 011011000") + (width == 14020 ? "1000" : "1011") +
                             "010";
    const std::string bits = Padded(line + line + line);
    std::vector<uint8_t> bytes(bits.size() / 8);
    // Packs the string with the first bit in the top of each byte: bit 0 becomes 0x80 of byte 0,
    // bit 9 becomes 0x40 of byte 1. A line here is 12 + 60 + 9 + 4 + 3 = 88 bits, exactly 11
    // bytes.
    for (size_t i = 0; i < bits.size(); ++i)
      if (bits[i] == '1') bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    Lines lines;
    const bool ok = LibraryDecodes(bytes, CodeT4OneD, width, 3, lines);
    const auto w = static_cast<int16_t>(width);
    const Line edge = {-1, static_cast<int16_t>(w - 1), w, w, w};
    // At 14021 either outcome passes, a decoder that reports failure or one that returns other
    // lines. What must not happen is that the edge pixel reads back.
    EXPECT_EQ(ok && lines == Lines(3, edge), width == 14020) << "width " << width;
  }

  for (int width : {14021, 20000, 32767}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    const Pixels pixels = RandomPixels(width, 3, 900, static_cast<uint32_t>(width));
    RloImage image = MakeImage(LinesFromPixels(pixels), width);
    RloImage dst;
    std::memset(&dst, 0x33, sizeof dst);
    const RloImage untouched = dst;
    // Counted after the image is built, so an equal count after the call means the refusal kept no
    // block of its own.
    const long live = RloTestLiveBlocks();
    EXPECT_EQ(Compress(&image, &dst, CodeT4OneD), 101);
    EXPECT_EQ(std::memcmp(&dst, &untouched, sizeof dst), 0);
    EXPECT_EQ(RloTestLiveBlocks(), live);
    const std::string path = TempPath("wide.tif");
    EXPECT_EQ(WriteTiffFromImage(&image, CodeT4OneD, path.c_str()), 101);
    EXPECT_FALSE(std::filesystem::exists(path));

    // The same image and the same destination now succeed, which shows that the refusal came from
    // the coding's width limit and not from the image.
    ASSERT_EQ(Compress(&image, &dst, CodeT6), 0);
    // In a coded record, runs points to packed bytes and runsLength counts bytes, hence the cast.
    const auto* p = reinterpret_cast<const uint8_t*>(dst.runs);
    Lines lines;
    EXPECT_TRUE(
        LibraryDecodes(std::vector<uint8_t>(p, p + dst.runsLength), CodeT6, width, 3, lines));
    EXPECT_TRUE(lines == LinesFromPixels(pixels));
    // Data coded elsewhere as T.4 at such a width is not stored either.
    dst.type = TypeT4OneD;
    // The bytes are still T.6 codes; only the record's type was changed. The width has to be
    // refused for a source that is already coded too, where Compress has no part in the check.
    EXPECT_EQ(WriteTiffFromImage(&dst, CodeT4OneD, path.c_str()), 101);
    EXPECT_FALSE(std::filesystem::exists(path));
    rastel::BlockFree(dst.runs);
    FreeImage(image);
  }
}

TEST(Compress, EveryCodingDecodesBackToThePixels) {
  // Widths around byte and code boundaries, runs short and long, and the
  // widest fax line, 14020 pixels of alternating colours.
  struct Case {
    int width, height, maxRun;
  } cases[] = {{1, 3, 1},       {9, 5, 3},       {64, 4, 70},   {301, 17, 40},
               {3000, 3, 2900}, {6000, 2, 6000}, {1728, 20, 9}, {14020, 3, 1}};
  for (const Case& c : cases)
    for (uint32_t code : {uint32_t{CodeT4OneD}, uint32_t{CodeT6}}) {
      // The seed depends on the size alone, so both codings get the same page and a failure
      // repeats on the next run.
      const Pixels pixels = RandomPixels(c.width, c.height, c.maxRun, c.width * 31u + c.height);
      const auto bytes = Compressed(LinesFromPixels(pixels), code, c.width);
      Pixels decoded;
      // Two decoders read the same bytes. The library's decoder alone could agree with a mistake
      // it shares with the coder, and the slow one alone would not show that the library can read
      // its own output.
      const bool ok = code == CodeT6 ? slow_decoder::DecodeT6(bytes, c.width, c.height, decoded)
                                     : slow_decoder::DecodeT4(bytes, c.width, c.height, decoded);
      EXPECT_TRUE(ok) << "code " << code << " width " << c.width;
      EXPECT_TRUE(decoded == pixels) << "code " << code << " width " << c.width;
      Lines lines;
      EXPECT_TRUE(LibraryDecodes(bytes, code, c.width, c.height, lines));
      EXPECT_TRUE(lines == LinesFromPixels(pixels))
          << "Decompress, code " << code << " width " << c.width;
    }
}

// T.6 closes a page with two EOLs, 24 bits even without lines. T.4 writes its EOL only as part of
// a line, so no lines give no bytes, and that is still a success: r starts at -1 and must come
// back as 0.
TEST(Compress, AnImageWithoutLines) {
  const auto t6 = Compressed({}, CodeT6, 100);
  EXPECT_EQ(BitsOf(t6), Padded(kEol + kEol));
  int32_t r = -1;
  const auto t4 = Compressed({}, CodeT4OneD, 100, &r);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(t4.empty());
}

TEST(Compress, AllocationFailureGives107AndLeavesNothing) {
  const Pixels pixels = RandomPixels(500, 40, 30, 7);
  RloImage image = MakeImage(LinesFromPixels(pixels), 500);
  RloImage warm{};
  // These areas outlive the call. Without this first run they would be created inside the loop and
  // raise the count of live blocks, which would look like a leak.
  ASSERT_EQ(Compress(&image, &warm, CodeT6), 0);  // the T.6 work areas now exist
  rastel::BlockFree(warm.runs);
  for (uint32_t code : {uint32_t{CodeT4OneD}, uint32_t{CodeT6}}) {
    const long live = RloTestLiveBlocks();
    int32_t r = -1;
    long n = 1;
    // Fails the first acquisition, then the second and so on, until n lies beyond the last one and
    // the call succeeds. Each failed call must give 107, leave the destination untouched and keep
    // no block.
    for (; n < 20; ++n) {
      RloImage dst;
      std::memset(&dst, 0x77, sizeof dst);
      const RloImage before = dst;
      RloTestSetFailAt(n);
      r = Compress(&image, &dst, code);
      // Switched off at once, so that the checks and the next round's set-up can't meet the
      // planned failure.
      RloTestSetFailAt(0);
      if (r == 0) {
        rastel::BlockFree(dst.runs);
        break;
      }
      EXPECT_EQ(r, 107) << "failure at acquisition " << n;
      EXPECT_EQ(std::memcmp(&dst, &before, sizeof dst), 0);
      EXPECT_EQ(RloTestLiveBlocks(), live) << "failure at acquisition " << n;
    }
    // Success shows that the loop went past the last acquisition instead of stopping at its bound
    // of 20, and n above 1 shows that at least one failure was really provoked.
    EXPECT_EQ(r, 0);
    EXPECT_GT(n, 1);
  }
  FreeImage(image);
}

}  // namespace

namespace {

// Images made by the geometry: enlarged down (a run store longer than its
// lines), reduced, clipped, turned.  Both codings give back their pixels.
TEST(Compress, ImagesOfTheGeometryDecodeBackToTheirPixels) {
  const Pixels pixels = RandomPixels(97, 40, 12, 2024);
  RloImage source = MakeImage(LinesFromPixels(pixels), 97);
  struct Made {
    const char* what;
    std::function<int32_t(RloImage*)> make;
  } made[] = {
      {"enlarged 3/2 down, 5/4 across", [&](RloImage* d) { return Scale(&source, d, 5, 4, 3, 2); }},
      {"reduced 1/3", [&](RloImage* d) { return Scale(&source, d, 1, 3, 1, 3); }},
      {"clipped", [&](RloImage* d) { return ClipRlo(&source, d, 13, 5, 70, 33); }},
      {"turned a quarter", [&](RloImage* d) { return Rotate(&source, d, 90); }},
  };
  for (const Made& m : made) {
    RloImage image{};
    ASSERT_EQ(m.make(&image), 0) << m.what;
    // The expected pixels come from the made image, not from the source, so this test judges the
    // coding alone and a wrong scale or turn would not fail it.
    const Pixels expected = PixelsFromLines(LinesOf(image), image.width);
    for (uint32_t code : {uint32_t{CodeT4OneD}, uint32_t{CodeT6}}) {
      RloImage coded{};
      ASSERT_EQ(Compress(&image, &coded, code), 0) << m.what;
      const auto* p = reinterpret_cast<const uint8_t*>(coded.runs);
      const std::vector<uint8_t> bytes(p, p + coded.runsLength);
      rastel::BlockFree(coded.runs);
      Pixels decoded;
      const bool ok = code == CodeT6
                          ? slow_decoder::DecodeT6(bytes, image.width, image.height, decoded)
                          : slow_decoder::DecodeT4(bytes, image.width, image.height, decoded);
      EXPECT_TRUE(ok && decoded == expected) << m.what << ", code " << code;
      Lines lines;
      EXPECT_TRUE(LibraryDecodes(bytes, code, image.width, image.height, lines));
      // Compared with lines rebuilt from the pixels, not with the image's own store, so the
      // geometry may store its lines differently as long as the pixels agree.
      EXPECT_TRUE(lines == LinesFromPixels(expected))
          << "Decompress: " << m.what << ", code " << code;
    }
    FreeImage(image);
  }
  // The table's functions hold the source by reference, so it is freed only after the last of them
  // has run.
  FreeImage(source);
}

}  // namespace
