// Line decoders for the byte-aligned codings: uncompressed bits (code 8),
// PackBits (code 1024) and TIFF's modified Huffman without EOL codes (code
// 512).  Each line starts on a byte boundary and has the image width, so
// these decoders know where a line ends before they start it.
//
// The coded bytes are outside input: a line that needs bytes at or beyond
// `validBytes` fails instead of reading what is not there, and no line ever
// holds more than width + 5 values, whatever the bytes say.
#include <array>
#include <bit>
#include <cstring>

#include "rastel/decode/line_decoders.h"
#include "rastel/decode/rle_resync.h"
#include "rastel/fax/fax_codes.h"
#include "rastel/image/bit_order.h"
#include "rastel/image/rlo_lines.h"

namespace rastel {

namespace {

// Bit value of a white pixel in raw and PackBits data.
inline unsigned WhiteBit(int16_t photometric) { return photometric == 1 ? 1u : 0u; }

// For every byte value, the positions of its 1 bits (lowest first) as 16-bit
// values, four to a little-endian word: adding a byte's first column to all
// four lanes at once gives the columns of its changes.
struct ByteColumns {
  uint64_t low, high;
};
constexpr std::array<ByteColumns, 256> MakeByteColumns() {
  std::array<ByteColumns, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    uint64_t lanes[2] = {0, 0};
    int n = 0;
    for (unsigned i = 0; i < 8; ++i)
      if (b & (1u << i)) {
        lanes[n / 4] |= uint64_t{i} << (16 * (n % 4));
        ++n;
      }
    t[b] = {lanes[0], lanes[1]};
  }
  return t;
}
constexpr std::array<ByteColumns, 256> kByteColumns = MakeByteColumns();
// The number of 1 bits of every byte value.
constexpr std::array<uint8_t, 256> MakeByteCounts() {
  std::array<uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(std::popcount(b));
  return t;
}
constexpr std::array<uint8_t, 256> kByteCounts = MakeByteCounts();

// Changes in one word from which on the byte table is used: below it, one
// step per change costs less than one per byte.
constexpr int kManyChanges = 8;

// The number of 1 bits, without a call into the compiler's runtime (the
// builds do not assume a population-count instruction).
inline int CountOnes(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// Writes the columns at which up to 64 pixels change colour.  `pixels`
// holds pixel i (column n + i) in bit i; `colour` is the bit value of the
// current colour and comes out as that of the last pixel.  Values at and
// beyond out[room] are never written.

inline int EmitChanges(uint64_t pixels, int count, int n, unsigned& colour, int16_t* out, int k,
                       int room) {
  uint64_t changes = pixels ^ ((pixels << 1) | colour);
  if (count < 64) changes &= (uint64_t{1} << count) - 1;
  const int total = CountOnes(changes);
  colour ^= static_cast<unsigned>(total) & 1u;
  if (total >= kManyChanges && k + total + 8 <= room) {
    // A byte of changes at a time: its columns are written eight values
    // wide (those past its own count are overwritten by the next byte or
    // lie beyond the line), and the line moves on by its count.
    static_assert(std::endian::native == std::endian::little);
    constexpr uint64_t kLanes = 0x0001000100010001ull;
    for (uint64_t base = static_cast<uint64_t>(n) * kLanes; changes;
         changes >>= 8, base += 8 * kLanes) {
      const ByteColumns& c = kByteColumns[changes & 0xFF];
      const uint64_t low = c.low + base, high = c.high + base;
      std::memcpy(out + k, &low, sizeof low);
      std::memcpy(out + k + 4, &high, sizeof high);
      k += kByteCounts[changes & 0xFF];
    }
    return k;
  }
  while (changes) {
    out[k++] = static_cast<int16_t>(n + std::countr_zero(changes));
    changes &= changes - 1;
  }
  return k;
}

// Up to 8 bytes as a little-endian word: byte j in bits 8j .. 8j + 7.
inline uint64_t LoadBytes(const uint8_t* p, int bytes) {
  static_assert(std::endian::native == std::endian::little);
  uint64_t v = 0;
  std::memcpy(&v, p, static_cast<size_t>(bytes));
  return v;
}

// `count` pixels of `bytes` from column n, most significant bit first when
// MsbFirst, a word at a time; a word of the current colour costs one test.
template <bool MsbFirst>
inline int ExpandBytes(const uint8_t* bytes, int count, int n, unsigned& colour, int16_t* out,
                       int k, int room) {
  for (int done = 0; done < count; done += 64) {
    const int pixels = count - done < 64 ? count - done : 64;
    uint64_t word = LoadBytes(bytes + done / 8, (pixels + 7) / 8);
    if (MsbFirst) word = ReverseEachByte(word);
    if (pixels == 64 && word == (colour ? ~uint64_t{0} : 0)) continue;
    k = EmitChanges(word, pixels, n + done, colour, out, k, room);
  }
  return k;
}

// ---- modified Huffman tables, read most significant bit first ------------

struct RleEntry {
  int32_t run;     // -1: no code begins at this index
  int32_t length;  // bits of the whole code
};

template <size_t N>
using RleTable = std::array<RleEntry, N>;

// The codes of `colour` (with the shared extended make-up codes when
// `colour` is FaxBoth) that begin with the `prefixLength` bits `prefix` and
// are at most prefixLength + IndexBits long, each filling every index its
// remaining bits begin.  `conflicts` counts indexes claimed twice.
template <int IndexBits>
constexpr RleTable<(1u << IndexBits)> BuildRleTable(FaxColour colour, uint32_t prefix,
                                                    int prefixLength, int* conflicts = nullptr) {
  RleTable<(1u << IndexBits)> t{};
  for (auto& e : t) e = {-1, -1};
  for (const FaxCode& c : FaxCodeList) {
    const bool mine = colour == FaxBoth ? c.kind == FaxExtended
                                        : FaxIsRunCodeOf(c, colour) && c.kind != FaxExtended;
    if (!mine || c.length < prefixLength || c.length > prefixLength + IndexBits) continue;
    if ((static_cast<uint32_t>(c.bits) >> (c.length - prefixLength)) != prefix) continue;
    const int rest = c.length - prefixLength;
    const uint32_t restBits = c.bits & ((1u << rest) - 1u);
    const int free = IndexBits - rest;
    const uint32_t base = restBits << free;
    for (uint32_t i = 0; i < (1u << free); ++i) {
      if (t[base + i].run != -1 && conflicts) ++*conflicts;
      t[base + i] = {c.value, c.length};
    }
  }
  return t;
}

struct RleWhiteTablesT {
  RleTable<32> a;   // after a leading 1: the next 5 bits
  RleTable<256> b;  // after a leading 0: the next 8 bits
};
struct RleBlackTablesT {
  RleTable<64> a;   // the first 6 bits, when they do not begin with 0000
  RleTable<128> b;  // after 00001: the next 7 bits
  RleTable<64> c;   // after 000001: the next 6 bits
  RleTable<64> d;   // after 0000001: the next 6 bits
};

constexpr RleTable<16> RleExtendedTable = BuildRleTable<4>(FaxBoth, 0x01, 8);
constexpr RleWhiteTablesT RleWhiteTables = {BuildRleTable<5>(FaxWhite, 1, 1),
                                            BuildRleTable<8>(FaxWhite, 0, 1)};
constexpr RleBlackTablesT RleBlackTables = {
    BuildRleTable<6>(FaxBlack, 0, 0), BuildRleTable<7>(FaxBlack, 0x01, 5),
    BuildRleTable<6>(FaxBlack, 0x01, 6), BuildRleTable<6>(FaxBlack, 0x01, 7)};

// The code at the start of `acc` (bit 31 the next stream bit, at least 13
// bits valid) for a run of `black` or white pixels; run -1 for no code.
constexpr RleEntry RleLookup(uint32_t acc, bool black) {
  if ((acc >> 24) == 0x01) return RleExtendedTable[(acc >> 20) & 0xF];
  if (!black)
    return (acc & 0x80000000u) ? RleWhiteTables.a[(acc >> 26) & 0x1F]
                               : RleWhiteTables.b[(acc >> 23) & 0xFF];
  if ((acc >> 28) != 0) return RleBlackTables.a[acc >> 26];
  if ((acc >> 27) == 1) return RleBlackTables.b[(acc >> 20) & 0x7F];
  if ((acc >> 26) == 1) return RleBlackTables.c[(acc >> 20) & 0x3F];
  if ((acc >> 25) == 1) return RleBlackTables.d[(acc >> 19) & 0x3F];
  return {-1, -1};
}

// Every run code must be reachable through exactly one table entry family,
// and no two codes may claim the same index.
constexpr bool RleTablesAreComplete() {
  int conflicts = 0;
  BuildRleTable<4>(FaxBoth, 0x01, 8, &conflicts);
  BuildRleTable<5>(FaxWhite, 1, 1, &conflicts);
  BuildRleTable<8>(FaxWhite, 0, 1, &conflicts);
  BuildRleTable<6>(FaxBlack, 0, 0, &conflicts);
  BuildRleTable<7>(FaxBlack, 0x01, 5, &conflicts);
  BuildRleTable<6>(FaxBlack, 0x01, 6, &conflicts);
  BuildRleTable<6>(FaxBlack, 0x01, 7, &conflicts);
  if (conflicts) return false;
  // Each code is found by looking it up where the decoder would.
  for (const FaxCode& c : FaxCodeList) {
    if (c.kind != FaxTerminating && c.kind != FaxMakeup && c.kind != FaxExtended) continue;
    const uint32_t acc = static_cast<uint32_t>(c.bits) << (32 - c.length);
    // An extended code is found from either colour.
    for (const bool black : {false, true}) {
      if (c.colour != FaxBoth && (c.colour == FaxBlack) != black) continue;
      const RleEntry e = RleLookup(acc, black);
      if (e.run != c.value || e.length != c.length) return false;
    }
  }
  return true;
}
static_assert(RleTablesAreComplete(), "the modified Huffman tables must read every run code");
static_assert(RleWhiteTables.b[0].run == -1 && RleWhiteTables.b[3].run == -1);
static_assert(RleWhiteTables.a[0].run == 3 && RleWhiteTables.a[0].length == 4);

// Where the next modified Huffman row is looked for behind a damaged one:
// from kRleBackBytes in front of the byte at which the codes failed, and a
// start counts when kRleChainRows whole rows follow from it (fewer near the
// page's end).  Chosen on seeded damage of real pages (see the decode_damage
// suite): two rows let false starts inside the damaged row through on
// dense pages, more than three changed nothing; 16 bytes back missed rows
// whose damage let the codes run 20 to 30 bytes into the next row.
constexpr uint32_t kRleBackBytes = 64;
constexpr uint32_t kRleChainRows = 3;

// The byte behind a modified Huffman row of exactly `width` pixels that
// starts at byte `start`, or 0 when no such row starts there (or it needs
// bytes at or beyond validBytes).  *zeroPad: the bits behind its last code
// up to the byte boundary are all 0.  Only the columns are counted.
uint32_t RleRowEnd(const uint8_t* window, uint32_t validBytes, uint32_t start, int32_t width,
                   bool* zeroPad) {
  uint32_t next = start, acc = 0, consumed = 0;
  int bits = 0;
  int32_t column = 0, pending = 0;
  bool black = false;
  while (column < width) {
    if (bits < 16) {
      const uint32_t b0 = next < validBytes ? window[next] : 0;
      const uint32_t b1 = next + 1 < validBytes ? window[next + 1] : 0;
      acc |= ((b0 << 8) | b1) << (16 - bits);
      bits += 16;
      next += 2;
    }
    const RleEntry e = RleLookup(acc, black);
    if (e.run < 0) return 0;
    acc <<= e.length;
    bits -= e.length;
    consumed += static_cast<uint32_t>(e.length);
    pending += e.run;
    if (column + pending > width) return 0;
    if (e.run < 64) {
      column += pending;
      pending = 0;
      black = !black;
    }
  }
  const uint32_t end = start + (consumed + 7) / 8;
  if (end > validBytes || end == start) return 0;
  const unsigned padBits = (8 - consumed % 8) % 8;
  *zeroPad = (window[end - 1] & ((1u << padBits) - 1u)) == 0;
  return end;
}

}  // namespace

RleResume FindRleRow(const uint8_t* window, uint32_t validBytes, uint32_t rowStart,
                     uint32_t failByte, uint16_t width, uint32_t rowsLeft, bool dataEnds,
                     uint32_t* budget) {
  if (rowsLeft == 0 || width == 0) return {};
  // Runs of one pixel take 4.5 bits a pixel, more than any other coding of
  // a row: the next row starts no farther away than that.
  const uint32_t last = rowStart + width * 9u / 16u + 16u;
  // The codes may go wrong well behind the damage (a run read short lets
  // the row run on into the next one), but candidates far in front of the
  // failure are mostly inside the damaged row.
  const uint32_t first =
      failByte > rowStart + kRleBackBytes ? failByte - kRleBackBytes : rowStart + 1;
  const uint32_t chain = rowsLeft < kRleChainRows ? rowsLeft : kRleChainRows;
  // Coders pad rows with 0 bits: a row that ends on other bits is most
  // likely none.  Only when no candidate qualifies so are such rows taken.
  for (const bool zeroPadOnly : {true, false}) {
    uint32_t fallback = 0;
    for (uint32_t b = first; b <= last && b < validBytes; ++b) {
      if (*budget == 0) return {fallback, 0};
      --*budget;
      uint32_t at = b;
      bool ok = true;
      for (uint32_t k = 0; k < chain && ok; ++k) {
        if (k > 0 && at >= validBytes) break;  // the data ends behind whole rows
        bool zeroPad = false;
        at = RleRowEnd(window, validBytes, at, width, &zeroPad);
        ok = at != 0 && (zeroPad || !zeroPadOnly);
      }
      if (!ok) continue;
      if (!dataEnds) return {b, 0};
      // With the end of the data in the window the rows from the candidate
      // to that end are counted: more than the rows left, and the
      // candidate is inside the damaged row; fewer, and the damage took
      // whole rows, which stay blank in front of it.  A chain that breaks
      // before the end (more damage) is taken only when nothing better
      // comes.
      if (rowsLeft > kRleCountRows) return {b, 0};
      uint32_t rows = 0;
      at = b;
      while (at < validBytes && rows <= rowsLeft && *budget > 0) {
        --*budget;
        bool zeroPad = false;
        const uint32_t end = RleRowEnd(window, validBytes, at, width, &zeroPad);
        if (end == 0) break;
        at = end;
        ++rows;
      }
      while (at < validBytes && window[at] == 0) ++at;  // zero bytes after the last row
      if (at < validBytes) {
        if (fallback == 0) fallback = b;
        continue;
      }
      if (rows > rowsLeft) continue;
      return {b, rowsLeft - rows};
    }
    if (fallback) return {fallback, 0};
  }
  return {};
}

int DecodeRawLine(const uint8_t* window, uint32_t* bitPos, int16_t* out, uint16_t width,
                  int16_t photometric, uint32_t validBytes) {
  const uint32_t start = *bitPos >> 3;
  const uint32_t bytes = (static_cast<uint32_t>(width) + 7) / 8;
  if (static_cast<uint64_t>(start) + bytes > validBytes) return 0;
  const uint8_t* in = window + start;
  unsigned colour = WhiteBit(photometric);
  int k = 1;
  out[0] = -1;
  k = ExpandBytes<false>(in, width, 0, colour, out, k, width + 5);
  *bitPos = (start + bytes) * 8 + (*bitPos & 7);
  return FinishRloLine(out, k, static_cast<int16_t>(width));
}

int DecodePackBitsLine(const uint8_t* window, uint32_t* bitPos, int16_t* out, uint16_t width,
                       int16_t photometric, uint32_t validBytes, bool* damaged) {
  const int w = width;
  uint32_t i = *bitPos >> 3;
  unsigned colour = WhiteBit(photometric);
  int n = 0;
  int k = 1;
  bool cut = false;  // a packet ran past the line's end
  out[0] = -1;
  while (n < w) {
    if (i >= validBytes) {
      // The data ends inside the line: the rest of it is white.
      if (!damaged) return 0;
      cut = true;
      if (colour != WhiteBit(photometric)) out[k++] = static_cast<int16_t>(n);
      break;
    }
    const int h = static_cast<int8_t>(window[i++]);
    if (h == -128) continue;  // no data
    if (h < 0) {
      if (i >= validBytes) continue;  // the data ends here, as above
      const unsigned d = window[i++];
      const int copies = 1 - h;
      if (d == 0x00 || d == 0xFF) {
        // A repeat of a uniform byte is one run, whatever its length.
        const unsigned bit = d & 1u;
        if (bit != colour) {
          out[k++] = static_cast<int16_t>(n);
          colour = bit;
        }
        n += 8 * copies;
      } else {
        // The byte eight times over, as 64 pixels a step.
        const uint64_t word = ReverseEachByte(0x0101010101010101ull * d);
        const int take = 8 * copies < w - n ? 8 * copies : w - n;
        for (int done = 0; done < take; done += 64)
          k = EmitChanges(word, take - done < 64 ? take - done : 64, n + done, colour, out, k,
                          w + 5);
        n += 8 * copies;
      }
    } else {
      uint32_t count = static_cast<uint32_t>(h) + 1;
      if (static_cast<uint64_t>(i) + count > validBytes) {
        // A literal packet cut by the end of the data: its bytes that are
        // there, then white.
        if (!damaged) return 0;
        cut = true;
        count = validBytes - i;
      }
      const int take = 8 * static_cast<int>(count) < w - n ? 8 * static_cast<int>(count) : w - n;
      k = ExpandBytes<true>(window + i, take, n, colour, out, k, w + 5);
      n += 8 * static_cast<int>(count);
      i += count;
      if (i >= validBytes && n < w) continue;
    }
  }
  // Well-formed data ends a line exactly within a packet's last byte.
  if (n > w + 7) cut = true;
  if (damaged) *damaged = cut;
  *bitPos = (*bitPos & 7) + 8 * i;
  return FinishRloLine(out, k, static_cast<int16_t>(width));
}

int DecodeRleLine(const uint8_t* window, uint32_t* bitPos, int16_t* out, uint16_t width,
                  int16_t photometric, uint32_t validBytes, uint32_t* failByte) {
  const uint32_t start = *bitPos >> 3;
  const int32_t w = width;
  uint32_t next = start;  // next byte to enter the accumulator
  uint32_t acc = 0;       // left-aligned: bit 31 is the next stream bit
  int bits = 0;           // valid bits in acc
  uint32_t consumed = 0;
  int32_t column = 0, pending = 0;
  bool black = false;
  int k = 1;
  out[0] = -1;
  while (column < w) {
    if (bits < 16) {
      // Bytes past the data read as 0, which no code begins with.
      const uint32_t b0 = next < validBytes ? window[next] : 0;
      const uint32_t b1 = next + 1 < validBytes ? window[next + 1] : 0;
      acc |= ((b0 << 8) | b1) << (16 - bits);
      bits += 16;
      next += 2;
    }
    const RleEntry e = RleLookup(acc, black);
    if (e.run < 0) {
      if (failByte) *failByte = start + consumed / 8;
      return -1;
    }
    acc <<= e.length;
    bits -= e.length;
    consumed += static_cast<uint32_t>(e.length);
    pending += e.run;
    // Runs only add up; once past the width the line cannot come right.
    if (column + pending > w) {
      if (failByte) *failByte = start + consumed / 8;
      return -1;
    }
    if (e.run < 64) {
      column += pending;
      pending = 0;
      black = !black;
      if (column == out[k - 1] && k > 1) {
        // A run of length 0 after another run: the colour did not change
        // after all, so the previous change is taken back.
        --k;
      } else {
        out[k++] = static_cast<int16_t>(column);
      }
    }
  }
  const uint32_t end = start + (consumed + 7) / 8;
  if (end > validBytes) {
    if (failByte) *failByte = validBytes;
    return -1;
  }
  if (k == 1) out[k++] = static_cast<int16_t>(w);  // width 0: no code at all
  int count = FinishRloLine(out, k - 1, static_cast<int16_t>(width));
  if (photometric == 1 && w > 0) {
    if (out[1] != 0) {
      std::memmove(out + 2, out + 1, sizeof(int16_t) * (count - 1));
      out[1] = 0;
      ++count;
    } else {
      std::memmove(out + 1, out + 2, sizeof(int16_t) * (count - 2));
      --count;
    }
  }
  *bitPos = end * 8 + (*bitPos & 7);
  return count;
}

}  // namespace rastel
