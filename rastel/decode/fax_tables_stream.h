// Stream access shared by the fax line decoders (internal).
#pragma once

#include <cstdint>
#include <cstring>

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

// T.4 uncompressed mode, entered behind its entry code at `*pos`.  out[*slot]
// is the end of the open run (white when *slot is odd, black when even); the
// pixels read extend it or open new runs behind it.  Stops behind an exit
// code with *slot at the last value (a white run left empty is dropped) and
// *tag the colour bit T of the next run (0 white, 1 black).  Returns 0, or
// -3 when a count carries the column past `limit` (or a new value would
// land beyond out[limit + 2], where no line of `limit` columns needs one),
// -6 for an invalid exit code; then *slot is the last value written.
int FaxReadUncompressed(const uint8_t* window, uint32_t* pos, int16_t* out, int* slot, int limit,
                        int* tag, uint32_t validBytes);

}  // namespace rastel
