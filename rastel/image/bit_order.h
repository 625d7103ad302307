// Reversing the bit order of bytes: fax data stored with the first pixel in
// the most significant bit becomes data with the first pixel in bit 0, and
// back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rastel {

// Every byte value with its bits in reverse order.
inline constexpr std::array<uint8_t, 256> kReversedBits = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}();

// The bit order of each of the eight bytes of `x` reversed, in place.
inline uint64_t ReverseEachByte(uint64_t x) {
  x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
  x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
  return ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
}

// Bit i of the result is the exclusive or of bits 0..i of `x`: a word of
// colour toggles (a bit where a run starts or ends) to the colours of its
// pixels, least significant bit first.
inline uint64_t PrefixXor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// Reverses the bit order of each of the `n` bytes at `p`, eight at a time.
// (The count's own type indexes the loop: a 32-bit count gives the window
// refill its tightest code.)
template <typename Count>
inline void ReverseBits(uint8_t* p, Count n) {
  Count i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, 8);
    x = ReverseEachByte(x);
    std::memcpy(p + i, &x, 8);
  }
  for (; i < n; ++i) p[i] = kReversedBits[p[i]];
}

}  // namespace rastel
