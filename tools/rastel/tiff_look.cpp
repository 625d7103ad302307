#include "tiff_look.h"

#include <set>
#include <vector>

namespace rastel_tool {

namespace {

struct Order {
  bool big = false;
  uint16_t U16(const uint8_t* p) const {
    return big ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t U32(const uint8_t* p) const {
    return big ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
               : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
  }
};

// Bytes per value of the TIFF field types a page directory uses here.
uint32_t TypeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                  // SHORT, SSHORT
    case 4: case 9: return 4;                  // LONG, SLONG
    default: return 0;
  }
}

// The first value of an entry, when it is a plain integer held in the entry.
bool FirstValue(const Order& order, const uint8_t* entry, uint32_t& value) {
  uint16_t type = order.U16(entry + 2);
  uint32_t count = order.U32(entry + 4);
  if (count == 0) return false;
  switch (TypeSize(type)) {
    case 1: value = entry[8]; return true;
    case 2: value = order.U16(entry + 8); return true;
    case 4: value = order.U32(entry + 8); return true;
    default: return false;
  }
}

// Sum of an array of SHORT or LONG values, held in the entry or in the file.
bool SumValues(FileSource& source, const Order& order, const uint8_t* entry, uint64_t& sum) {
  uint16_t type = order.U16(entry + 2);
  uint32_t count = order.U32(entry + 4);
  uint32_t size = TypeSize(type);
  if (size != 2 && size != 4) return false;
  uint64_t bytes = uint64_t{count} * size;
  std::vector<uint8_t> data;
  if (bytes <= 4) {
    data.assign(entry + 8, entry + 12);
  } else {
    if (bytes > source.size) return false;  // cannot be in the file
    data.resize(static_cast<size_t>(bytes));
    if (!ReadExactly(source, order.U32(entry + 8), data.data(), static_cast<uint32_t>(bytes)))
      return false;
  }
  sum = 0;
  for (uint32_t i = 0; i < count; ++i)
    sum += size == 2 ? order.U16(&data[i * 2]) : order.U32(&data[i * 4]);
  return true;
}

}  // namespace

bool LookAtPage(FileSource& source, uint32_t page, PageLook& look) {
  look = PageLook{};
  uint8_t header[8];
  if (page == 0 || !ReadExactly(source, 0, header, 8)) return false;
  Order order;
  if (header[0] == 'M' && header[1] == 'M') order.big = true;
  else if (header[0] != 'I' || header[1] != 'I') return false;
  if (order.U16(header + 2) != 42) return false;
  uint32_t offset = order.U32(header + 4);
  std::set<uint32_t> seen;
  for (uint32_t n = 1; offset != 0; ++n) {
    if (!seen.insert(offset).second) return false;  // the chain loops
    uint8_t countBytes[2];
    if (!ReadExactly(source, offset, countBytes, 2)) return false;
    uint32_t entries = order.U16(countBytes);
    std::vector<uint8_t> dir(entries * 12u + 4u);
    if (!ReadExactly(source, uint64_t{offset} + 2, dir.data(), static_cast<uint32_t>(dir.size())))
      return false;
    if (n == page) {
      for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = &dir[i * 12u];
        uint32_t value = 0;
        switch (order.U16(e)) {
          case 259:
            if (FirstValue(order, e, value)) look.compression = value;
            break;
          case 292:
            if (FirstValue(order, e, value)) look.t4Options = value, look.hasT4Options = true;
            break;
          case 273: look.strips = order.U32(e + 4); break;
          case 279: look.codedBytesKnown = SumValues(source, order, e, look.codedBytes); break;
          case 296:
            if (FirstValue(order, e, value)) look.resolutionUnit = value;
            break;
          default: break;
        }
      }
      return true;
    }
    offset = order.U32(&dir[entries * 12u]);
  }
  return false;
}

std::string CodingName(const PageLook& look) {
  switch (look.compression) {
    case 1: return "uncompressed";
    case 2: return "modified Huffman (byte-aligned)";
    case 3: return (look.t4Options & 1) ? "T.4 two-dimensional" : "T.4 one-dimensional";
    case 4: return "T.6";
    case 32773: return "PackBits";
    case 0: return "unknown (no Compression entry)";
    default: return "Compression " + std::to_string(look.compression);
  }
}

std::string CodingToken(const PageLook& look) {
  switch (look.compression) {
    case 1: return "none";
    case 2: return "mh";
    case 3: return (look.t4Options & 1) ? "t4-2d" : "t4-1d";
    case 4: return "t6";
    case 32773: return "packbits";
    default: return "compression-" + std::to_string(look.compression);
  }
}

}  // namespace rastel_tool
