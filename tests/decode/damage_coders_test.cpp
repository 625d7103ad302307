// Damaged pages of real coders (made by make-fixtures.sh: netpbm's pbmtog3,
// Ghostscript's fax filter, spandsp's coder): the page is returned with all
// its rows, the damage costs a few rows at its own place, every row that
// differs from the undamaged page is a blank replacement, and the count of
// damaged lines is the number of rows replaced.  The page has no blank row
// of its own, so a blank row is always a replaced one.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "rastel/decode/decode_report.h"
#include "support/images.h"

using namespace testing_rastel;

namespace {

const std::string kFixtures = RASTEL_DECODE_FIXTURES;

enum Damage { ChangedByte, ChangedBit, ZeroBytes, CutInLine, LostEol, EolInside };
const char* const kDamageNames[] = {"changed byte",  "changed bit", "zero bytes",
                                    "cut in a line", "lost EOL",    "EOL inside a line"};

// The stream bit `i` (first bit of a byte in its least or most significant
// bit) and the byte and mask that hold it.
struct Bits {
  std::vector<uint8_t>& b;
  bool msbFirst;
  uint8_t Mask(size_t i) const {
    return static_cast<uint8_t>(msbFirst ? 0x80u >> (i % 8) : 1u << (i % 8));
  }
  bool Get(size_t i) const { return b[i / 8] & Mask(i); }
  void Set(size_t i, bool v) {
    b[i / 8] = static_cast<uint8_t>(v ? b[i / 8] | Mask(i) : b[i / 8] & ~Mask(i));
  }
  size_t size() const { return b.size() * 8; }
};

// The bit positions of the 1 of every EOL (eleven 0 bits and a 1).
std::vector<size_t> EolOnes(const Bits& s) {
  std::vector<size_t> ones;
  int zeros = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!s.Get(i)) {
      ++zeros;
      continue;
    }
    if (zeros >= 11) ones.push_back(i);
    zeros = 0;
  }
  return ones;
}

struct Page {
  const char* coder;
  const char* file;
  uint32_t code;
  bool msbFirst;
  int stretch;  // the most rows one damage may cost (two-dimensional lines
                // after a damaged one, up to the next one-dimensional line)
};

const Page kPages[] = {
    {"pbmtog3", "damage-pbmtog3.g3", CodeT4OneD, true, 3},
    {"gs K=0", "damage-gs-k0.g3", CodeT4OneD, true, 3},
    {"spandsp 1-D", "damage-spandsp-1d.g3", CodeT4OneD, false, 3},
    {"gs K=4", "damage-gs-k4.g3", CodeT4TwoD, true, 6},
    {"spandsp 2-D", "damage-spandsp-2d.g3", CodeT4TwoD, false, 6},
    {"gs modified Huffman", "damage-gs-rle.mh", CodeCcittRle, true, 3},
};

TEST(DamagedRealPages, EveryRowOutsideTheDamageIsKeptAndEveryReplacedRowCounted) {
  Pixels picture;
  ASSERT_TRUE(ReadPbm(kFixtures + "/damage.pbm", picture));
  const int width = static_cast<int>(picture[0].size());
  const int height = static_cast<int>(picture.size());
  const Lines clean = LinesFromPixels(picture);
  const Line blank = {-1, int16_t(width), int16_t(width), int16_t(width)};
  std::mt19937 rng(21);
  for (const Page& page : kPages) {
    const std::vector<uint8_t> coded = ReadFileBytes(kFixtures + "/" + page.file);
    ASSERT_FALSE(coded.empty()) << page.file;
    const bool t4 = page.code != CodeCcittRle;
    for (int kind = ChangedByte; kind <= EolInside; ++kind) {
      if (!t4 && (kind == LostEol || kind == EolInside)) continue;
      for (int trial = 0; trial < 8; ++trial) {
        std::vector<uint8_t> b = coded;
        Bits s{b, page.msbFirst};
        const std::vector<size_t> eols = EolOnes(s);
        // Somewhere in the middle of the page, or in a line there.
        const size_t at = b.size() / 4 + rng() % (b.size() / 2);
        const size_t line = t4 ? eols[eols.size() / 4 + rng() % (eols.size() / 2)] : 0;
        switch (kind) {
          case ChangedByte:
            b[at] ^= static_cast<uint8_t>(1 + rng() % 255);
            break;
          case ChangedBit:
            b[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
          case ZeroBytes:
            std::memset(&b[at], 0, 1 + rng() % 4);
            break;
          case CutInLine:
            b.resize(at);
            break;
          case LostEol:
            s.Set(line, false);
            break;
          case EolInside:
            // Eleven 0 bits and a 1 a little behind a line's start.
            for (size_t i = line + 24; i < line + 35; ++i) s.Set(i, false);
            s.Set(line + 35, true);
            break;
        }
        SCOPED_TRACE(testing::Message()
                     << page.coder << ", " << kDamageNames[kind] << ", trial " << trial);
        RloImage image{};
        image.width = static_cast<uint16_t>(width);
        image.height = static_cast<uint16_t>(height);
        image.msbFirst = page.msbFirst ? 1 : 0;
        ASSERT_EQ(Decompress(&b, ReadFromVector, static_cast<uint32_t>(b.size()),
                             static_cast<uint32_t>(width), static_cast<uint32_t>(height), page.code,
                             &image, nullptr),
                  0);
        const uint32_t damaged = RloDamagedLineCount();
        const Lines lines = LinesOf(image);
        FreeImage(image);
        ASSERT_EQ(lines.size(), clean.size());
        uint32_t replaced = 0, wrong = 0;
        int first = -1, last = -1;
        for (int y = 0; y < height; ++y) {
          if (lines[y] == clean[y]) continue;
          if (first < 0) first = y;
          last = y;
          ++(lines[y] == blank ? replaced : wrong);
        }
        // Every row that differs is a replaced one, and counted.  Only a
        // changed code that still reads as a whole row or line (a modified
        // Huffman row of exactly the width, a two-dimensional line that ends
        // at its EOL) gives a wrong row that no decoder can see.
        EXPECT_EQ(damaged, replaced);
        EXPECT_LE(wrong, kind == ChangedByte || kind == ChangedBit ? 1u : 0u);

        // The rows after the damaged stretch are the page's own (cut data
        // has none after it).
        if (kind != CutInLine && first >= 0) {
          EXPECT_LE(last - first, page.stretch) << "rows " << first << " to " << last;
        }
      }
    }
  }
}

}  // namespace
