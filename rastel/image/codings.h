// The codings the library decodes, one row each: what the decode driver,
// the TIFF reader and writer, and the tool know of a coding.  A new coding
// is a row here (with its Compression name), its code and type tag in
// rlo_image.h, and its line decoder.
//
// The lookups run once per page, never per line.  C++ only; the tool
// includes it to name the codings it reads.
#pragma once

#include <cstdint>

#include "rastel/image/rlo_image.h"

namespace rastel {

namespace tiff {

// Values of TIFF's Compression field for the codings of the table.
enum Compression : uint32_t {
  kCompressionNone = 1,
  kCompressionCcittRle = 2,
  kCompressionT4 = 3,
  kCompressionT6 = 4,
  kCompressionPackBits = 32773
};

}  // namespace tiff

// The widest T.4 line: one-dimensional line decoders read back lines of at
// most kT4OneDMaxWidth columns, so it is also the widest page the encoder
// codes one-dimensionally (and the TIFF writer stores so).
inline constexpr uint32_t kT4OneDMaxWidth = 14020;

// Which T4Options a row stands for: T.4 (Compression 3) is one coding in a
// file and two for the decoder.
enum class CodingDimensions : uint8_t {
  kAny,  // the Compression value alone
  kOne,  // T4Options bit 0 clear
  kTwo,  // T4Options bit 0 set
};

// The bit of each byte in which the coding's line decoder takes the first
// pixel.  The decode driver reverses every byte whose data says otherwise
// (FillOrder applies to every coding of a TIFF file).
enum class FirstPixelBit : uint8_t { kLeast, kMost };

// The line decoder of a coding: the branch the decode driver takes for each
// line.  kNone is no row's: the driver's branch for a code without one.
enum class LineDecoder : uint8_t {
  kNone,
  kT6,
  kT4OneD,
  kT4TwoD,
  kRaw,
  kModifiedHuffman,
  kPackBits
};

// The room one line needs in the run store while it is decoded.
enum class LineReserve : uint8_t {
  kWidth,    // the width and the 8 values a decoder may write behind the line
  kT4Frame,  // the T.4 framing's longest line, whatever the width
};

struct Coding {
  uint32_t code;         // Decompress code (CodeT6, ...)
  uint32_t type;         // type tag of a coded record (TypeT6, ...)
  uint32_t compression;  // TIFF Compression
  CodingDimensions dimensions;
  FirstPixelBit firstPixel;
  LineDecoder decoder;
  LineReserve reserve;
  // Fax lines: each strip is coded on its own, and photometric 1 is applied
  // by inverting the decoded store (the byte-aligned decoders apply it per
  // line themselves).
  bool fax;
  const char* name;   // what the tool calls the coding
  const char* token;  // the coding in the tool's `info --json`
};

inline constexpr Coding kCodings[] = {
    {CodeRaw, TypeRaw, tiff::kCompressionNone, CodingDimensions::kAny, FirstPixelBit::kLeast,
     LineDecoder::kRaw, LineReserve::kWidth, false, "uncompressed", "none"},
    {CodeCcittRle, TypeCcittRle, tiff::kCompressionCcittRle, CodingDimensions::kAny,
     FirstPixelBit::kMost, LineDecoder::kModifiedHuffman, LineReserve::kWidth, false,
     "modified Huffman (byte-aligned)", "mh"},
    {CodeT4OneD, TypeT4OneD, tiff::kCompressionT4, CodingDimensions::kOne, FirstPixelBit::kLeast,
     LineDecoder::kT4OneD, LineReserve::kT4Frame, true, "T.4 one-dimensional", "t4-1d"},
    {CodeT4TwoD, TypeT4TwoD, tiff::kCompressionT4, CodingDimensions::kTwo, FirstPixelBit::kLeast,
     LineDecoder::kT4TwoD, LineReserve::kT4Frame, true, "T.4 two-dimensional", "t4-2d"},
    {CodeT6, TypeT6, tiff::kCompressionT6, CodingDimensions::kAny, FirstPixelBit::kLeast,
     LineDecoder::kT6, LineReserve::kWidth, true, "T.6", "t6"},
    {CodePackBits, TypePackBits, tiff::kCompressionPackBits, CodingDimensions::kAny,
     FirstPixelBit::kMost, LineDecoder::kPackBits, LineReserve::kWidth, false, "PackBits",
     "packbits"},
};

// The row of a Decompress code, or null for a code the library does not
// decode.
constexpr const Coding* CodingOfCode(uint32_t code) {
  for (const Coding& c : kCodings)
    if (c.code == code) return &c;
  return nullptr;
}

// The row of a coded record's type tag, or null (TypeRuns, 0, anything
// else).
constexpr const Coding* CodingOfType(uint32_t type) {
  for (const Coding& c : kCodings)
    if (c.type == type) return &c;
  return nullptr;
}

// The row of a TIFF page's coding: its Compression value and, where that
// depends on it, whether T4Options asks for two-dimensional coding.  Null
// for a Compression value the library does not decode.
constexpr const Coding* CodingOfCompression(uint32_t compression, bool twoDimensional) {
  for (const Coding& c : kCodings) {
    if (c.compression != compression) continue;
    if (c.dimensions == CodingDimensions::kAny ||
        (c.dimensions == CodingDimensions::kTwo) == twoDimensional)
      return &c;
  }
  return nullptr;
}

// Whether the driver must reverse the bits of every byte of data whose
// first pixel is in the most significant bit (`msbFirst`) or not.
constexpr bool ReversesBytes(const Coding& c, bool msbFirst) {
  return (c.firstPixel == FirstPixelBit::kLeast) == msbFirst;
}

// Every code, type tag and coding of the table once, none of them 0 or a
// decoded record's tag, so that a lookup finds one row; and a coding split
// by T4Options has both its rows.
// (Indices, not row addresses: compilers with run-time checks do not take
// those as constants.)
constexpr bool TableWellFormed() {
  constexpr size_t n = sizeof kCodings / sizeof kCodings[0];
  for (size_t i = 0; i < n; ++i) {
    const Coding& a = kCodings[i];
    if (a.code == 0 || a.type == 0 || a.type == TypeRuns) return false;
    bool twin = a.dimensions == CodingDimensions::kAny;
    for (size_t j = 0; j < n; ++j) {
      const Coding& b = kCodings[j];
      if (i == j) continue;
      if (a.code == b.code || a.type == b.type) return false;
      if (a.compression != b.compression) continue;
      if (a.dimensions == CodingDimensions::kAny || a.dimensions == b.dimensions) return false;
      twin = true;
    }
    if (!twin) return false;
  }
  return true;
}
static_assert(TableWellFormed(), "the coding table has two rows for one thing, or half a coding");

}  // namespace rastel
