// A small builder of TIFF files as byte vectors, for the reader's tests:
// either byte order, entries of any type and count (well-formed or not),
// data placed where the test wants it, and directory chains linked in order
// or by hand (loops, offsets past the end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rastel/image/rlo_image.h"

namespace tiff_builder {

enum Type : uint16_t { Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, Undefined = 7 };

struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint32_t> values;  // RATIONAL: numerator, denominator pairs
  std::string text;              // ASCII, without its NUL
  bool rawField = false;         // the value field is `field` itself, `count` as given
  uint32_t field = 0;
};

using Entries = std::vector<Entry>;

// An entry holding `values` (count = number of values; RATIONAL: of pairs).
Entry Num(uint16_t tag, Type type, std::vector<uint32_t> values);
// An ASCII entry of `text` and its NUL.
Entry Text(uint16_t tag, const std::string& text);
// An entry whose count and 32-bit value field are given as they stand.
Entry Raw(uint16_t tag, Type type, uint32_t count, uint32_t field);

// Replace the entry of the same tag, or insert in ascending tag order.
void Set(Entries& entries, const Entry& entry);
void Drop(Entries& entries, uint16_t tag);

// The entries of an uncompressed one-strip page whose strip lies at
// `dataOffset` (200 dpi, white is zero).
Entries RawPage(uint32_t width, uint32_t height, uint32_t dataOffset, uint32_t dataLength);

class File {
 public:
  explicit File(bool bigEndian = false);

  // Append bytes where the file ends (at an even offset); their offset.
  uint32_t AddData(const std::vector<uint8_t>& bytes);
  // Append the entries' out-of-line values and then the directory, link it
  // from the previous directory (the first from the header); its offset.
  uint32_t AddDirectory(const Entries& entries);
  // Overwrite the next-directory offset of the directory at `directory`.
  void SetNext(uint32_t directory, uint32_t next);
  void SetFirst(uint32_t offset);

  void Put16(uint32_t at, uint32_t value);
  void Put32(uint32_t at, uint32_t value);
  uint32_t Size() const { return static_cast<uint32_t>(bytes.size()); }

  std::vector<uint8_t> bytes;

 private:
  bool big_;
  uint32_t lastNextField_ = 4;  // where the offset of the next directory goes
};

// Pixel rows (1 = black) as uncompressed TIFF rows: white is zero, first
// pixel in the most significant bit (or the least, for FillOrder 2).
std::vector<uint8_t> RawRows(const std::vector<std::vector<uint8_t>>& pixels, bool msbFirst = true);

// PackBits of `bytes` as literal runs only (a valid, if not the shortest, coding).
std::vector<uint8_t> PackBitsLiteral(const std::vector<uint8_t>& rowBytes, size_t rowLength);

}  // namespace tiff_builder
