// Decompress on pages as other coders write them: runs of length 0, lines
// coded wider or narrower than the image, data that is not there, and the
// count of lines that had to be replaced by blank lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "decompress_support.h"
#include "rastel/decode/decode_report.h"
#include "rastel/decode/decompress.h"
#include "rastel/image/rlo_memory.h"
#include "rastel/platform/test_hooks.h"
#include "unit/decode/fax_tables_support.h"

using namespace decode_testing;
using faxlines_testing::Encode1DLine;
using faxlines_testing::Encode2DLine;
using faxlines_testing::Eol;
using faxlines_testing::H;
using faxlines_testing::RandomLines;
using faxlines_testing::RunCode;
using testing_rastel::FreeImage;
using testing_rastel::Line;
using testing_rastel::LineFromPixels;
using testing_rastel::Lines;
using testing_rastel::LinesFromPixels;
using testing_rastel::LinesOf;

namespace {

Bytes BytesOf(const std::string& bits) {
  const faxlines_testing::Window w = faxlines_testing::Pack(bits);
  return Bytes(w.bytes.begin(), w.bytes.begin() + w.valid);
}

struct Decoded {
  int32_t result;
  uint32_t damaged;  // RloDamagedLineCount right after the call
  Lines lines;
};

// Decodes `data` as one plain stream; a failed call must leave no block.
Decoded DecodeBytes(const Bytes& data, uint32_t code, int width, int height) {
  Source s;
  s.data = data;
  RloImage image{};
  image.width = static_cast<uint16_t>(width);
  image.height = static_cast<uint16_t>(height);
  const long blocks = RloTestLiveBlocks();
  Decoded d{};
  d.result = Decompress(&s, ReadSource, 0, static_cast<uint32_t>(width),
                        static_cast<uint32_t>(height), code, &image, nullptr);
  d.damaged = RloDamagedLineCount();
  if (d.result != 0) {
    EXPECT_EQ(RloTestLiveBlocks(), blocks);
    return d;
  }
  d.lines = LinesOf(image);
  FreeImage(image);
  return d;
}

bool EndsBlack(const PixelRow& row) { return !row.empty() && row.back() == 1; }

// The picture cut or padded (white) to `width` columns.
Pixels AtWidth(const Pixels& px, int width) {
  Pixels out = px;
  for (PixelRow& row : out) row.resize(static_cast<size_t>(width), 0);
  return out;
}

// The changing elements of a line as its codes give them: the columns at
// which the colour changes, pairs of equal columns included, then the
// width.  An element of odd index (from 1) is a change to black.
using Coded = std::vector<int>;

// The standard two-dimensional coding of `cur` against the previous line
// as coded (`ref`, its changing elements), as a coder writes it that starts
// every line with a horizontal mode of two runs of 0 (so that the line is
// coded from column 0 on, as a change) and, with `every` > 0, puts one
// more such mode behind every `every`-th code.  b1 and b2 are found among
// the reference's elements as coded, pairs included, as the standard says:
// b1 is the first element beyond a0 that changes to the colour opposite to
// a0's.  `coded` gets this line's elements.
std::string CodeWithZeroPairs(const Coded& ref, const PixelRow& cur, int every, Coded* coded) {
  const int w = int(cur.size());
  auto b1Of = [&](int a0, int colour) -> size_t {
    // Elements of odd index change to black (colour 1).
    for (size_t i = 0; i < ref.size(); ++i)
      if (ref[i] > a0 && (i % 2 == 0) == (colour == 0)) return i;
    return ref.size();
  };
  auto at = [&](size_t i) { return i < ref.size() ? ref[i] : w; };
  std::string s = H(false, 0, 0);
  coded->assign({0, 0});
  int a0 = 0, colour = 0, codes = 0;
  int from = 0;  // a1 is searched from here: a0 itself once, at the start
  while (a0 < w) {
    int a1 = w;
    for (int x = from; x < w; ++x)
      if (cur[x] != colour) {
        a1 = x;
        break;
      }
    const size_t i1 = b1Of(a0, colour);
    const int b1 = at(i1), b2 = at(i1 + 1);
    if (b2 < a1) {
      s += faxlines_testing::Pass();
      a0 = b2;
    } else if (std::abs(a1 - b1) <= 3) {
      s += faxlines_testing::V(a1 - b1);
      a0 = a1;
      coded->push_back(a1);
      colour = 1 - colour;
    } else {
      int a2 = w;
      for (int x = a1 + 1; x < w; ++x)
        if (cur[x] == colour) {
          a2 = x;
          break;
        }
      s += H(colour == 1, a1 - a0, a2 - a1);
      coded->push_back(a1);
      coded->push_back(a2);
      a0 = a2;
    }
    from = a0 + 1;
    if (every > 0 && ++codes % every == 0 && a0 < w) {
      s += H(colour == 1, 0, 0);
      coded->push_back(a0);
      coded->push_back(a0);
    }
  }
  return s;
}

// One-dimensional coding with runs of 0 put in: every white run of two
// pixels or more split by a black run 0, and a white run 0 behind a line
// that ends black.
std::string CodeWithZeroRuns(const PixelRow& row) {
  const std::vector<int> runs = RunsOf(row);
  std::string s;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i % 2 == 0 && runs[i] >= 2)
      s += RunCode(false, runs[i] / 2) + RunCode(true, 0) + RunCode(false, runs[i] - runs[i] / 2);
    else
      s += RunCode(i % 2 == 1, runs[i]);
  }
  if (runs.size() % 2 == 0) s += RunCode(false, 0);
  return s;
}

// Pages of coders that write runs of length 0: T.6 and two-dimensional T.4
// lines that start with a horizontal mode of white 0 and black 0 and carry
// more such modes; one-dimensional lines with black runs of 0 between white
// runs and a white run 0 behind a line that ends black, before its EOL.
TEST(Decompress, PagesWithRunsOfLengthZeroDecodeToTheirPixels) {
  const int width = 1000;
  const Pixels px = RandomLines(width, 40, 77);
  int endsBlack = 0, startsBlack = 0;
  for (const PixelRow& row : px) {
    endsBlack += EndsBlack(row);
    startsBlack += row[0] == 1;
  }
  ASSERT_GT(endsBlack, 3);
  ASSERT_GT(startsBlack, 3);

  for (int every : {0, 1, 3}) {
    SCOPED_TRACE(testing::Message() << "a pair of 0 runs behind every " << every << " codes");
    std::string t6;
    Coded prev, line;  // the imaginary white line has no changes
    for (const PixelRow& row : px) {
      t6 += CodeWithZeroPairs(prev, row, every, &line);
      prev = line;
    }
    t6 += Eol() + Eol();

    std::string t41d;
    for (const PixelRow& row : px) t41d += Eol() + CodeWithZeroRuns(row);
    for (int i = 0; i < 6; ++i) t41d += Eol();

    std::string t42d;
    for (size_t y = 0; y < px.size(); ++y) {
      if (y % 3 == 0) {
        t42d += Eol() + "1" + CodeWithZeroRuns(px[y]);
        // The one-dimensional line's elements, its runs of 0 joined (no
        // black run of 0 ends a run of 0; the white 0 at the end adds
        // none).
        line.clear();
        for (int x = 0; x < width; ++x)
          if (px[y][x] != (x == 0 ? 0 : px[y][x - 1])) line.push_back(x);
        prev = line;
      } else {
        t42d += Eol() + "0" + CodeWithZeroPairs(prev, px[y], every, &line);
        prev = line;
      }
      // The white run 0 behind a line that ends black, also behind a
      // two-dimensional one.
      if (y % 3 != 0 && EndsBlack(px[y])) t42d += RunCode(false, 0);
    }
    for (int i = 0; i < 6; ++i) t42d += Eol() + "1";

    const struct {
      uint32_t code;
      const std::string& bits;
    } pages[] = {{CodeT6, t6}, {CodeT4OneD, t41d}, {CodeT4TwoD, t42d}};
    for (const auto& p : pages) {
      SCOPED_TRACE(testing::Message() << "code " << p.code);
      const Decoded d = DecodeBytes(BytesOf(p.bits), p.code, width, 40);
      ASSERT_EQ(d.result, 0);
      const Lines want = LinesFromPixels(px);
      for (size_t y = 0; y < want.size(); ++y)
        ASSERT_EQ(d.lines[y], want[y])
            << "row " << y << ": " << testing_rastel::Describe(d.lines[y]);
      EXPECT_EQ(d.damaged, 0u);
    }
  }
}

// Every line of a decoded image ends at the image's width: T.4 lines coded
// wider are cut (a two-dimensional line is still decoded against the whole
// line before it), lines coded narrower are white up to the width.
TEST(Decompress, T4LinesAreStoredAtTheImageWidth) {
  const int width = 1000;
  for (int coded : {1728, 800}) {
    SCOPED_TRACE(testing::Message() << "coded " << coded);
    const Pixels px = RandomLines(coded, 30, uint32_t(coded));
    std::string t41d, t42d;
    for (size_t y = 0; y < px.size(); ++y) {
      t41d += Eol() + Encode1DLine(px[y]);
      if (y % 4 == 0)
        t42d += Eol() + "1" + Encode1DLine(px[y]);
      else
        t42d += Eol() + "0" + Encode2DLine(px[y - 1], px[y]);
    }
    for (int i = 0; i < 6; ++i) {
      t41d += Eol();
      t42d += Eol() + "1";
    }
    for (uint32_t code : {CodeT4OneD, CodeT4TwoD}) {
      SCOPED_TRACE(testing::Message() << "code " << code);
      const Decoded d = DecodeBytes(BytesOf(code == CodeT4OneD ? t41d : t42d), code, width, 30);
      ASSERT_EQ(d.result, 0);
      EXPECT_EQ(d.lines, LinesFromPixels(AtWidth(px, width)));
      EXPECT_EQ(d.damaged, 0u);
    }
  }
  // Lines whose last black run crosses the width, or ends on it.
  const Pixels edges = {
      {0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0}, {1, 1, 1, 1, 1, 1}, {0, 1, 0, 1, 0, 0}};
  std::string bits;
  for (const PixelRow& row : edges) bits += Eol() + Encode1DLine(row);
  bits += Eol();
  const Decoded d = DecodeBytes(BytesOf(bits), CodeT4OneD, 4, 4);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.lines,
            (Lines{{-1, 2, 4, 4, 4}, {-1, 3, 4, 4, 4}, {-1, 0, 4, 4, 4}, {-1, 1, 2, 3, 4, 4, 4}}));
}

// T.6 lines take their width from the line before them, the first from
// the white line of the image width: a page coded wider than the image
// cannot be read, but every line it gives has the image width, and the
// lines it could not read are counted.
TEST(Decompress, T6LinesCodedWiderThanTheImageStayAtTheWidth) {
  const Pixels px = RandomLines(1728, 30, 5);
  std::string bits;
  PixelRow prev(1728, 0);
  for (const PixelRow& row : px) {
    bits += Encode2DLine(prev, row);
    prev = row;
  }
  const Decoded d = DecodeBytes(BytesOf(bits), CodeT6, 1000, 30);
  ASSERT_EQ(d.result, 0);
  for (const Line& l : d.lines) EXPECT_EQ(l.back(), 1000);
  EXPECT_GT(d.damaged, 0u);
}

// Coded data that is not there fails the call: nothing at all where the
// image must begin, a strip whose bytes the source does not hold, strips
// that all hold no byte.  The page never passes as a white one.
TEST(Decompress, NothingWhereCodedDataMustBeFails) {
  for (uint32_t code : {CodeT6, CodeT4OneD, CodeT4TwoD, CodeRaw, CodeCcittRle, CodePackBits}) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    EXPECT_EQ(DecodeBytes({}, code, 100, 10).result, RloErrorUnsupported);
  }

  // Given as the stream length, the strip's length is known: a strip that
  // lies beyond the source's end, or runs past it.
  const Pixels px = RandomPixels(200, 20, 3);
  const Bytes t6 = EncodeT6(px, false);
  for (uint32_t base : {uint32_t(t6.size() + 100), uint32_t(0)}) {
    SCOPED_TRACE(testing::Message() << "strip at " << base);
    Source file;
    file.data = base ? Bytes(16, 0) : Bytes(t6.begin(), t6.begin() + t6.size() / 2);
    ReadProc rp{ReadSource, &file, base};
    RloImage image{};
    const long blocks = RloTestLiveBlocks();
    EXPECT_EQ(rastel::DecompressImage(&rp, rastel::ForwardRead, static_cast<uint32_t>(t6.size()),
                                      rastel::SizeHintUse::StreamLength, 200, 20, CodeT6, &image,
                                      nullptr),
              RloErrorUnsupported);
    EXPECT_EQ(image.runs, nullptr);
    EXPECT_EQ(RloTestLiveBlocks(), blocks);
  }

  // Strips that hold no byte, all of them or one whose rows are due (its
  // rows must not be read from the strip after it).
  const Pixels rows(px.begin(), px.begin() + 7);
  const Bytes strip = EncodeT6(rows, false);
  for (const auto& parts : {std::vector<Bytes>{{}, {}, {}}, std::vector<Bytes>{strip, {}, strip},
                            std::vector<Bytes>{{}, strip, strip}}) {
    for (uint32_t code : {CodeT6, CodeT4OneD}) {
      SCOPED_TRACE(testing::Message() << "code " << code << ", strip lengths " << parts[0].size()
                                      << " " << parts[1].size() << " " << parts[2].size());
      std::vector<Bytes> coded = parts;
      for (Bytes& b : coded)
        if (!b.empty() && code == CodeT4OneD) b = EncodeT41D(rows, false);
      Strips strips;
      Source s;
      MakeStrips(strips, s.data, coded);
      StripIndex* index = strips.index;
      RloImage image{};
      image.rowsPerStrip = 7;
      const long blocks = RloTestLiveBlocks();
      EXPECT_EQ(Decompress(&s, ReadSource, 0, 200, 20, code, &image, &index), RloErrorUnsupported);
      EXPECT_EQ(image.runs, nullptr);
      EXPECT_EQ(RloTestLiveBlocks(), blocks);
    }
  }
  // Strips behind the last due row may be empty.
  Strips strips;
  Source s;
  MakeStrips(strips, s.data, {strip, strip, {}});
  StripIndex* index = strips.index;
  RloImage image{};
  image.width = 200;
  image.height = 14;
  image.rowsPerStrip = 7;
  ASSERT_EQ(Decompress(&s, ReadSource, 0, 200, 14, CodeT6, &image, &index), 0);
  Pixels twice = rows;
  twice.insert(twice.end(), rows.begin(), rows.end());
  EXPECT_EQ(LinesOf(image), LinesFromPixels(twice));
  FreeImage(image);
}

// A minimal one-strip little-endian TIFF file of a T.6 page, first pixel
// of every byte in its least significant bit.
Bytes T6Tiff(const Bytes& strip, uint16_t width, uint16_t height) {
  Bytes f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](uint32_t v) {
    f.push_back(uint8_t(v));
    f.push_back(uint8_t(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const uint16_t entries = 8;
  const uint32_t data = 8 + 2 + 12u * entries + 4;
  put16(entries);
  const uint32_t tags[entries][3] = {
      {256, 3, width}, {257, 3, height}, {258, 3, 1},    {259, 3, 4},
      {262, 3, 0},     {266, 3, 2},      {273, 4, data}, {279, 4, uint32_t(strip.size())}};
  for (const auto& t : tags) {
    put16(t[0]);
    put16(t[1]);
    put32(1);
    if (t[1] == 3) {
      put16(t[2]);
      put16(0);
    } else {
      put32(t[2]);
    }
  }
  put32(0);
  f.insert(f.end(), strip.begin(), strip.end());
  return f;
}

// RloDamagedLineCount: the lines the last decoding replaced by blank lines,
// 0 after a clean page and after a failed call.
TEST(Decompress, TheLastCallTellsHowManyLinesItReplaced) {
  const Pixels px = RandomPixels(200, 10, 9);
  std::string oneBad;
  for (size_t y = 0; y < px.size(); ++y) {
    oneBad += Eol();
    // A make-up code without its terminating code: the line cannot be read.
    oneBad += y == 4 ? RunCode(false, 10) + "0000001111" : Encode1DLine(px[y]);
  }
  for (int i = 0; i < 6; ++i) oneBad += Eol();
  Decoded d = DecodeBytes(BytesOf(oneBad), CodeT4OneD, 200, 10);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.damaged, 1u);

  // T.6 data that ends after 6 of 10 lines: the last coded line is cut,
  // and the 4 lines after it are never reached.
  Bytes t6 = EncodeT6(Pixels(px.begin(), px.begin() + 6), false);
  t6.resize(t6.size() - 4);
  d = DecodeBytes(t6, CodeT6, 200, 10);
  ASSERT_EQ(d.result, 0);
  const Line blank = {-1, 200, 200, 200};
  uint32_t replaced = 0;
  for (size_t y = 0; y < 10; ++y)
    replaced += d.lines[y] == blank && (y >= 6 || LineFromPixels(px[y]) != blank);
  EXPECT_EQ(d.damaged, replaced);
  EXPECT_GE(d.damaged, 4u);

  // The closing EOLs of a T.4 page read as lines of an image taller than
  // the page.
  d = DecodeBytes(EncodeT42D(Pixels(px.begin(), px.begin() + 3), false), CodeT4TwoD, 200, 8);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.damaged, 5u);

  // A failed call reports nothing, a clean one 0.
  EXPECT_EQ(DecodeBytes(Bytes(4, 0xFF), CodeT4TwoD, 200, 8).result, RloErrorDamagedData);
  EXPECT_EQ(RloDamagedLineCount(), 0u);
  d = DecodeBytes(BytesOf(oneBad), CodeT4OneD, 200, 10);
  EXPECT_EQ(d.damaged, 1u);
  d = DecodeBytes(EncodeT6(px, false), CodeT6, 200, 10);
  EXPECT_EQ(d.damaged, 0u);

  // Through ReadCompressedImage the count is that of its decoding.
  Bytes file = T6Tiff(t6, 200, 10);
  RloImage image{};
  uint32_t page = 1;
  ASSERT_EQ(ReadCompressedImage(&image, &page, &file, testing_rastel::ReadFromVector), 0);
  EXPECT_EQ(RloDamagedLineCount(), replaced);
  FreeImage(image);
}

}  // namespace
