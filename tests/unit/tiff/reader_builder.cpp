/*
 * Builds TIFF files in memory, well formed or broken in a chosen way. Num, Text and Raw make
 * directory entries, and Set and Drop adjust a list such as the one RawPage returns. AddData
 * returns the offset that the entries need, so it is called before the AddDirectory that refers to
 * the data. AddDirectory links each directory from the one added before it, and SetNext or
 * SetFirst can bend those links afterwards.
 */
#include "unit/tiff/reader_builder.h"

#include <algorithm>
#include <array>

namespace tiff_builder {

Entry Num(uint16_t tag, Type type, std::vector<uint32_t> values) {
  Entry e;
  e.tag = tag;
  e.type = type;
  e.count = static_cast<uint32_t>(type == Rational ? values.size() / 2 : values.size());
  e.values = std::move(values);
  return e;
}

Entry Text(uint16_t tag, const std::string& text) {
  Entry e;
  e.tag = tag;
  e.type = Ascii;
  e.count = static_cast<uint32_t>(text.size() + 1);
  e.text = text;
  return e;
}

Entry Raw(uint16_t tag, Type type, uint32_t count, uint32_t field) {
  Entry e;
  e.tag = tag;
  e.type = type;
  e.count = count;
  e.rawField = true;
  e.field = field;
  return e;
}

// Relies on the list being sorted by tag, as the search stops at the first tag not below the new
// one. Tag 266 put into a RawPage list lands before 273.
void Set(Entries& entries, const Entry& entry) {
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const Entry& e) { return e.tag >= entry.tag; });
  if (it != entries.end() && it->tag == entry.tag) {
    *it = entry;
  } else {
    entries.insert(it, entry);
  }
}

void Drop(Entries& entries, uint16_t tag) {
  std::erase_if(entries, [tag](const Entry& e) { return e.tag == tag; });
}

Entries RawPage(uint32_t width, uint32_t height, uint32_t dataOffset, uint32_t dataLength) {
  return {Num(256, Short, {width}),     Num(257, Short, {height}),    Num(258, Short, {1}),
          Num(259, Short, {1}),         Num(262, Short, {0}),         Num(273, Long, {dataOffset}),
          Num(277, Short, {1}),         Num(278, Long, {height}),     Num(279, Long, {dataLength}),
          Num(282, Rational, {200, 1}), Num(283, Rational, {200, 1}), Num(296, Short, {2})};
}

File::File(bool bigEndian) : big_(bigEndian) {
  bytes = {uint8_t(big_ ? 'M' : 'I'), uint8_t(big_ ? 'M' : 'I'), 0, 0, 0, 0, 0, 0};
  Put16(2, 42);
}

// Grows the file when needed and keeps the low 16 bits of the value. 42 becomes 2A 00 in
// little-endian order and 00 2A in big-endian.
void File::Put16(uint32_t at, uint32_t value) {
  if (bytes.size() < at + 2) bytes.resize(at + 2);
  bytes[at + (big_ ? 1 : 0)] = static_cast<uint8_t>(value);
  bytes[at + (big_ ? 0 : 1)] = static_cast<uint8_t>(value >> 8);
}

void File::Put32(uint32_t at, uint32_t value) {
  if (bytes.size() < at + 4) bytes.resize(at + 4);
  for (int k = 0; k < 4; ++k) {
    bytes[at + (big_ ? 3 - k : k)] = static_cast<uint8_t>(value >> (8 * k));
  }
}

uint32_t File::AddData(const std::vector<uint8_t>& data) {
  if (bytes.size() % 2) bytes.push_back(0);
  const uint32_t at = Size();
  bytes.insert(bytes.end(), data.begin(), data.end());
  return at;
}

uint32_t File::AddDirectory(const Entries& entries) {
  // Each entry's 4-byte value field: its value left-justified when it fits,
  // else the offset of its out-of-line value (placed first, at even offsets).
  std::vector<std::array<uint8_t, 4>> fields;
  for (const Entry& e : entries) {
    // A scratch File encodes the value in the same byte order; its header is cleared so that the
    // value starts at offset 0.
    File value(big_);
    value.bytes.clear();
    if (e.rawField) {
      value.Put32(0, e.field);
    } else if (e.type == Ascii) {
      value.bytes.assign(e.text.begin(), e.text.end());
      value.bytes.push_back(0);
    } else {
      for (uint32_t v : e.values) {
        const uint32_t at = value.Size();
        if (e.type == Short) {
          value.Put16(at, v);
        } else if (e.type == Long || e.type == Rational) {
          value.Put32(at, v);
        } else {
          value.bytes.push_back(static_cast<uint8_t>(v));
        }
      }
    }
    if (!e.rawField && value.Size() > 4) {
      const uint32_t offset = AddData(value.bytes);
      value.bytes.clear();
      value.Put32(0, offset);
    }
    // Short values are padded on the right: SHORT 64 gives 40 00 00 00, or 00 40 00 00 when
    // big-endian.
    value.bytes.resize(4, 0);
    fields.push_back({value.bytes[0], value.bytes[1], value.bytes[2], value.bytes[3]});
  }
  if (bytes.size() % 2) bytes.push_back(0);
  // The out-of-line values are all appended by now, so the directory is contiguous: 2 bytes of
  // count, 12 per entry and 4 for the next offset, 150 bytes for 12 entries.
  const uint32_t at = Size();
  const uint32_t n = static_cast<uint32_t>(entries.size());
  bytes.resize(at + 2 + 12 * n + 4, 0);
  Put16(at, n);
  for (uint32_t i = 0; i < n; ++i) {
    const Entry& e = entries[i];
    const uint32_t p = at + 2 + 12 * i;
    Put16(p, e.tag);
    Put16(p + 2, e.type);
    Put32(p + 4, e.count);
    std::copy(fields[i].begin(), fields[i].end(), bytes.begin() + p + 8);
  }
  Put32(at + 2 + 12 * n, 0);
  Put32(lastNextField_, at);
  lastNextField_ = at + 2 + 12 * n;
  return at;
}

// Leaves lastNextField_ alone, so a later AddDirectory still links from the directory added last
// and overwrites a link set here on that one.
void File::SetNext(uint32_t directory, uint32_t next) {
  const uint32_t n = bytes[directory + (big_ ? 1 : 0)] | bytes[directory + (big_ ? 0 : 1)] << 8;
  Put32(directory + 2 + 12 * n, next);
}

void File::SetFirst(uint32_t offset) { Put32(4, offset); }

std::vector<uint8_t> RawRows(const std::vector<std::vector<uint8_t>>& pixels, bool msbFirst) {
  std::vector<uint8_t> out;
  for (const auto& row : pixels) {
    const size_t start = out.size();
    out.resize(start + (row.size() + 7) / 8, 0);
    for (size_t x = 0; x < row.size(); ++x) {
      if (row[x])
        out[start + x / 8] |= static_cast<uint8_t>(msbFirst ? 0x80 >> (x % 8) : 1 << (x % 8));
    }
  }
  return out;
}

// Each row is coded on its own, in literals of up to 128 bytes headed by their length minus 1: a
// 300-byte row gives headers 127, 127 and 43. rowLength must be above zero and divide the size of
// rowBytes.
std::vector<uint8_t> PackBitsLiteral(const std::vector<uint8_t>& rowBytes, size_t rowLength) {
  std::vector<uint8_t> out;
  for (size_t row = 0; row < rowBytes.size(); row += rowLength) {
    for (size_t i = row; i < row + rowLength; i += 128) {
      const size_t n = std::min<size_t>(128, row + rowLength - i);
      out.push_back(static_cast<uint8_t>(n - 1));
      out.insert(out.end(), rowBytes.begin() + i, rowBytes.begin() + i + n);
    }
  }
  return out;
}

}  // namespace tiff_builder
