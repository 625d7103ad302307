/*
 * Builds the joined file in memory: each part is read, checked and shifted by Relocate, then
 * appended, and the link at the end of the previous directory is pointed at the new one. Parts are
 * handled strictly in order, because each shift is the length of what came before. The output is
 * opened only when all parts have passed, so a bad part leaves an existing output file untouched.
 */
#include "tiff_join.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace rastel_view {

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadWhole(const std::string& path, Bytes& data) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  data.clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    data.insert(data.end(), buffer, buffer + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

uint32_t Get16(const Bytes& d, size_t at) { return d[at] | d[at + 1] << 8; }
uint32_t Get32(const Bytes& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}
void Put32(Bytes& d, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) d[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

uint32_t TypeSize(uint32_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
      return 4;
    case 5:
    case 10:
    case 12:
      return 8;
  }
  // Zero marks an unknown type, which makes Relocate refuse the file.
  return 0;
}

// Moves every offset of the file's only directory by `base`; `directory`
// receives where that directory lies in the file.
bool Relocate(Bytes& d, uint32_t base, uint32_t& directory) {
  if (d.size() < 8 || d[0] != 'I' || d[1] != 'I' || Get16(d, 2) != 42) return false;
  directory = Get32(d, 4);
  // Six bytes are the least a directory takes: two for the entry count and four for the link to
  // the next.
  if (directory > d.size() || d.size() - directory < 6) return false;
  const uint32_t n = Get16(d, directory);
  // Dividing the room left, instead of multiplying the count, compares whole entries of 12 bytes.
  if ((d.size() - directory - 6) / 12 < n) return false;
  for (uint32_t k = 0; k < n; ++k) {
    const size_t entry = directory + 2 + 12 * size_t{k};
    const uint32_t tag = Get16(d, entry), type = Get16(d, entry + 2), count = Get32(d, entry + 4);
    const uint32_t size = TypeSize(type);
    if (size == 0 || count > 0x3FFFFFFF / size) return false;
    const uint64_t bytes = uint64_t{size} * count;
    const bool offsets = tag == 273 || tag == 324;  // strip or tile offsets
    if (offsets && type != 4) return false;         // SHORT offsets could not be moved
    // Values over 4 bytes lie elsewhere and the entry holds their offset; shorter ones sit in the
    // entry itself.
    if (bytes > 4) {
      const uint32_t at = Get32(d, entry + 8);
      if (at > d.size() || d.size() - at < bytes) return false;
      // The list is changed at its place within this part, so `at` is used before the shift.
      if (offsets)
        for (uint32_t i = 0; i < count; ++i)
          Put32(d, at + 4 * size_t{i}, Get32(d, at + 4 * size_t{i}) + base);
      Put32(d, entry + 8, at + base);
    } else if (offsets && count == 1) {
      Put32(d, entry + 8, Get32(d, entry + 8) + base);
    }
  }
  if (Get32(d, directory + 2 + 12 * size_t{n}) != 0) return false;  // one page only
  return true;
}

}  // namespace

bool JoinTiffFiles(const std::vector<std::string>& parts, const std::string& out,
                   std::string& error) {
  Bytes joined;
  size_t lastLink = 0;  // where the previous directory's link to the next lies
  for (const std::string& part : parts) {
    Bytes data;
    if (!ReadWhole(part, data)) {
      error = "cannot read " + part;
      return false;
    }
    if (joined.size() % 2) joined.push_back(0);  // offsets are even
    // Keeps each base and shifted offset within 32 bits.
    if (joined.size() + data.size() > 0xFFFFFFF0u) {
      error = "the pages do not fit in one TIFF file (4 GB)";
      return false;
    }
    const uint32_t base = static_cast<uint32_t>(joined.size());
    uint32_t directory = 0;
    if (!Relocate(data, base, directory)) {
      error = part + " is not a single-page little-endian TIFF file";
      return false;
    }
    if (base == 0) {
      // The first part keeps its header; its offsets stay as they are.
    } else {
      // If the first part's directory is at 8 with 10 entries, its link is at 8 + 2 + 120 = 130; a
      // second part landing at 1000 with its directory at 8 puts 1008 there.
      Put32(joined, lastLink, base + directory);
    }
    lastLink = base + directory + 2 + 12 * size_t{Get16(data, directory)};
    joined.insert(joined.end(), data.begin(), data.end());
  }
  if (joined.empty()) {
    error = "no pages";
    return false;
  }
  std::FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) {
    error = "cannot create " + out;
    return false;
  }
  bool ok = std::fwrite(joined.data(), 1, joined.size(), f) == joined.size();
  // fclose comes first in the test so that it runs even after a short write; it can also report a
  // failure in flushing the last bytes.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::remove(out.c_str());
    error = "cannot write " + out;
  }
  return ok;
}

}  // namespace rastel_view
