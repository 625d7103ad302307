// Lookup tables of the fax line decoders, all derived at compile time from
// FaxCodeList (fax_codes.h).
//
// The run-code tables are indexed by the next stream bits, first bit in bit
// 0.  Each entry is length * 256 + value: the code's length in bits (for
// BlackTable9 and ExtMakeupTable4 the length after the bits already looked
// at) and a run 0..63, or 64 + m for a make-up run of 64 * m.
//
//   WhiteTable8[256]     white terminating codes of runs 1..63 (all of 8 bits
//                        or less); 0 for everything else.
//   WhiteTable9[512]     every white terminating and make-up code; 0x0840 for
//                        the prefix 00000001 of the extended make-up codes;
//                        0x0040 for eight 0 bits; 0 for no code.
//   ExtMakeupTable4[16]  the 4 bits after 00000001: the extended make-up
//                        codes 1792..2560 (both colours).
//   BlackTable8[256]     black terminating codes of runs 1..14; 0x0400 where
//                        the bits begin with 0000 but no such code (skip the
//                        four 0 bits, continue in BlackTable9); 0 for eight 0
//                        bits.
//   BlackTable9[512]     the 9 bits after four 0 bits: black terminating codes
//                        of runs 0 and 15..63 and all black make-up codes, the
//                        extended ones included; 0 for no code.
//   ZeroCountTable[256]  0 bits below the lowest 1 bit; 8 for 0.
//   V0RunTable[256]      1 bits at the low end of x mod 16, at least 1: how
//                        many V0 codes (bit 1) follow one another, up to four.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "rastel/fax/fax_codes.h"

namespace rastel {

// Entry values with a meaning of their own.
inline constexpr uint16_t FaxEntryExtPrefix = 0x0840;  // WhiteTable9: 00000001
inline constexpr uint16_t FaxEntryZeros = 0x0040;      // WhiteTable9: eight 0 bits
inline constexpr uint16_t FaxEntryWhiteZero = 0x0800;  // WhiteTable9: white run 0
inline constexpr uint16_t FaxEntryBlackSkip = 0x0400;  // BlackTable8: go to BlackTable9
inline constexpr uint16_t FaxEntryBlackZero = 0x0600;  // BlackTable9: black run 0

namespace fax_tables_detail {

// A code of length L fills every index whose low L bits are its bits (first
// transmitted bit in bit 0); `clash` records two codes claiming one index,
// which fax_tables.cpp refuses at compile time.
template <size_t N>
struct Table {
  std::array<uint16_t, N> v{};
  bool clash = false;
  // Fill every index whose low `bits` bits equal `pattern`.
  constexpr void Fill(uint32_t pattern, int bits, uint16_t entry) {
    for (size_t i = 0; i < N; ++i) {
      if ((i & ((1u << bits) - 1)) != pattern) continue;
      if (v[i] != 0) clash = true;
      v[i] = entry;
    }
  }
};

constexpr uint16_t RunValue(const FaxCode& c) {
  return c.kind == FaxTerminating ? uint16_t(c.value) : uint16_t(64 + c.value / 64);
}

constexpr Table<256> MakeWhite8() {
  Table<256> t;
  for (const FaxCode& c : FaxCodeList)
    if (c.colour == FaxWhite && c.kind == FaxTerminating && c.value > 0 && c.length <= 8)
      t.Fill(FaxCodeLsbFirst(c), c.length, uint16_t(c.length * 256 + c.value));
  return t;
}

constexpr Table<512> MakeWhite9() {
  Table<512> t;
  for (const FaxCode& c : FaxCodeList)
    if (c.colour == FaxWhite && c.length <= 9)
      t.Fill(FaxCodeLsbFirst(c), c.length, uint16_t(c.length * 256 + RunValue(c)));
  // The extended make-up codes share the prefix 00000001 (bit 7 first-last).
  t.Fill(0x80, 8, FaxEntryExtPrefix);
  t.Fill(0x00, 8, FaxEntryZeros);
  return t;
}

constexpr Table<16> MakeExt4() {
  Table<16> t;
  for (const FaxCode& c : FaxCodeList)
    if (c.kind == FaxExtended) {
      uint32_t bits = FaxCodeLsbFirst(c);
      // Every extended code begins with 00000001; the table takes the rest.
      if ((bits & 0xFF) != 0x80) t.clash = true;
      t.Fill(bits >> 8, c.length - 8, uint16_t((c.length - 8) * 256 + c.value / 64));
    }
  return t;
}

constexpr Table<256> MakeBlack8() {
  Table<256> t;
  for (const FaxCode& c : FaxCodeList)
    if (FaxIsRunCodeOf(c, FaxBlack) && c.length <= 8) {
      if (c.kind != FaxTerminating || c.value == 0) t.clash = true;
      t.Fill(FaxCodeLsbFirst(c), c.length, uint16_t(c.length * 256 + c.value));
    }
  for (size_t i = 16; i < 256; i += 16)
    if (t.v[i] == 0) t.v[i] = FaxEntryBlackSkip;
  return t;
}

constexpr Table<512> MakeBlack9() {
  Table<512> t;
  for (const FaxCode& c : FaxCodeList)
    if (FaxIsRunCodeOf(c, FaxBlack) && c.length > 8) {
      uint32_t bits = FaxCodeLsbFirst(c);
      if ((bits & 0xF) != 0 || c.length - 4 > 9) t.clash = true;
      t.Fill(bits >> 4, c.length - 4, uint16_t((c.length - 4) * 256 + RunValue(c)));
    }
  return t;
}

constexpr std::array<uint8_t, 256> MakeZeroCount() {
  std::array<uint8_t, 256> t{};
  for (int x = 0; x < 256; ++x) {
    int n = 0;
    while (n < 8 && !(x & (1 << n))) ++n;
    t[x] = uint8_t(n);
  }
  return t;
}

constexpr std::array<uint8_t, 256> MakeV0Run() {
  std::array<uint8_t, 256> t{};
  for (int x = 0; x < 256; ++x) {
    int n = 0;
    while (n < 4 && (x & (1 << n))) ++n;
    t[x] = uint8_t(n < 1 ? 1 : n);
  }
  return t;
}

}  // namespace fax_tables_detail

inline constexpr auto WhiteTable8Build = fax_tables_detail::MakeWhite8();
inline constexpr auto WhiteTable9Build = fax_tables_detail::MakeWhite9();
inline constexpr auto ExtMakeupTable4Build = fax_tables_detail::MakeExt4();
inline constexpr auto BlackTable8Build = fax_tables_detail::MakeBlack8();
inline constexpr auto BlackTable9Build = fax_tables_detail::MakeBlack9();

inline constexpr std::array<uint16_t, 256> WhiteTable8 = WhiteTable8Build.v;
inline constexpr std::array<uint16_t, 512> WhiteTable9 = WhiteTable9Build.v;
inline constexpr std::array<uint16_t, 16> ExtMakeupTable4 = ExtMakeupTable4Build.v;
inline constexpr std::array<uint16_t, 256> BlackTable8 = BlackTable8Build.v;
inline constexpr std::array<uint16_t, 512> BlackTable9 = BlackTable9Build.v;
inline constexpr std::array<uint8_t, 256> ZeroCountTable = fax_tables_detail::MakeZeroCount();
inline constexpr std::array<uint8_t, 256> V0RunTable = fax_tables_detail::MakeV0Run();

}  // namespace rastel
