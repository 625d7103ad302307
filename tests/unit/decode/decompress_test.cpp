// Decompress: the input window, strips, the run store, blank lines,
// inversion, and what every failure leaves behind.
#include "rastel/decode/decompress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "decompress_support.h"
#include "rastel/platform/rlo_memory.h"
#include "rastel/platform/test_hooks.h"

using namespace decode_testing;
using testing_rastel::Describe;
using testing_rastel::FreeImage;
using testing_rastel::Line;
using testing_rastel::Lines;
using testing_rastel::LinesFromPixels;
using testing_rastel::LinesOf;

namespace {

struct Options {
  uint16_t msbFirst = 0;
  uint16_t photometric = 0;
  uint32_t rowsPerStrip = 0;
  uint32_t sizeHint = 0;
  Strips* strips = nullptr;
};

struct Outcome {
  int32_t result;
  RloImage image;
  Lines lines;
};

// Decodes `source` and checks what every outcome must satisfy: on success
// a well-formed image, on failure the record untouched and no block left.
Outcome DecodeWith(Source& source, uint32_t code, int width, int height, const Options& o = {}) {
  RloImage image{};
  image.type = 12345;
  image.width = static_cast<uint16_t>(width);
  image.height = static_cast<uint16_t>(height);
  image.msbFirst = o.msbFirst;
  image.photometric = o.photometric;
  image.rowsPerStrip = o.rowsPerStrip;
  const RloImage before = image;
  StripIndex* index = o.strips ? o.strips->index : nullptr;
  const long blocks = RloTestLiveBlocks();
  Outcome out{};
  out.result = Decompress(&source, ReadSource, o.sizeHint, static_cast<uint32_t>(width),
                          static_cast<uint32_t>(height), code, &image, index ? &index : nullptr);
  out.image = image;
  if (out.result != 0) {
    EXPECT_EQ(std::memcmp(&before, &image, sizeof image), 0) << "the record changed on failure";
    EXPECT_EQ(RloTestLiveBlocks(), blocks);
    return out;
  }
  EXPECT_EQ(image.type, static_cast<uint32_t>(TypeRuns));
  EXPECT_EQ(image.width, before.width);
  EXPECT_EQ(image.height, before.height);
  EXPECT_EQ(image.lineIndex[0], 0u);
  EXPECT_EQ(image.lineIndex[height], image.runsLength);
  EXPECT_EQ(RloTestLiveBlocks(), blocks + 2);
  out.lines = LinesOf(image);
  for (const Line& l : out.lines) EXPECT_GE(l.size(), 4u);
  FreeImage(image);
  return out;
}

Source SourceOf(const Bytes& data) {
  Source s;
  s.data = data;
  return s;
}

Bytes Encode(uint32_t code, const Pixels& px, bool msbFirst, bool blackIsZero) {
  Pixels coded = px;
  if (blackIsZero && code != CodeRaw && code != CodePackBits)
    for (auto& row : coded)
      for (auto& p : row) p ^= 1;  // the fax codings' white runs are black then
  switch (code) {
    case CodeT6:
      return EncodeT6(coded, msbFirst);
    case CodeT4OneD:
      return EncodeT41D(coded, msbFirst);
    case CodeT4TwoD:
      return EncodeT42D(coded, msbFirst);
    case CodeRaw:
      return EncodeRaw(coded, msbFirst, blackIsZero);
    default: {
      // These codings are written first pixel in the most significant bit;
      // FillOrder 2 data holds each byte the other way round.
      Bytes b = code == CodeCcittRle ? EncodeRle(coded) : EncodePackBits(coded, blackIsZero);
      if (!msbFirst)
        for (uint8_t& x : b) {
          uint8_t r = 0;
          for (int i = 0; i < 8; ++i) r |= static_cast<uint8_t>(((x >> i) & 1) << (7 - i));
          x = r;
        }
      return b;
    }
  }
}

const uint32_t kCodes[] = {CodeT6, CodeRaw, CodeT4OneD, CodeT4TwoD, CodeCcittRle, CodePackBits};

TEST(Decompress, EveryCodingInBothBitOrdersAndPhotometrics) {
  Pixels px = RandomPixels(300, 40, 7);
  px[3].assign(300, 0);           // a white line
  px[4].assign(300, 1);           // a black one
  px[5] = px[6] = px[7] = px[2];  // repeated lines: V0 codes in T.6
  const Lines expected = LinesFromPixels(px);
  for (uint32_t code : kCodes)
    for (uint16_t msb : {0, 1})
      for (uint16_t ph : {0, 1}) {
        SCOPED_TRACE(testing::Message()
                     << "code " << code << " msbFirst " << msb << " photometric " << ph);
        // The data holds its bits in the order msbFirst declares, for
        // every coding (FillOrder 2 files exist for PackBits too).
        Source s = SourceOf(Encode(code, px, msb, ph == 1));
        Options o;
        o.msbFirst = msb;
        o.photometric = ph;
        const Outcome r = DecodeWith(s, code, 300, 40, o);
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.lines, expected);
      }
}

TEST(Decompress, ReadsInChunksAndKeepsTheStoreGrowing) {
  // Wide, busy lines: the coded data spans many refills and the store
  // grows many times.
  const Pixels px = RandomPixels(5000, 120, 3, 3);
  const Lines expected = LinesFromPixels(px);
  for (uint32_t code : kCodes) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    Source s = SourceOf(Encode(code, px, true, false));
    Options o;
    o.msbFirst = 1;
    const Outcome r = DecodeWith(s, code, 5000, 120, o);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.lines, expected);
    ASSERT_GT(s.calls.size(), 2u);
    uint32_t next = 0;
    for (auto [offset, count] : s.calls) {
      EXPECT_EQ(offset, next);
      EXPECT_EQ(count, rastel::kReadChunkBytes);
      next = std::min<uint32_t>(offset + count, static_cast<uint32_t>(s.data.size()));
    }
  }
}

TEST(Decompress, StoreSizeFollowsTheHint) {
  // 30 lines of 2004 values (alternating pixels).  The store starts at the
  // hint's size and grows by it whenever less than 18696 bytes lie behind a
  // line's start: every growth is one reallocation, counted between the two
  // allocations and the final shrink.
  Pixels px(30, PixelRow(2000, 0));
  for (auto& row : px)
    for (size_t x = 0; x < row.size(); x += 2) row[x] = 1;
  const struct {
    uint32_t hint;
    long growths;
  } cases[] = {{1000, 3}, {70000, 2}, {131072, 1}, {300000, 0}, {0xFFFFFFFF, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint);
    Source s = SourceOf(EncodeRaw(px, false));
    Options o;
    o.sizeHint = c.hint;
    RloTestSetFailAt(1000000);  // counts acquisitions, fails none
    const Outcome r = DecodeWith(s, CodeRaw, 2000, 30, o);
    const long acquisitions = RloTestAcquisitions();
    RloTestSetFailAt(0);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(acquisitions, 2 + c.growths + 1);
    EXPECT_EQ(r.lines, LinesFromPixels(px));
  }
}

TEST(Decompress, EveryAllocationFailureGives102AndLeavesNoBlock) {
  const Pixels px = RandomPixels(3000, 60, 11, 2);
  struct {
    uint32_t code;
    uint16_t photometric;
  } const cases[] = {{CodeRaw, 0}, {CodePackBits, 1}, {CodeT4OneD, 1}, {CodeT6, 1}, {CodeT6, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " photometric " << c.photometric);
    const Bytes coded = Encode(c.code, px, false, c.photometric == 1);
    int32_t result = -1;
    long n = 1;
    for (; result != 0 && n < 50; ++n) {
      Source s = SourceOf(coded);
      Options o;
      o.photometric = c.photometric;
      o.sizeHint = 1000;
      RloTestSetFailAt(n);
      const Outcome r = DecodeWith(s, c.code, 3000, 60, o);
      RloTestSetFailAt(0);
      result = r.result;
      if (result != 0) {
        EXPECT_EQ(result, RloErrorNoMemory) << "failing acquisition " << n;
      } else {
        EXPECT_EQ(r.lines, LinesFromPixels(px));
      }
    }
    EXPECT_EQ(result, 0);
    // The store grew at least once (a growth that cannot have half the
    // store more takes just what it needs, so one failure there passes).
    EXPECT_GE(n, 4);
  }
}

TEST(Decompress, FailuresAndTheirCodes) {
  const Pixels px = RandomPixels(64, 8, 5);
  struct Case {
    const char* name;
    uint32_t code;
    Bytes data;
    int width;
    int32_t expected;
  };
  Bytes raw = EncodeRaw(px, false);
  Bytes pack = EncodePackBits(px);
  Bytes rle = EncodeRle(px);
  Bytes t42d = EncodeT42D(px, false);
  const Case cases[] = {
      {"unknown code", 64, raw, 64, RloErrorUnsupported},
      {"code 0", 0, raw, 64, RloErrorUnsupported},
      {"raw without a whole line", CodeRaw, Bytes(raw.begin(), raw.begin() + 7), 64,
       RloErrorDamagedData},
      {"packbits without a whole line", CodePackBits, Bytes(pack.begin(), pack.begin() + 1), 64,
       RloErrorDamagedData},
      {"rle without a single line", CodeCcittRle, Bytes(8, 0), 64, RloErrorDamagedData},
      {"t4 2d without a single line", CodeT4TwoD, Bytes(8, 0xFF), 64, RloErrorDamagedData},
      {"t4 1d without a single line", CodeT4OneD, Bytes(t42d.size(), 0), 64, RloErrorDamagedData},
      {"too wide for run lines", CodeRaw, raw, 32768, RloErrorBadArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source s = SourceOf(c.data);
    EXPECT_EQ(DecodeWith(s, c.code, c.width, 8).result, c.expected);
  }
  // Only the low 16 bits of the code count.
  Source s = SourceOf(raw);
  EXPECT_EQ(DecodeWith(s, 0x10000 | CodeRaw, 64, 8).result, 0);
}

TEST(Decompress, DamagedFaxLinesBecomeBlankWhereTheCodingAllows) {
  Pixels px = RandomPixels(200, 10, 9);
  const Lines expected = LinesFromPixels(px);
  const Line blank = {-1, 200, 200, 200};

  // T.4 one-dimensional: every line starts at its own EOL, so one bad line
  // costs only itself.
  BitWriter w;
  for (size_t y = 0; y < px.size(); ++y) {
    w.Eol();
    if (y == 4) {
      // A black make-up code with no terminating code before the next
      // EOL: the line fails there, and the next line starts at that EOL.
      w.Run(false, 10);
      w.Put(0x00F, 10);  // black make-up 64
      continue;
    }
    for (size_t i = 0, n = RunsOf(px[y]).size(); i < n; ++i) w.Run(i % 2, RunsOf(px[y])[i]);
  }
  for (int i = 0; i < 6; ++i) w.Eol();
  Source s1 = SourceOf(w.Pack(false));
  Outcome r = DecodeWith(s1, CodeT4OneD, 200, 10);
  ASSERT_EQ(r.result, 0);
  for (size_t y = 0; y < px.size(); ++y) EXPECT_EQ(r.lines[y], y == 4 ? blank : expected[y]) << y;

  // T.6: lines after the data ends are blank, and a stream that ends early
  // still yields every line of the image.
  Bytes t6 = EncodeT6(Pixels(px.begin(), px.begin() + 6), false);
  t6.resize(t6.size() - 3);  // drop the end-of-block codes
  Source s2 = SourceOf(t6);
  r = DecodeWith(s2, CodeT6, 200, 10);
  ASSERT_EQ(r.result, 0);
  ASSERT_EQ(r.lines.size(), 10u);
  for (size_t y = 0; y < 5; ++y) EXPECT_EQ(r.lines[y], expected[y]) << y;
  for (size_t y = 6; y < 10; ++y) EXPECT_EQ(r.lines[y], blank) << y;

  // A failed T.6 line is replaced by a blank line, which the next line is
  // decoded against: a pass code against the white line fails, and what
  // follows (V0, or the pass code again) gives a white line against it.
  BitWriter t;
  t.Put(0x1, 4);  // pass mode: b2 is the line end, which no line can pass
  t.Put(1, 1);
  Source s3 = SourceOf(t.Pack(false));
  r = DecodeWith(s3, CodeT6, 200, 2);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.lines[0], blank);
  EXPECT_EQ(r.lines[1], blank);

  // T.4 two-dimensional: the EOLs of the closing sequence come back as
  // lines without content, stored as blank lines.
  Source s4 = SourceOf(EncodeT42D(Pixels(px.begin(), px.begin() + 3), false));
  r = DecodeWith(s4, CodeT4TwoD, 200, 8);
  ASSERT_EQ(r.result, 0);
  for (size_t y = 0; y < 3; ++y) EXPECT_EQ(r.lines[y], expected[y]) << y;
  for (size_t y = 3; y < 8; ++y) EXPECT_EQ(r.lines[y], blank) << y;
}

TEST(Decompress, T4LinesLongerThanTheWidthAreDecodedInsideTheStore) {
  // One-dimensional T.4 lines are decoded up to where their codes end,
  // whatever the width: lines of 14000 one-pixel runs on an image 8 wide
  // are decoded in the store (which makes room for the longest line first)
  // and then cut to the width.
  Pixels px(6, PixelRow(14000, 0));
  for (auto& row : px)
    for (size_t x = 1; x < row.size(); x += 2) row[x] = 1;
  Source s = SourceOf(EncodeT41D(px, false));
  const Outcome r = DecodeWith(s, CodeT4OneD, 8, 6);
  ASSERT_EQ(r.result, 0);
  for (auto& row : px) row.resize(8);
  EXPECT_EQ(r.lines, LinesFromPixels(px));
}

TEST(Decompress, InversionOfFaxLines) {
  // A fully white coded line comes out fully black: each line whose first
  // column was not 0 grows by one value, each that started black shrinks.
  Pixels px = {PixelRow(16, 0), PixelRow(16, 1), {1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  for (uint32_t code : {CodeT6, CodeT4OneD, CodeT4TwoD}) {
    SCOPED_TRACE(code);
    Source s = SourceOf(Encode(code, px, false, false));
    Options o;
    o.photometric = 1;
    const Outcome r = DecodeWith(s, code, 16, 3, o);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.lines,
              (Lines{{-1, 0, 16, 16, 16}, {-1, 16, 16, 16}, {-1, 2, 4, 5, 15, 16, 16, 16}}));
    EXPECT_EQ(r.image.runsLength, 5u + 4u + 8u);
  }
}

TEST(Decompress, ReadAheadPastTheDataSeesNothing) {
  // A reader that writes over its whole buffer but reports fewer bytes must
  // not change what any coding decodes: past the data the window is zero.
  const Pixels px = RandomPixels(500, 30, 21);
  for (uint32_t code : kCodes) {
    for (size_t cut : {size_t{0}, size_t{1}, size_t{7}}) {
      SCOPED_TRACE(testing::Message() << "code " << code << " cut " << cut);
      Bytes coded = Encode(code, px, false, false);
      coded.resize(coded.size() > cut * 40 ? coded.size() - cut * 40 : 0);
      Source clean = SourceOf(coded);
      Source dirty = SourceOf(coded);
      dirty.scribble = true;
      const Outcome a = DecodeWith(clean, code, 500, 30);
      const Outcome b = DecodeWith(dirty, code, 500, 30);
      EXPECT_EQ(a.result, b.result);
      EXPECT_EQ(a.lines, b.lines);
      if (cut == 0) {
        EXPECT_EQ(a.result, 0);
        EXPECT_EQ(a.lines, LinesFromPixels(px));
      }
    }
  }
}

// ---- strips ---------------------------------------------------------------

// The rows of `px` split into strips of `rows` rows, each coded on its own,
// with `tail` extra bytes after each fax strip that decoding must skip.
std::vector<Bytes> CodeStrips(uint32_t code, const Pixels& px, size_t rows, size_t tail, bool msb) {
  std::vector<Bytes> strips;
  for (size_t y = 0; y < px.size(); y += rows) {
    Pixels part(px.begin() + static_cast<long>(y),
                px.begin() + static_cast<long>(std::min(px.size(), y + rows)));
    Bytes b = Encode(code, part, msb, false);
    if (code == CodeT6 || code == CodeT4OneD || code == CodeT4TwoD) b.insert(b.end(), tail, 0x5B);
    strips.push_back(b);
  }
  return strips;
}

TEST(Decompress, StripsDecodeFromTheirOwnFirstByte) {
  Pixels px = RandomPixels(700, 45, 13);
  // Strips that begin with a white line after a strip that ends with a
  // written one: coded against the white line, as every strip is.
  px[10].assign(700, 0);
  px[20].assign(700, 0);
  px[21] = px[20];
  const Lines expected = LinesFromPixels(px);
  const struct {
    const char* name;
    size_t rows;
    size_t tail;
  } layouts[] = {
      {"many small strips per read", 10, 3},
      {"one row per strip", 1, 1},
      {"a few larger strips", 30, 0},
      {"strips carrying far more bytes than their rows", 10, 40000},
  };
  for (const auto& l : layouts)
    for (uint32_t code : kCodes)
      for (uint16_t msb : {0, 1}) {
        SCOPED_TRACE(testing::Message() << l.name << ", code " << code << ", msbFirst " << msb);
        // Every coding holds its bits in the order msbFirst declares.
        const std::vector<Bytes> parts = CodeStrips(code, px, l.rows, l.tail, msb);
        Strips strips;
        Source s;
        MakeStrips(strips, s.data, parts, 17);
        Options o;
        o.msbFirst = msb;
        o.rowsPerStrip = static_cast<uint32_t>(l.rows);
        o.strips = &strips;
        const Outcome r = DecodeWith(s, code, 700, 45, o);
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.lines, expected);
        // The index is set back to a single strip; its arrays stay.
        EXPECT_EQ(strips.index->stripCount, 1u);
        EXPECT_EQ(strips.index->byteCountCount, 1u);
        EXPECT_EQ(strips.index->offsetsValue, 0u);
        EXPECT_EQ(strips.index->byteCountsValue, 0u);
        EXPECT_EQ(strips.index->offsetsType, 0);
        EXPECT_EQ(strips.index->byteCountsType, 0);
        for (auto [offset, count] : s.calls) EXPECT_LE(count, rastel::kReadChunkBytes);
      }
}

TEST(Decompress, AStripWhoseStartHasLeftTheWindowIsReadAgain) {
  // The first strip holds 2 of its 40 rows: decoding runs on into the
  // second strip, whose start leaves the window at a refill before its
  // first row is due.  At row 40 decoding starts over at its first byte.
  const Pixels first = RandomPixels(5000, 2, 29, 3);
  const Pixels second = RandomPixels(5000, 150, 31, 2);
  Strips strips;
  Source s;
  MakeStrips(strips, s.data, {EncodeT41D(first, false), EncodeT41D(second, false)});
  ASSERT_GT(strips.index->stripByteCounts[1], 2 * rastel::kReadChunkBytes);
  Options o;
  o.rowsPerStrip = 40;
  o.strips = &strips;
  const Outcome r = DecodeWith(s, CodeT4OneD, 5000, 190, o);
  ASSERT_EQ(r.result, 0);
  const Lines a = LinesFromPixels(first), b = LinesFromPixels(second);
  EXPECT_EQ(r.lines[0], a[0]);
  EXPECT_EQ(r.lines[1], a[1]);
  for (size_t y = 0; y < 150; ++y) EXPECT_EQ(r.lines[40 + y], b[y]) << y;
}

TEST(Decompress, StripReadingContinuesWhereTheLastReadStopped) {
  // Two raw strips of 24000 bytes: each is delivered over two reads, the
  // second picking up at the byte where the first stopped.
  const Pixels px = RandomPixels(4800, 80, 17);
  const std::vector<Bytes> parts = CodeStrips(CodeRaw, px, 40, 0, false);
  Strips strips;
  Source s;
  MakeStrips(strips, s.data, parts, 5);
  Options o;
  o.rowsPerStrip = 40;
  o.strips = &strips;
  const Outcome r = DecodeWith(s, CodeRaw, 4800, 80, o);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.lines, LinesFromPixels(px));
  const uint32_t o0 = 5, o1 = 5 + 24000 + 5;
  ASSERT_GE(s.calls.size(), 4u);
  EXPECT_EQ(s.calls[0], std::make_pair(o0, 16384u));
  EXPECT_EQ(s.calls[1], std::make_pair(o0 + 16384, 24000u - 16384));
  EXPECT_EQ(s.calls[2], std::make_pair(o1, 16384u - (24000 - 16384)));
}

TEST(Decompress, StripFailures) {
  const Pixels px = RandomPixels(100, 20, 19);
  const std::vector<Bytes> parts = CodeStrips(CodeT4OneD, px, 10, 0, false);
  {
    SCOPED_TRACE("a table of one strip");
    Strips strips;
    Source s;
    MakeStrips(strips, s.data, {parts[0]});
    Options o;
    o.rowsPerStrip = 10;
    o.strips = &strips;
    EXPECT_EQ(DecodeWith(s, CodeT4OneD, 100, 10, o).result, RloErrorUnsupported);
  }
  {
    SCOPED_TRACE("no read function");
    Strips strips;
    Bytes file;
    MakeStrips(strips, file, parts);
    StripIndex* index = strips.index;
    RloImage image{};
    image.rowsPerStrip = 10;
    const long blocks = RloTestLiveBlocks();
    EXPECT_EQ(Decompress(nullptr, nullptr, 0, 100, 20, CodeT4OneD, &image, &index),
              RloErrorUnsupported);
    EXPECT_EQ(RloTestLiveBlocks(), blocks);
  }
  for (uint32_t code : {CodeT4OneD, CodeRaw}) {
    SCOPED_TRACE("the reader stops inside the second strip");
    const std::vector<Bytes> p = CodeStrips(code, px, 10, 0, false);
    Strips strips;
    Source s;
    MakeStrips(strips, s.data, p);
    s.failAt = strips.index->stripOffsets[1] + 3;
    Options o;
    o.rowsPerStrip = 10;
    o.strips = &strips;
    EXPECT_EQ(DecodeWith(s, code, 100, 20, o).result, RloErrorUnsupported);
  }
}

TEST(Decompress, AStreamLengthHintEndsTheData) {
  // A T.4 strip as libtiff writes it, without the closing EOLs, and the
  // file's next directory right behind it: the last line ends with the
  // strip, not somewhere in the directory.
  const Pixels px = RandomPixels(333, 12, 23);
  for (uint32_t code : {CodeT4OneD, CodeT4TwoD}) {
    SCOPED_TRACE(code);
    BitWriter w;
    for (size_t y = 0; y < px.size(); ++y) {
      w.Eol();
      if (code == CodeT4TwoD) w.Put(1, 1);
      for (size_t i = 0, n = RunsOf(px[y]).size(); i < n; ++i) w.Run(i % 2, RunsOf(px[y])[i]);
    }
    const Bytes strip = w.Pack(false);
    Source file;
    file.data = {'I', 'I', 42, 0, 8, 0, 0, 0};
    for (uint8_t b : strip) file.data.push_back(b);
    for (uint8_t b : {0x11, 0x00, 0xFE, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0xA7, 0x3C})
      file.data.push_back(b);
    ReadProc rp{ReadSource, &file, 8};
    RloImage image{};
    image.width = 333;
    image.height = 12;
    ASSERT_EQ(
        rastel::DecompressImage(&rp, rastel::ForwardRead, static_cast<uint32_t>(strip.size()),
                                rastel::SizeHintUse::StreamLength, 333, 12, code, &image, nullptr),
        0);
    EXPECT_EQ(LinesOf(image), LinesFromPixels(px));
    FreeImage(image);
    for (auto [offset, count] : file.calls) EXPECT_LE(offset + count, 8 + strip.size());
  }
}

TEST(Decompress, HeightZeroAndForwardRead) {
  for (uint16_t ph : {0, 1}) {
    Source s = SourceOf(Bytes(10, 0));
    Options o;
    o.photometric = ph;
    const Outcome r = DecodeWith(s, CodeT6, 100, 0, o);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.image.runsLength, 0u);
  }

  // The forwarding read adds the base offset and passes the rest through.
  Source inner = SourceOf(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  ReadProc rp{ReadSource, &inner, 3};
  uint8_t buf[8] = {};
  EXPECT_EQ(rastel::ForwardRead(&rp, 2, buf, 8), 3u);
  EXPECT_EQ(buf[0], 6);
  EXPECT_EQ(buf[2], 8);
  ASSERT_EQ(inner.calls.size(), 1u);
  EXPECT_EQ(inner.calls[0], std::make_pair(5u, 8u));
}

}  // namespace
