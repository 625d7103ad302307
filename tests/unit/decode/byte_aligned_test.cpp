// The byte-aligned line decoders on their own: raw bits, PackBits and the
// modified Huffman coding of TIFF Compression 2.
#include <gtest/gtest.h>

#include <bit>

#include "decompress_support.h"
#include "rastel/decode/line_decoders.h"

using namespace decode_testing;
using testing_rastel::Describe;
using testing_rastel::Line;

namespace {

// Feeds hand-written and generated rows to the raw, PackBits and Huffman run-length line decoders,
// then compares the returned change lists and bit positions with known answers. A change list
// starts with -1, gives the column of each colour change counting from white, and ends with the
// width three times; a positive result is the number of entries. DecodeOne wraps a single call in
// a guarded buffer, while the multi-row tests carry the bit position from one row to the next. The
// old_path functions build the same lists independently, so the density test can check the
// decoders against both them and the source pixels.
enum Decoder { Raw, PackBits, Rle };

// A failed decode leaves line empty and result at zero or below; on success result equals
// line.size().
struct Decoded {
  int result;
  Line line;
  uint32_t bitPos;
};

// Decodes one line from `bytes` (followed by the zero slack the driver
// keeps) with the bit position starting at `startBit`.
Decoded DecodeOne(Decoder d, const Bytes& bytes, uint16_t width, int16_t photometric,
                  uint32_t startBit = 0) {
  Bytes window = bytes;
  window.resize(bytes.size() + 16, 0);
  // The fullest line has a change at every pixel: -1, width changes and three closing entries make
  // width + 4 values. The buffer is larger than that, and the fill value is above any width used
  // here, so a stray column written into the tail shows up.
  std::vector<int16_t> out(static_cast<size_t>(width) + 8, 0x7777);
  uint32_t pos = startBit;
  // Counts the real bytes only, without the slack, so a decoder can tell a line that ends early
  // from one that really continues in zeros.
  const auto valid = static_cast<uint32_t>(bytes.size());
  int r =
      d == Raw ? rastel::DecodeRawLine(window.data(), &pos, out.data(), width, photometric, valid)
      : d == PackBits
          ? rastel::DecodePackBitsLine(window.data(), &pos, out.data(), width, photometric, valid)
          : rastel::DecodeRleLine(window.data(), &pos, out.data(), width, photometric, valid);
  Decoded res{r, {}, pos};
  if (r > 0) res.line.assign(out.begin(), out.begin() + r);
  // Nothing is written beyond the room a line is given.
  for (size_t i = static_cast<size_t>(width) + 5; i < out.size(); ++i) EXPECT_EQ(out[i], 0x7777);
  return res;
}

// Encodes run lengths as one line, alternating colours from white, so a line that begins black
// needs a leading 0. The runs {10, 5, 30, 55} mean white to 10, black to 15, white to 45 and black
// to 100.
Bytes RleBytes(std::initializer_list<int> runs, int padTo = 0) {
  BitWriter w;
  bool black = false;
  for (int r : runs) {
    w.Run(black, r);
    black = !black;
  }
  w.Align();
  // Padding only ever lengthens the data with zero bits; a line already longer than padTo bytes is
  // left whole.
  if (w.bits.size() < static_cast<size_t>(padTo) * 8)
    w.bits.resize(static_cast<size_t>(padTo) * 8, 0);
  return w.Pack(true);
}

struct Case {
  const char* name;
  Decoder decoder;
  Bytes bytes;
  uint16_t width;
  int16_t photometric;
  Line expected;     // empty: the line fails
  uint32_t advance;  // bits, when it succeeds
};

// Raw bytes hold the leftmost pixel in the lowest bit, PackBits bytes in the highest. So raw 0xA5
// reads 1,0,1,0,0,1,0,1 and changes at 0, 1, 2, 3, 5, 6 and 7, while PackBits 0xFE 0x0F repeats
// four white and four black pixels three times, cut at width 16. With photometric 1 the colours
// swap, which adds or removes a change at column 0.
TEST(ByteAlignedDecoders, LinesAndPositions) {
  const Case cases[] = {
      {"raw lsb first", Raw, {0xFF, 0x00, 0x0F}, 20, 0, {-1, 0, 8, 16, 20, 20, 20}, 24},
      {"raw photometric 1", Raw, {0x00, 0xFF, 0xF0}, 20, 1, {-1, 0, 8, 16, 20, 20, 20}, 24},
      {"raw pixel by pixel", Raw, {0xA5}, 8, 0, {-1, 0, 1, 2, 3, 5, 6, 7, 8, 8, 8}, 8},
      {"raw blank", Raw, {0x00, 0x00}, 13, 0, {-1, 13, 13, 13}, 16},
      {"raw black to the edge", Raw, {0x00, 0xFE}, 16, 0, {-1, 9, 16, 16, 16}, 16},
      {"raw width 0", Raw, {}, 0, 0, {-1, 0, 0, 0}, 0},
      {"packbits literal", PackBits, {0x01, 0xFF, 0x00}, 16, 0, {-1, 0, 8, 16, 16, 16}, 24},
      {"packbits repeat", PackBits, {0xFF, 0xFF}, 16, 0, {-1, 0, 16, 16, 16}, 16},
      {"packbits repeat past the width",
       PackBits,
       {0xFE, 0x0F},
       16,
       0,
       {-1, 4, 8, 12, 16, 16, 16},
       16},
      {"packbits no-op header",
       PackBits,
       {0x80, 0x01, 0xFF, 0x00},
       16,
       0,
       {-1, 0, 8, 16, 16, 16},
       32},
      {"packbits no-op headers in a row",
       PackBits,
       {0x80, 0x80, 0x80, 0xFF, 0xFF},
       16,
       0,
       {-1, 0, 16, 16, 16},
       40},
      {"packbits photometric 1", PackBits, {0x01, 0x00, 0xFF}, 16, 1, {-1, 0, 8, 16, 16, 16}, 24},
      {"packbits literal past the width",
       PackBits,
       {0x01, 0xFF, 0x00},
       10,
       0,
       {-1, 0, 8, 10, 10, 10},
       24},
      {"packbits uniform repeat mid-line",
       PackBits,
       {0x00, 0xF0, 0xFD, 0x00, 0x00, 0x0F},
       48,
       0,
       {-1, 0, 4, 44, 48, 48, 48},
       48},
      {"rle runs", Rle, RleBytes({10, 5, 30, 55}, 4), 100, 0, {-1, 10, 15, 45, 100, 100, 100}, 32},
      {"rle photometric 1",
       Rle,
       RleBytes({10, 5, 30, 55}, 4),
       100,
       1,
       {-1, 0, 10, 15, 45, 100, 100, 100},
       32},
      {"rle starts black", Rle, RleBytes({0, 8}), 8, 0, {-1, 0, 8, 8, 8}, 16},
      {"rle starts black, photometric 1", Rle, RleBytes({0, 3, 5}), 8, 1, {-1, 3, 8, 8, 8}, 16},
      {"rle make-up codes",
       Rle,
       RleBytes({64, 128, 1000}),
       1192,
       0,
       {-1, 64, 192, 1192, 1192, 1192},
       0},
      {"rle extended make-up", Rle, RleBytes({3000}), 3000, 0, {-1, 3000, 3000, 3000}, 0},
      {"rle black extended make-up",
       Rle,
       RleBytes({1, 2600, 3}),
       2604,
       0,
       {-1, 1, 2601, 2604, 2604, 2604},
       0},
      // A run of length 0 inside a line takes the previous change back.
      {"rle zero run mid-line", Rle, RleBytes({10, 0, 5, 85}), 100, 0, {-1, 15, 100, 100, 100}, 0},
      {"rle runs beyond the width", Rle, RleBytes({10, 5, 30, 56}), 100, 0, {}, 0},
      {"rle no code", Rle, {0x00, 0x00, 0x00}, 100, 0, {}, 0},
      {"rle cut short", Rle, Bytes{RleBytes({10, 5, 30, 55})[0]}, 100, 0, {}, 0},
      {"raw cut short", Raw, {0xFF, 0x00}, 20, 0, {}, 0},
      {"packbits cut in a literal", PackBits, {0x02, 0xFF, 0x00}, 24, 0, {}, 0},
      {"packbits cut after a header", PackBits, {0xFE}, 16, 0, {}, 0},
      {"packbits only no-op headers", PackBits, Bytes(100, 0x80), 16, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = DecodeOne(c.decoder, c.bytes, c.width, c.photometric);
    // Only the sign of the result is tested for failing lines; the bit position they leave behind
    // is not checked.
    if (c.expected.empty()) {
      EXPECT_LE(d.result, 0) << Describe(d.line);
      continue;
    }
    EXPECT_EQ(d.result, static_cast<int>(c.expected.size()));
    EXPECT_EQ(d.line, c.expected) << Describe(d.line);
    // An advance of 0 in the table stands for the whole input, which spares the run-length cases
    // from spelling out their encoded size.
    const uint32_t advance = c.advance ? c.advance : static_cast<uint32_t>(c.bytes.size()) * 8;
    EXPECT_EQ(d.bitPos, advance);
  }
}

// Decoding starts at the byte holding the bit position, and the low three bits are carried through
// unchanged. Starting at 8 + 5 skips the 0x11 byte, reads three raw bytes and ends at 32 + 5, not
// at a rounded position.
TEST(ByteAlignedDecoders, StartAtTheByteOfThePositionAndKeepItsLowBits) {
  const Bytes raw = {0x11, 0xFF, 0x00, 0x0F};
  Decoded d = DecodeOne(Raw, raw, 20, 0, 8 + 5);
  EXPECT_EQ(d.line, (Line{-1, 0, 8, 16, 20, 20, 20}));
  EXPECT_EQ(d.bitPos, 32u + 5);
  const Bytes pack = {0x11, 0x01, 0xFF, 0x00};
  d = DecodeOne(PackBits, pack, 16, 0, 8 + 3);
  EXPECT_EQ(d.line, (Line{-1, 0, 8, 16, 16, 16}));
  EXPECT_EQ(d.bitPos, 32u + 3);
  Bytes rle = {0x11};
  const Bytes line = RleBytes({10, 5, 30, 55}, 4);
  rle.insert(rle.end(), line.begin(), line.end());
  d = DecodeOne(Rle, rle, 100, 0, 8 + 7);
  EXPECT_EQ(d.line, (Line{-1, 10, 15, 45, 100, 100, 100}));
  EXPECT_EQ(d.bitPos, 40u + 7);
}

TEST(ByteAlignedDecoders, RandomLinesRoundTrip) {
  for (int width : {1, 7, 8, 9, 100, 1728, 2600, 5000}) {
    const Pixels px = RandomPixels(width, 6, static_cast<uint32_t>(width), 5);
    for (int16_t ph : {0, 1}) {
      const Bytes raw = EncodeRaw(px, false, ph == 1);
      const Bytes pack = EncodePackBits(px, ph == 1);
      // The run-length data is encoded without regard to photometric, so its decoder below is
      // given 0 in both passes and must yield the same list each time.
      const Bytes rle = EncodeRle(px);
      Bytes window[3] = {raw, pack, rle};
      // One position per decoder, kept outside the row loop: each row starts where the previous
      // one ended, so a wrong advance also spoils the rows after it.
      uint32_t pos[3] = {0, 0, 0};
      for (const PixelRow& row : px) {
        const Line expected = testing_rastel::LineFromPixels(row);
        for (int d = 0; d < 3; ++d) {
          SCOPED_TRACE(testing::Message() << "width " << width << " decoder " << d << " ph " << ph);
          Bytes w = window[d];
          w.resize(w.size() + 16, 0);
          std::vector<int16_t> out(static_cast<size_t>(width) + 8);
          const auto valid = static_cast<uint32_t>(window[d].size());
          int r = d == 0   ? rastel::DecodeRawLine(w.data(), &pos[d], out.data(),
                                                   static_cast<uint16_t>(width), ph, valid)
                  : d == 1 ? rastel::DecodePackBitsLine(w.data(), &pos[d], out.data(),
                                                        static_cast<uint16_t>(width), ph, valid)
                           : rastel::DecodeRleLine(w.data(), &pos[d], out.data(),
                                                   static_cast<uint16_t>(width), 0, valid);
          ASSERT_GT(r, 0);
          EXPECT_EQ(Line(out.begin(), out.begin() + r), expected);
        }
      }
      // After the last row every decoder must have consumed its data exactly, with no byte left
      // over or read twice.
      for (int d = 0; d < 3; ++d) EXPECT_EQ(pos[d], window[d].size() * 8);
    }
  }
}

// The raw and PackBits decoders as they were before the byte table: one
// step per change, the reference for the faster path.
namespace old_path {

// Bit i of pixels is column n + i. Xor with the word shifted up by one, with the previous pixel's
// bit in the gap, leaves a 1 wherever a pixel differs from its left neighbour. For bits 0110
// (lowest last), colour 0 and n = 0, the result is 1010, so columns 1 and 3 are written. Returns
// the next free index in out.
int EmitChanges(uint64_t pixels, int count, int n, unsigned& colour, int16_t* out, int k) {
  uint64_t changes = pixels ^ ((pixels << 1) | colour);
  // Drops bits past the last pixel, including the one the shift pushes there. A full word skips
  // the mask because shifting a 64-bit value by 64 is undefined.
  if (count < 64) changes &= (uint64_t{1} << count) - 1;
  // An odd number of changes means the last pixel differs from the incoming colour, so this parity
  // hands the right bit to the next word. It must be taken before the loop clears the changes.
  colour ^= static_cast<unsigned>(std::popcount(changes)) & 1u;
  while (changes) {
    out[k++] = static_cast<int16_t>(n + std::countr_zero(changes));
    changes &= changes - 1;
  }
  return k;
}

// Gathers up to 64 pixels into one word with the leftmost in bit 0, reading only the bytes those
// pixels touch. With msbFirst each byte is mirrored first, so 0xF0 becomes 0x0F and its four black
// pixels come out on the left.
uint64_t Word(const uint8_t* p, int pixels, bool msbFirst) {
  uint64_t v = 0;
  for (int j = 0; j < (pixels + 7) / 8; ++j) {
    uint64_t b = p[j];
    if (msbFirst) {
      uint64_t r = 0;
      for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
      b = r;
    }
    v |= b << (8 * j);
  }
  return v;
}

// Splits count pixels into words, for example 130 into 64, 64 and 2, passing colour and k along so
// a run crossing a word boundary gives no false change. It writes changes only; the caller adds
// the -1 and the closing widths.
int Expand(const uint8_t* bytes, int count, int n, unsigned& colour, int16_t* out, int k,
           bool msbFirst) {
  for (int done = 0; done < count; done += 64) {
    const int pixels = count - done < 64 ? count - done : 64;
    k = EmitChanges(Word(bytes + done / 8, pixels, msbFirst), pixels, n + done, colour, out, k);
  }
  return k;
}

Line Raw(const Bytes& data, int width, int16_t photometric) {
  std::vector<int16_t> out(static_cast<size_t>(width) + 8);
  // The starting colour is the bit value that means white. With photometric 1 that is 1, so a
  // first bit of 0 counts as a change to black at column 0.
  unsigned colour = photometric == 1 ? 1u : 0u;
  out[0] = -1;
  int k = Expand(data.data(), width, 0, colour, out.data(), 1, false);
  out[k] = out[k + 1] = out[k + 2] = static_cast<int16_t>(width);
  return Line(out.begin(), out.begin() + k + 3);
}

// Decodes one row starting at data[i] and leaves i on the first byte after it, ready for the next
// call. The row must be complete in data.
Line PackBits(const Bytes& data, size_t& i, int width, int16_t photometric) {
  std::vector<int16_t> out(static_cast<size_t>(width) + 8);
  unsigned colour = photometric == 1 ? 1u : 0u;
  int n = 0, k = 1;
  out[0] = -1;
  while (n < width) {
    const int h = static_cast<int8_t>(data[i++]);
    // A header of -128 carries no data byte, so only the header itself is skipped and n stays put.
    if (h == -128) continue;
    Bytes bytes;
    if (h < 0)
      bytes.assign(static_cast<size_t>(1 - h), data[i++]);
    else {
      bytes.assign(data.begin() + static_cast<long>(i),
                   data.begin() + static_cast<long>(i) + h + 1);
      i += static_cast<size_t>(h) + 1;
    }
    // A packet may run past the row: three bytes at n = 0 with width 16 hold 24 pixels, of which
    // 16 are taken. n still grows by the full 24, which ends the loop.
    const int take = 8 * static_cast<int>(bytes.size()) < width - n
                         ? 8 * static_cast<int>(bytes.size())
                         : width - n;
    k = Expand(bytes.data(), take, n, colour, out.data(), k, true);
    n += 8 * static_cast<int>(bytes.size());
  }
  out[k] = out[k + 1] = out[k + 2] = static_cast<int16_t>(width);
  return Line(out.begin(), out.begin() + k + 3);
}

}  // namespace old_path

// Rows of every density, from a change every few hundred pixels to one at
// every pixel, at widths that are no multiple of 8 or 64: raw and PackBits
// lines come out value for value as on the old path (and as the pixels
// say), with nothing written beyond the line's room.
TEST(ByteAlignedDecoders, EveryDensityGivesWhatTheOldPathGave) {
  uint32_t state = 12345;
  // A xorshift generator with a fixed seed, so every run sees the same rows. The state must not
  // start at 0, since it would then stay 0.
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int width : {1, 5, 63, 64, 65, 129, 1000, 1727, 4099}) {
    for (uint32_t per1024 : {1u, 40u, 200u, 512u, 800u, 1000u, 1024u}) {
      Pixels px(6, PixelRow(static_cast<size_t>(width), 0));
      for (PixelRow& row : px) {
        uint8_t c = static_cast<uint8_t>(next() & 1);
        for (auto& p : row) {
          // At 1024 the test is true for every pixel, giving the longest possible change list; at
          // 1 the rows are nearly uniform.
          if (next() % 1024 < per1024) c ^= 1;
          p = c;
        }
      }
      for (int16_t ph : {0, 1}) {
        SCOPED_TRACE(testing::Message()
                     << "width " << width << " changes " << per1024 << "/1024 ph " << ph);
        const Bytes raw = EncodeRaw(px, false, ph == 1);
        const Bytes pack = EncodePackBits(px, ph == 1);
        const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
        // packAt counts bytes for the old path and packPos counts bits for the decoder. Both walk
        // the same packed data row by row, and must agree after each row.
        size_t packAt = 0;
        uint32_t packPos = 0;
        for (size_t y = 0; y < px.size(); ++y) {
          const Line want = testing_rastel::LineFromPixels(px[y]);
          const Bytes row(raw.begin() + static_cast<long>(y * rowBytes),
                          raw.begin() + static_cast<long>((y + 1) * rowBytes));
          const Line oldRaw = old_path::Raw(row, width, ph);
          // Checking the reference against the pixels first shows which side is wrong if the next
          // comparison fails.
          EXPECT_EQ(oldRaw, want);
          EXPECT_EQ(DecodeOne(Raw, row, static_cast<uint16_t>(width), ph).line, oldRaw);

          const Line oldPack = old_path::PackBits(pack, packAt, width, ph);
          EXPECT_EQ(oldPack, want);
          Bytes window = pack;
          window.resize(pack.size() + 16, 0);
          std::vector<int16_t> out(static_cast<size_t>(width) + 8, 0x7777);
          const int r = rastel::DecodePackBitsLine(window.data(), &packPos, out.data(),
                                                   static_cast<uint16_t>(width), ph,
                                                   static_cast<uint32_t>(pack.size()));
          ASSERT_GT(r, 0);
          EXPECT_EQ(Line(out.begin(), out.begin() + r), oldPack);
          for (size_t i = static_cast<size_t>(width) + 5; i < out.size(); ++i)
            EXPECT_EQ(out[i], 0x7777);
          EXPECT_EQ(packPos, packAt * 8);
        }
      }
    }
  }
}

TEST(ByteAlignedDecoders, ZeroRunsCannotOverflowTheLine) {
  // White 0 and black 0 over and over, then the line's real runs: the line
  // never holds more than its columns.
  BitWriter w;
  for (int i = 0; i < 500; ++i) {
    w.Run(false, 0);
    w.Run(true, 0);
  }
  w.Run(false, 3);
  for (int i = 0; i < 200; ++i) {
    w.Run(true, 0);
    w.Run(false, 0);
  }
  w.Run(true, 5);
  w.Align();
  const Decoded d = DecodeOne(Rle, w.Pack(true), 8, 0);
  EXPECT_EQ(d.line, (Line{-1, 3, 8, 8, 8})) << Describe(d.line);
}

}  // namespace
