// The tool's own small TIFF toolkit: the numbers of the format it reads
// beyond the library's (tags, field types, codings it names), the size of
// each field type, and the one reader and writer of 16- and 32-bit numbers
// in either byte order.  The look (tiff_look), the chain (tiff_chain) and
// the PDF output's directory facts all read directories through it.
#pragma once

#include <cstdint>

#include "rastel/image/codings.h"
#include "rastel/tiff/tiff_tags.h"

namespace rastel_tool::tiff {

using namespace rastel::tiff;

// Header: byte order, then the version.
inline constexpr uint16_t kClassicVersion = 42;
inline constexpr uint16_t kBigTiffVersion = 43;

// Field types beyond the library's.
enum MoreFieldTypes : uint16_t {
  kSByte = 6,
  kUndefined = 7,
  kSShort = 8,
  kSLong = 9,
  kSRational = 10,
  kFloat = 11,
  kDouble = 12,
  kIfd = 13,
};

// Bytes per value of the classic TIFF field types; 0 for another type.
constexpr uint32_t TypeSize(uint16_t type) {
  switch (type) {
    case kByte:
    case kAscii:
    case kSByte:
    case kUndefined:
      return 1;
    case kShort:
    case kSShort:
      return 2;
    case kLong:
    case kSLong:
    case kFloat:
      return 4;
    case kRational:
    case kSRational:
    case kDouble:
      return 8;
    default:
      return 0;
  }
}

// BYTE, SHORT or LONG: the types an integer field may have.
constexpr bool IsInteger(uint16_t type) { return type == kByte || type == kShort || type == kLong; }

// Tags the library neither reads nor writes.
enum MoreTags : uint16_t {
  kDocumentName = 269,
  kOrientation = 274,
  kFreeOffsets = 288,
  kFreeByteCounts = 289,
  kDateTime = 306,
  kTileLength = 323,
  kTileOffsets = 324,
  kSubIfds = 330,
  kExifIfd = 34665,
  kGpsIfd = 34853,
  kInteroperabilityIfd = 40965,
};

// Codings a page may name that rastel does not read (those it reads, with
// their Compression values, are the library's coding table).
enum MoreCompressions : uint32_t {
  kCompressionLzw = 5,
  kCompressionOldJpeg = 6,
  kCompressionJpeg = 7,
  kCompressionDeflate = 8,
  kCompressionJbigBilevel = 9,
  kCompressionJbigColour = 10,
  kCompressionWordAligned = 32771,
  kCompressionThunderScan = 32809,
  kCompressionOldDeflate = 32946,
  kCompressionJbig = 34661,
  kCompressionSgiLog = 34676,
  kCompressionSgiLog24 = 34677,
  kCompressionJpeg2000 = 34712,
  kCompressionLerc = 34887,
  kCompressionLzma = 34925,
  kCompressionZstandard = 50000,
  kCompressionWebp = 50001,
  kCompressionJpegXl = 52546,
};

// Bits of T4Options and T6Options.
inline constexpr uint32_t kT4TwoDimensionalBit = 1;
inline constexpr uint32_t kUncompressedModeBit = 2;  // in both

// 16- and 32-bit numbers in a file's byte order (`big`: "MM").
struct ByteOrder {
  bool big = false;
  uint16_t U16(const uint8_t* p) const {
    return big ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t U32(const uint8_t* p) const {
    return big ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
               : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
  }
  // The low `bytes` bytes of `v` (2 or 4) at `p`.
  void Put(uint8_t* p, uint32_t v, int bytes) const {
    for (int k = 0; k < bytes; ++k) p[big ? bytes - 1 - k : k] = static_cast<uint8_t>(v >> (8 * k));
  }
};

}  // namespace rastel_tool::tiff
