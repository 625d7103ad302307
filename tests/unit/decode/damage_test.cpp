// Damaged pages: every coding with a blank-line substitute keeps every
// line it can, at its own place, and counts exactly the lines it replaced.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "decompress_support.h"
#include "rastel/decode/decode_report.h"
#include "rastel/image/rlo_image.h"
#include "support/images.h"

using namespace decode_testing;
using testing_rastel::FreeImage;
using testing_rastel::Line;
using testing_rastel::Lines;
using testing_rastel::LinesFromPixels;
using testing_rastel::LinesOf;

namespace {

struct Decoded {
  int32_t result;
  Lines lines;
  uint32_t damaged;
};

Decoded Decode(const Bytes& data, uint32_t code, int width, int height) {
  Source s;
  s.data = data;
  RloImage image{};
  image.width = static_cast<uint16_t>(width);
  image.height = static_cast<uint16_t>(height);
  // The test coders write modified Huffman and PackBits most significant
  // bit first (FillOrder 1), the others least significant bit first.
  image.msbFirst = code == CodeCcittRle || code == CodePackBits ? 1 : 0;
  Decoded d{};
  d.result =
      Decompress(&s, ReadSource, static_cast<uint32_t>(data.size()), static_cast<uint32_t>(width),
                 static_cast<uint32_t>(height), code, &image, nullptr);
  d.damaged = RloDamagedLineCount();
  if (d.result == 0) {
    d.lines = LinesOf(image);
    FreeImage(image);
  }
  return d;
}

enum Damage { ChangedByte, ChangedBit, ZeroBytes, CutShort, LostEol, EolInside };

const char* Name(Damage d) {
  switch (d) {
    case ChangedByte:
      return "changed byte";
    case ChangedBit:
      return "changed bit";
    case ZeroBytes:
      return "zero bytes";
    case CutShort:
      return "cut short";
    case LostEol:
      return "lost EOL";
    case EolInside:
      return "EOL inside a line";
  }
  return "";
}

// The bit offset of the k-th EOL (eleven 0 bits and a 1, stream order,
// first bit in each byte's least significant bit) of a stream.
size_t NthEolOne(const Bytes& b, int k) {
  int zeros = 0, seen = 0;
  for (size_t i = 0; i < b.size() * 8; ++i) {
    const bool one = (b[i / 8] >> (i % 8)) & 1;
    if (!one) {
      ++zeros;
      continue;
    }
    if (zeros >= 11 && seen++ == k) return i;
    zeros = 0;
  }
  return SIZE_MAX;
}

TEST(DamagedPages, EveryLineAfterTheDamageKeepsItsPlaceAndTheCountIsExact) {
  const int width = 400, height = 60;
  // Rows of runs of every length, none of them blank.
  Pixels px = RandomPixels(width, height, 21, 9);
  for (auto& row : px) row[width / 2] = 1;
  const Lines clean = LinesFromPixels(px);
  struct Coding {
    const char* name;
    uint32_t code;
    Bytes data;
    bool aligned = false;
  };
  const Coding codings[] = {
      {"t4 1d", CodeT4OneD, EncodeT41D(px, false)},
      {"t4 1d aligned", CodeT4OneD, EncodeT41D(px, false, true), true},
      {"t4 2d", CodeT4TwoD, EncodeT42D(px, false)},
      {"modified huffman", CodeCcittRle, EncodeRle(px)},
      {"packbits", CodePackBits, EncodePackBits(px)},
      {"raw", CodeRaw, EncodeRaw(px, false)},
  };
  std::mt19937 rng(7);
  for (const Coding& c : codings) {
    const bool t4 = c.code == CodeT4OneD || c.code == CodeT4TwoD;
    for (Damage damage : {ChangedByte, ChangedBit, ZeroBytes, CutShort, LostEol, EolInside}) {
      if (!t4 && (damage == LostEol || damage == EolInside)) continue;
      for (int trial = 0; trial < 12; ++trial) {
        Bytes b = c.data;
        // Somewhere in the middle of the page.
        const size_t at = b.size() / 4 + rng() % (b.size() / 2);
        switch (damage) {
          case ChangedByte:
            b[at] ^= static_cast<uint8_t>(1 + rng() % 255);
            break;
          case ChangedBit:
            b[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
          case ZeroBytes:
            std::memset(&b[at], 0, 1 + rng() % 4);
            break;
          case CutShort:
            b.resize(at);
            break;
          case LostEol: {
            const size_t one = NthEolOne(b, 10 + static_cast<int>(rng() % 40));
            b[(one - 3) / 8] ^= static_cast<uint8_t>(1u << ((one - 3) % 8));
            break;
          }
          case EolInside: {
            // Eleven 0 bits and a 1 over the middle of a line.
            const size_t one = NthEolOne(b, 10 + static_cast<int>(rng() % 40));
            const size_t from = one + 40;
            for (size_t i = from; i < from + 12; ++i) {
              const uint8_t bit = static_cast<uint8_t>(1u << (i % 8));
              b[i / 8] =
                  static_cast<uint8_t>(i + 1 == from + 12 ? b[i / 8] | bit : b[i / 8] & ~bit);
            }
            break;
          }
        }
        SCOPED_TRACE(testing::Message() << c.name << ", " << Name(damage) << ", trial " << trial);
        const Decoded d = Decode(b, c.code, width, height);
        ASSERT_EQ(d.result, 0);
        ASSERT_EQ(d.lines.size(), clean.size());
        // Raw and PackBits bytes that change pixels are no damage a decoder
        // can see: those pages are held to cut data only.
        if (damage != CutShort && (c.code == CodeRaw || c.code == CodePackBits)) continue;
        const Line blank = {-1, width, width, width};
        uint32_t replaced = 0, wrong = 0;
        int firstDiffer = -1, lastDiffer = -1;
        for (int y = 0; y < height; ++y) {
          if (d.lines[y] == clean[y]) continue;
          if (firstDiffer < 0) firstDiffer = y;
          lastDiffer = y;
          // What is not the page's own line is a replaced one (raw and
          // PackBits keep the pixels a cut row still has).
          ++(d.lines[y] == blank || c.code == CodeRaw || c.code == CodePackBits ? replaced : wrong);
        }
        EXPECT_EQ(d.damaged, replaced);
        // Only a changed code that still reads as a whole row or line gives
        // a wrong row that no decoder can see.
        EXPECT_LE(wrong, damage == ChangedByte || damage == ChangedBit ? 1u : 0u);
        // Damage at one place costs a few lines, never the rest of the page
        // (cut data costs the lines it no longer holds).
        if (damage != CutShort) {
          EXPECT_LE(lastDiffer - firstDiffer, 3);
        }
      }
    }
  }
}

}  // namespace
