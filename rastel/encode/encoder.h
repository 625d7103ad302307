// Internals shared by the T.4 one-dimensional coder (compress.cpp) and the
// T.6 minimum-length coder (t6_coder.cpp).
//
// Bits are collected least significant first: the first transmitted bit of
// every byte is its bit 0, as the fax decoders read them.  Compress reverses
// every byte at the end, so its result holds the first bit of each byte in
// the most significant position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rastel/fax/fax_codes.h"
#include "rastel/image/rlo_image.h"

namespace rastel {

// kT4OneDMaxWidth (codings.h) is the widest page Compress codes in T.4
// one-dimensional coding.

// A code with its first transmitted bit in bit 0.
struct EncoderCode {
  uint16_t bits;
  uint16_t length;
};

// The run codes of one colour (0 white, 1 black), by index: terminating
// codes by run (0..63), make-up codes by run / 64 (entry 0 empty, 1..27 the
// colour's own codes 64..1728, 28..40 the extended codes 1792..2560 shared
// by both colours).
struct EncoderRunTable {
  EncoderCode terminating[64];
  EncoderCode makeup[41];
};

struct EncoderTables {
  EncoderRunTable run[2];
  EncoderCode vertical[7];  // by a1 - b1 + 3
  EncoderCode pass;
  EncoderCode horizontal;
  EncoderCode eol;
  // Bits of a run of r < 2624 coded as below, per colour.
  uint8_t runCost[2][2624];
};

constexpr EncoderCode EncoderCodeOf(const FaxCode& c) {
  return EncoderCode{static_cast<uint16_t>(FaxCodeLsbFirst(c)), c.length};
}

constexpr EncoderTables BuildEncoderTables() {
  EncoderTables t{};
  for (size_t i = 0; i < FaxCodeCount; ++i) {
    const FaxCode& c = FaxCodeList[i];
    const EncoderCode e = EncoderCodeOf(c);
    switch (c.kind) {
      case FaxTerminating:
        t.run[c.colour == FaxBlack].terminating[c.value] = e;
        break;
      case FaxMakeup:
        t.run[c.colour == FaxBlack].makeup[c.value / 64] = e;
        break;
      case FaxExtended:
        t.run[0].makeup[c.value / 64] = e;
        t.run[1].makeup[c.value / 64] = e;
        break;
      case FaxEol:
        t.eol = e;
        break;
      case FaxPass:
        t.pass = e;
        break;
      case FaxHorizontal:
        t.horizontal = e;
        break;
      case FaxVertical:
        t.vertical[c.value + 3] = e;
        break;
      case FaxExtension:
        break;
    }
  }
  for (int colour = 0; colour < 2; ++colour)
    for (int r = 0; r < 2624; ++r) {
      const int rest = r;
      int bits = 0;
      if (rest >= 64) bits += t.run[colour].makeup[rest / 64].length;
      bits += t.run[colour].terminating[rest % 64].length;
      t.runCost[colour][r] = static_cast<uint8_t>(bits);
    }
  return t;
}

inline constexpr EncoderTables kEncoderTables = BuildEncoderTables();

// The tables are complete and keep the standard's codes.
static_assert(kEncoderTables.run[0].terminating[3].bits == 0x1 &&
              kEncoderTables.run[0].terminating[3].length == 4);
static_assert(kEncoderTables.eol.bits == 0x0800 && kEncoderTables.eol.length == 12);
static_assert(kEncoderTables.run[0].terminating[0].length == 8 &&
              kEncoderTables.run[1].terminating[0].length == 10);
static_assert(kEncoderTables.vertical[3].length == 1 && kEncoderTables.vertical[4].length == 3 &&
              kEncoderTables.vertical[5].length == 6 && kEncoderTables.vertical[6].length == 7 &&
              kEncoderTables.vertical[0].length == 7);
static_assert(kEncoderTables.pass.length == 4 && kEncoderTables.horizontal.length == 3);
static_assert(kEncoderTables.run[0].makeup[40].length == 12 &&
              kEncoderTables.run[1].makeup[40].length == 12);
static_assert(kEncoderTables.run[0].makeup[27].length != 0 &&
              kEncoderTables.run[1].makeup[27].length != 0 &&
              kEncoderTables.run[1].makeup[28].length != 0);

// Bits of a run of length r (any r >= 0) in `colour`: the make-up code 2560
// for the excess beyond 2623, one make-up code, one terminating code.
inline uint32_t RunCost(uint32_t r, int colour) {
  if (r < 2624) return kEncoderTables.runCost[colour][r];
  const uint32_t excess = (r - 64) / 2560;
  return excess * 12u + kEncoderTables.runCost[colour][(r - 64) % 2560 + 64];
}

// Writes codes at a bit position of a byte buffer.  The bits of the current
// byte below the position are kept and those above it cleared; every byte
// behind is overwritten, so the buffer's contents beyond the current byte do
// not matter.  Only bytes up to the final position are touched.
struct BitSink {
  uint8_t* out;
  size_t byte;
  uint64_t acc;
  unsigned count;

  static BitSink At(uint8_t* buffer, uint64_t bitPos) {
    BitSink s{buffer, static_cast<size_t>(bitPos >> 3), 0, static_cast<unsigned>(bitPos & 7)};
    s.acc = buffer[s.byte] & ((1u << s.count) - 1u);
    return s;
  }
  void Put(EncoderCode c) {
    acc |= static_cast<uint64_t>(c.bits) << count;
    count += c.length;
    if (count >= 32) {
      out[byte] = static_cast<uint8_t>(acc);
      out[byte + 1] = static_cast<uint8_t>(acc >> 8);
      out[byte + 2] = static_cast<uint8_t>(acc >> 16);
      out[byte + 3] = static_cast<uint8_t>(acc >> 24);
      byte += 4;
      acc >>= 32;
      count -= 32;
    }
  }
  // A run of `r` pixels in `colour`, coded as RunCost counts it.
  void PutRun(uint32_t r, int colour) {
    const EncoderRunTable& t = kEncoderTables.run[colour];
    if (r >= 2624) {
      for (uint32_t n = (r - 64) / 2560; n > 0; --n) Put(t.makeup[40]);
      r = (r - 64) % 2560 + 64;
    }
    if (r >= 64) Put(t.makeup[r / 64]);
    Put(t.terminating[r % 64]);
  }
  // Store the bits still held and return the bit position after them.
  uint64_t Finish() {
    const uint64_t end = static_cast<uint64_t>(byte) * 8 + count;
    for (unsigned k = 0; k * 8 < count; ++k) out[byte + k] = static_cast<uint8_t>(acc >> (8 * k));
    return end;
  }
};

// The output buffer of one encoding: a movable block and the bit position.
struct EncoderOutput {
  uint8_t* bytes;
  size_t capacity;
  uint64_t bitPos;
};

// Room needed to code one line of `values` run-line values (either coding):
// a run never costs more than 25 bits plus 12 for each 2560 pixels beyond,
// and the codes of a line's runs number at most values + 2.
inline size_t LineBoundBytes(size_t values) { return (values + 4) * 4 + 32; }

// Make sure at least `bytes` bytes follow the current byte; grows the block
// (by 64 KB at least) when not.  False when the block cannot be resized (it
// is then unchanged).
bool EnsureRoom(EncoderOutput& out, size_t bytes);

// The line `line` cut or extended to `width`, as a run line in `dst`
// (-1, the changing columns below `width`, then `width` three times).  A
// line whose right edge lies below the width is white up to the width; one
// whose runs go beyond it is cut there.  Values that do not increase (which
// no image of the library holds) are dropped, so the result is always a
// well-formed line.  `dst` needs room for width + 5
// values.  Returns n, the number of changing elements including the final
// `width` (dst[n] is the first end value).  Reads the line only up to its
// end values, and never past `reach` values.
int NormalizeLine(const int16_t* line, uint32_t reach, int width, int16_t* dst);

// The T.6 line coder on its own: `line` against `ref`, both run lines of
// the same width (cut or extended to it first), coded at *bitPos into
// `buffer` (first bit of a byte in its bit 0), which must hold
// LineBoundBytes of the line's values behind the current byte.  Advances
// *bitPos and returns the number of bits written, or -1 when the work areas
// cannot be had.
int64_t EncodeT6LineAt(const int16_t* line, const int16_t* ref, uint8_t* buffer, uint64_t* bitPos);

// T.6: code every line of a decoded image and the end-of-block at
// out.bitPos, growing the output if a line could not fit.  0, or -1 when a
// work area or the output cannot be had.
int EncodeT6Image(const RloImage* image, EncoderOutput& out);

}  // namespace rastel
