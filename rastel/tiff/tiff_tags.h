// The numbers of the TIFF format that the reader and the writer share: the
// tags of the fields they read or write, the field type codes of directory
// entries, and the values of the fields whose numbers mean something.
#pragma once

#include <cstdint>

#include "rastel/image/codings.h"

namespace rastel::tiff {

// Field type codes of a directory entry (the entry's second 16-bit number).
enum FieldType : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

// Tags (the entry's first 16-bit number).
enum Tag : uint16_t {
  kNewSubfileType = 254,
  kImageWidth = 256,
  kImageLength = 257,
  kBitsPerSample = 258,
  kCompression = 259,
  kPhotometric = 262,
  kFillOrder = 266,
  kMake = 271,
  kModel = 272,
  kStripOffsets = 273,
  kSamplesPerPixel = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kXResolution = 282,
  kYResolution = 283,
  kT4Options = 292,
  kT6Options = 293,
  kResolutionUnit = 296,
  kPageNumber = 297,
  kSoftware = 305,
  kTileWidth = 322,
  kTileByteCounts = 325
};

// The values of Compression are those of the coding table (codings.h).

// Values of PhotometricInterpretation.
enum Photometric : uint32_t { kWhiteIsZero = 0, kBlackIsZero = 1 };

// Values of ResolutionUnit.
enum ResolutionUnit : uint32_t { kUnitInch = 2, kUnitCentimetre = 3 };

// Bytes of the file header: byte order, 42, first directory offset.
constexpr uint32_t kHeaderBytes = 8;

// Bytes of one directory entry: tag, type, count and the value field.
constexpr uint32_t kEntryBytes = 12;

}  // namespace rastel::tiff
