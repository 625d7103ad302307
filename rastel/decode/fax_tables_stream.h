// Stream access shared by the fax line decoders (internal).
#pragma once

#include <cstdint>
#include <cstring>

#include "rastel/decode/fax_tables.h"

namespace rastel {

// The next stream bits at bit `pos` in bits 0.., at least 25 of them valid.
// A word starting at or beyond validBytes reads as 0 bits, so no read ever
// reaches validBytes + 4 and every decoder meets the end of the data as the
// 0 bits that end a fax line, whatever lies behind the valid bytes.
inline uint32_t FaxPeek(const uint8_t* window, uint32_t pos, uint32_t validBytes) {
  uint32_t byte = pos >> 3;
  if (byte >= validBytes) return 0;
  uint32_t w;
  std::memcpy(&w, window + byte, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap32(w);
#endif
  return w >> (pos & 7);
}

// A look-ahead word over the stream: `w` holds the next `avail` stream bits
// from `pos` on (first in bit 0), so that several codes come from one read.
struct FaxBits {
  const uint8_t* window;
  uint32_t validBytes;
  uint32_t pos;
  uint32_t w = 0;
  int avail = 0;
  // At least n (up to 25) bits in w.
  void Need(int n) {
    if (avail < n) {
      w = FaxPeek(window, pos, validBytes);
      avail = 32 - int(pos & 7);
    }
  }
  // Consume n bits of the at least n in w.
  void Skip(int n) {
    pos += uint32_t(n);
    w >>= n;
    avail -= n;
  }
  // Move to a position found by other means; the next Need reads again.
  void Seek(uint32_t p) {
    pos = p;
    avail = 0;
  }
};

// The bit behind an EOL whose 0 bits begin in the byte of bit `pos`: fill
// bits may come before its 1, so the 0 bytes after that byte are skipped and
// the 1 is the lowest 1 bit of the next byte.  0 when no byte but 0 bytes
// come before validBytes (no EOL before the end of the data).
inline uint32_t FaxSkipEol(const uint8_t* window, uint32_t pos, uint32_t validBytes) {
  uint32_t byte = (pos >> 3) + 1;
  while (byte < validBytes && window[byte] == 0) ++byte;
  if (byte >= validBytes) return 0;
  return byte * 8 + ZeroCountTable[window[byte]] + 1;
}

// How FaxReadRun ended.
enum FaxRunStatus : int {
  FaxRunOk,             // a run of 1 or more pixels (make-up codes and a terminating code)
  FaxRunZero,           // the code of a run of 0 pixels, on its own
  FaxRunNoCode,         // no code of the colour here; nothing read
  FaxRunTooLong,        // make-up codes passed maxRun; read up to the one that did
  FaxRunNoTerminating,  // make-up codes (read) without their terminating code
};

// What one run code is.
enum FaxCodeKind : int { FaxCodeRun, FaxCodeZero, FaxCodeMakeup, FaxCodeNone };

// Reads one white (Black false) or black run code at the bit position, its
// run to `value`: a terminating code of 1 or more pixels (FaxCodeRun) or of
// none (FaxCodeZero), a make-up code, or FaxCodeNone (nothing read).  A code
// takes at most 13 bits of look-ahead: four 0 bits and 9 bits of
// BlackTable9, or 00000001 and 4 bits of ExtMakeupTable4.
template <bool Black>
inline FaxCodeKind FaxReadRunCode(FaxBits& bits, int& value) {
  bits.Need(13);
  const uint32_t w = bits.w;
  if (!Black) {
    uint32_t e = WhiteTable8[w & 0xFF];
    if (e) {
      // Runs 1..63.
      bits.Skip(int(e >> 8));
      value = int(e & 0xFF);
      return FaxCodeRun;
    }
    e = WhiteTable9[w & 0x1FF];
    const uint32_t low = e & 0xFF;
    if (low & 64) {
      if (e == FaxEntryZeros) return FaxCodeNone;
      if (e == FaxEntryExtPrefix) {
        const uint32_t x = ExtMakeupTable4[(w >> 8) & 0xF];
        bits.Skip(8 + int(x >> 8));
        value = 64 * int(x & 63);
      } else {
        bits.Skip(int(e >> 8));
        value = 64 * int(low & 63);
      }
      return FaxCodeMakeup;
    }
    if (e != FaxEntryWhiteZero) return FaxCodeNone;
    bits.Skip(8);
    value = 0;
    return FaxCodeZero;
  }
  uint32_t e = BlackTable8[w & 0xFF];
  if (e & 0xFF) {
    // Runs 1..14.
    bits.Skip(int(e >> 8));
    value = int(e & 0xFF);
    return FaxCodeRun;
  }
  e = BlackTable9[(w >> 4) & 0x1FF];
  if (e == 0) return FaxCodeNone;  // the four 0 bits are not consumed
  bits.Skip(4 + int(e >> 8));
  const uint32_t low = e & 0xFF;
  if (low & 64) {
    value = 64 * int(low & 63);
    return FaxCodeMakeup;
  }
  value = int(low);
  return low ? FaxCodeRun : FaxCodeZero;
}

// Reads one run of white (Black false) or black pixels at the bit position:
// any make-up codes and the terminating code, the run added to `column`.
// The column may pass `limit` only through the terminating code, so any
// number of make-up codes stays bounded.
template <bool Black>
inline FaxRunStatus FaxReadRun(FaxBits& bits, int& column, int limit) {
  int value;
  FaxCodeKind kind = FaxReadRunCode<Black>(bits, value);
  if (kind == FaxCodeRun) {
    column += value;
    return FaxRunOk;
  }
  if (kind == FaxCodeZero) return FaxRunZero;
  if (kind == FaxCodeNone) return FaxRunNoCode;
  for (;;) {
    // A make-up code: more may follow, then the terminating code.
    column += value;
    if (column > limit) return FaxRunTooLong;
    kind = FaxReadRunCode<Black>(bits, value);
    if (kind == FaxCodeNone) return FaxRunNoTerminating;
    if (kind != FaxCodeMakeup) {
      column += value;
      return FaxRunOk;
    }
  }
}

// T.4 uncompressed mode, entered behind its entry code at `*pos`.  out[*slot]
// is the end of the open run (white when *slot is odd, black when even); the
// pixels read extend it or open new runs behind it.  Stops behind an exit
// code with *slot at the last value (a white run left empty is dropped) and
// *tag the colour bit T of the next run (0 white, 1 black).  Returns 0, or
// FaxLinePastEnd when a count carries the column past `limit` (or a new value would
// land beyond out[limit + 2], where no line of `limit` columns needs one),
// FaxLineBadCode for an invalid exit code; then *slot is the last value
// written.
int FaxReadUncompressed(const uint8_t* window, uint32_t* pos, int16_t* out, int* slot, int limit,
                        int* tag, uint32_t validBytes);

}  // namespace rastel
