// The one list of the ITU-T T.4 run codes and the T.6 mode codes.
//
// Every code table of the library (the decoders' lookup tables, the
// encoder's code tables) is derived from FaxCodeList at compile time; none
// is written out by hand.  The list itself is generated from fax-codes.tsv
// by scripts/gen-fax-codes.py.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rastel/image/codings.h"

namespace rastel {

// The line decoders of one-dimensional codes end every line at column
// kT4Limit and take only the lines that end before it (kT4OneDMaxWidth, the
// widest T.4 line, is in the coding table).
inline constexpr uint32_t kT4Limit = kT4OneDMaxWidth + 1;

enum FaxColour : uint8_t { FaxWhite, FaxBlack, FaxBoth, FaxMode };
enum FaxKind : uint8_t {
  FaxTerminating,  // run 0..63
  FaxMakeup,       // run 64..1728, one colour
  FaxExtended,     // run 1792..2560, both colours
  FaxEol,          // 000000000001
  FaxPass,         // 0001
  FaxHorizontal,   // 001
  FaxVertical,     // value: a1 - b1, from -3 to 3
  FaxExtension     // value 1 for the uncompressed-mode entry, 0 for the bare prefix
};

struct FaxCode {
  FaxColour colour;
  FaxKind kind;
  int16_t value;   // run length, vertical offset, or extension flag
  uint8_t length;  // bits
  uint16_t bits;   // first transmitted bit in the most significant of `length` bits
};

inline constexpr FaxCode FaxCodeList[] = {
#include "fax_code_list.inc"
};
inline constexpr size_t FaxCodeCount = sizeof(FaxCodeList) / sizeof(FaxCodeList[0]);

// The code's bits with the first transmitted bit in bit 0, as the bit
// streams of the library are read and written (least significant bit first).
constexpr uint32_t FaxCodeLsbFirst(const FaxCode& c) {
  uint32_t r = 0;
  for (int i = 0; i < c.length; ++i)
    if (c.bits & (1u << (c.length - 1 - i))) r |= 1u << i;
  return r;
}

// Does the code belong to the run codes of `colour` (white or black), the
// shared extended make-up codes included?
constexpr bool FaxIsRunCodeOf(const FaxCode& c, FaxColour colour) {
  return (c.colour == colour && (c.kind == FaxTerminating || c.kind == FaxMakeup)) ||
         (c.colour == FaxBoth && c.kind == FaxExtended);
}

}  // namespace rastel
