// The T.6 minimum-length line coder: the codings it must choose, and that
// what it chooses is never longer than the standard's procedure.
#include <gtest/gtest.h>

#include <cstring>

#include "encode_support.h"
#include "rastel/encode/encoder.h"
#include "rastel/fax/fax_codes.h"
#include "rastel/platform/rlo_memory.h"
#include "rastel/platform/test_hooks.h"
#include "slow_decoder.h"

using namespace testing_rastel;
using namespace encode_test;

namespace {

// The codes of one line, as a bit string in transmission order.
std::string LineCodes(const Line& line, const Line& ref, int64_t* bitsOut = nullptr) {
  std::vector<uint8_t> buffer(rastel::LineBoundBytes(line.size() + 1) + 8, 0xEE);
  uint64_t pos = 3;  // not byte aligned: the bits below stay
  buffer[0] = 0x05;
  const int64_t bits = rastel::EncodeT6LineAt(line.data(), ref.data(), buffer.data(), &pos);
  EXPECT_EQ(static_cast<int64_t>(pos), 3 + bits);
  EXPECT_EQ(buffer[0] & 7, 5);
  if (bitsOut) *bitsOut = bits;
  std::string s;
  for (uint64_t i = 3; i < pos; ++i) s.push_back(((buffer[i / 8] >> (i % 8)) & 1) ? '1' : '0');
  return s;
}

TEST(T6LineCoder, ChoosesTheShortestCoding) {
  struct Case {
    const char* what;
    Line ref, line;
    std::string codes;
  } cases[] = {
      // The standard procedure gives VR1, H(black 9, white 4): 16 bits.
      {"horizontal then V0 beats VR1 then horizontal",
       {-1, 10, 24, 24, 24},
       {-1, 11, 20, 24, 24, 24},
       "001 01000 000100 1"},
      {"blank under blank", {-1, 24, 24, 24}, {-1, 24, 24, 24}, "1"},
      {"a line equal to its reference is one V0 per element",
       {-1, 3, 7, 10, 15, 24, 24, 24},
       {-1, 3, 7, 10, 15, 24, 24, 24},
       "11111"},
      {"blank under many runs: white W, black 0",
       {-1, 2,  4,  6,  8,  10, 12, 14, 16, 18,  20,  22,
        24, 26, 28, 30, 32, 34, 36, 38, 40, 100, 100, 100},
       {-1, 100, 100, 100},
       "001 11011 00010101 0000110111"},
      // Standard: pass, VL2, VR2 (16 bits); a VR2 against the b1 before the
      // pass replaces the pass and the VL2.
      {"VR against the earlier b1 instead of pass and VL",
       {-1, 10, 11, 14, 18, 20, 20, 20},
       {-1, 12, 20, 20, 20},
       "000011 000011"},
      // V0, then a pair opened at the last element and closed by white 0
      // is shorter than completing the pair opened at 100.
      {"final pair closed by a run of 0",
       {-1, 100, 101, 120, 120, 120},
       {-1, 100, 120, 120, 120},
       "1 001 00001101000 00110101"},
      {"starts black under white", {-1, 8, 8, 8}, {-1, 0, 8, 8, 8}, "001 00110101 000101"},
  };
  for (const Case& c : cases) EXPECT_EQ(LineCodes(c.line, c.ref), Bits(c.codes)) << c.what;
}

// The standard's coding procedure, counted in bits, from the pixels.
int64_t StandardBits(const PixelRow& line, const PixelRow& ref) {
  const int w = static_cast<int>(line.size());
  auto change = [&](const PixelRow& row, int from, int colourNot, bool start) {
    for (int x = start ? from : from + 1; x < w; ++x)
      if ((x == 0 ? 0 : row[x - 1]) != row[x] && row[x] != colourNot) return x;
    return w;
  };
  auto next = [&](const PixelRow& row, int from) {
    for (int x = from + 1; x < w; ++x)
      if (row[x - 1] != row[x]) return x;
    return w;
  };
  auto length = [](rastel::FaxKind kind, int value, rastel::FaxColour colour) {
    for (const rastel::FaxCode& c : rastel::FaxCodeList)
      if (c.kind == kind && c.value == value &&
          (kind >= rastel::FaxEol || c.colour == colour || c.colour == rastel::FaxBoth))
        return static_cast<int64_t>(c.length);
    return int64_t{1000};
  };
  auto run = [&](int r, int colour) {
    const auto col = colour ? rastel::FaxBlack : rastel::FaxWhite;
    int64_t bits = 0;
    while (r >= 2624) {
      bits += 12;
      r -= 2560;
    }
    if (r >= 64)
      bits += length(r >= 1792 ? rastel::FaxExtended : rastel::FaxMakeup, r / 64 * 64, col);
    return bits + length(rastel::FaxTerminating, r % 64, col);
  };
  int64_t bits = 0;
  int a0 = 0, colour = 0;
  bool start = true;
  while (a0 < w) {
    const int a1 = change(line, a0, colour, start);
    const int b1 = change(ref, a0, colour, start);
    const int b2 = next(ref, b1);
    if (b2 < a1) {
      bits += 4;
      a0 = b2;
    } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
      bits += length(rastel::FaxVertical, a1 - b1, rastel::FaxMode);
      a0 = a1;
      colour ^= 1;
    } else {
      const int a2 = next(line, a1);
      bits += 3 + run(a1 - a0, colour) + run(a2 - a1, 1 - colour);
      a0 = a2;
    }
    start = false;
  }
  return bits;
}

TEST(T6LineCoder, NeverLongerThanTheStandardProcedureAndDecodable) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    const int width = 50 + static_cast<int>(seed * 37 % 700);
    const int maxRun = 1 + static_cast<int>(seed % 9) * static_cast<int>(seed % 5 + 1);
    Pixels pixels = RandomPixels(width, 6, maxRun, seed);
    // Lines that repeat their neighbours with small shifts, as real pages do.
    for (int y = 1; y < 6; y += 2)
      for (int x = width - 1; x > 0; --x) pixels[y][x] = pixels[y - 1][x - (seed & 1)];
    const Lines lines = LinesFromPixels(pixels);
    Line ref = {-1, static_cast<int16_t>(width), static_cast<int16_t>(width),
                static_cast<int16_t>(width)};
    PixelRow refPixels(width, 0);
    for (int y = 0; y < 6; ++y) {
      int64_t bits = 0;
      LineCodes(lines[y], ref, &bits);
      EXPECT_LE(bits, StandardBits(pixels[y], refPixels)) << "seed " << seed << " line " << y;
      ref = lines[y];
      refPixels = pixels[y];
    }
    Pixels decoded;
    EXPECT_TRUE(slow_decoder::DecodeT6(Compressed(lines, CodeT6, width), width, 6, decoded));
    EXPECT_TRUE(decoded == pixels) << "seed " << seed;
  }
}

TEST(T6ImageCoder, LinesThenTwoEolsThenZeroFill) {
  // Line 0 against the white line: H(white 10, black 14); line 1 as above.
  const auto bytes = Compressed({{-1, 10, 24, 24, 24}, {-1, 11, 20, 24, 24, 24}}, CodeT6);
  EXPECT_EQ(BitsOf(bytes),
            Padded(Bits("001 00111 00000111  001 01000 000100 1") + "000000000001000000000001"));
}

TEST(T6ImageCoder, WiderImagesGrowTheWorkAreasOrFailWith107) {
  // Wider than any fax line: the work areas must grow (once) for it.
  const Pixels pixels = RandomPixels(32000, 3, 2, 99);
  RloImage image = MakeImage(LinesFromPixels(pixels), 32000);
  const long live = RloTestLiveBlocks();
  int32_t r = -1;
  for (long n = 1; n < 10 && r != 0; ++n) {
    RloImage dst{};
    RloTestSetFailAt(n);
    r = Compress(&image, &dst, CodeT6);
    RloTestSetFailAt(0);
    if (r == 0) {
      Pixels decoded;
      const auto* p = reinterpret_cast<const uint8_t*>(dst.runs);
      EXPECT_TRUE(
          slow_decoder::DecodeT6(std::vector<uint8_t>(p, p + dst.runsLength), 32000, 3, decoded));
      EXPECT_TRUE(decoded == pixels);
      rastel::BlockFree(dst.runs);
    } else {
      EXPECT_EQ(r, 107);
      EXPECT_EQ(RloTestLiveBlocks(), live);
    }
  }
  EXPECT_EQ(r, 0);
  FreeImage(image);
}

}  // namespace
