// DecodeT4Line2D: T.4 with two-dimensional coding.  Every line is an EOL, a
// tag bit (1: one-dimensional, 0: two-dimensional against the previous
// line) and the coded line.
#include "rastel/decode/fax_tables.h"
#include "rastel/decode/fax_tables_stream.h"
#include "rastel/decode/line_decoders.h"

namespace rastel {

namespace {

// The white run-0 code, first bit in bit 0, from the code list.
constexpr uint32_t WhiteZeroCode() {
  for (const FaxCode& c : FaxCodeList)
    if (c.colour == FaxWhite && c.kind == FaxTerminating && c.value == 0) return FaxCodeLsbFirst(c);
  return 0;
}
constexpr uint32_t kWhiteZero = WhiteZeroCode();
static_assert(kWhiteZero == 0xAC);  // 00110101, 8 bits

// The end of the line this decoder produced last, so that the next line,
// decoded against it, need not walk it again.  Valid only while the caller
// hands that very line back as the reference at the bit position where the
// last call stopped, in the same window: the driver's consecutive lines.
struct EndCache {
  const int16_t* line;
  const int16_t* end;
  const uint8_t* window;
  uint32_t pos;
};
EndCache cache = {nullptr, nullptr, nullptr, 0};

inline void ClearCache() { cache.line = nullptr; }

// The first of the reference line's three end values, or null when the
// line does not have them or ends beyond the widest line.  The walk stops
// at the first value not below its successor; a strictly increasing line
// that passes the widest column fails there, so the walk never runs on.
const int16_t* FindEnd(const int16_t* ref) {
  const int16_t* p = ref + 1;
  while (p[0] < p[1]) {
    if (p[0] > int(kT4OneDMaxWidth)) return nullptr;
    ++p;
  }
  if (p[0] != p[1] || p[1] != p[2] || p[0] > int(kT4OneDMaxWidth)) return nullptr;
  return p;
}

}  // namespace

int DecodeT4Line2D(const uint8_t* window, uint32_t* bitPos, const int16_t* ref, int16_t* out,
                   uint32_t validBytes) {
  const uint32_t entry = *bitPos;
  uint32_t eol = entry;
  const uint32_t peek = FaxPeek(window, entry, validBytes);
  if ((peek & 0x7FF) != 0) {
    // Some coders put a white run of 0 behind every line that ends in
    // black, just before its EOL; it adds no pixel.
    if ((peek & 0xFF) != kWhiteZero || ((peek >> 8) & 0x7FF) != 0) {
      ClearCache();
      return 0;
    }
    eol += 8;
  }
  // The tag bit follows the EOL.
  const uint32_t tagPos = FaxSkipEol(window, eol, validBytes);
  if (tagPos == 0) {
    ClearCache();
    return 0;  // no EOL before the end of the data
  }
  uint32_t tag = FaxPeek(window, tagPos, validBytes) & 1;

  const int16_t* cachedEnd =
      cache.line != nullptr && cache.line == ref && cache.window == window && cache.pos == entry
          ? cache.end
          : nullptr;
  ClearCache();
  uint32_t pos = tagPos + 1;
  int result;

  if (tag) {
    const int r = DecodeT4Runs(window, &pos, out, validBytes);
    *bitPos = pos;
    if (r < 0) return 1;  // EOL right behind the tag: a line without content
    if (r == 0) return 0;
    result = r;
  } else {
    if (ref == nullptr || ref[0] != -1) return 0;
    const int16_t* end = nullptr;
    if (cachedEnd && cachedEnd[0] == cachedEnd[1] && cachedEnd[1] == cachedEnd[2]) end = cachedEnd;
    if (end == nullptr) end = FindEnd(ref);
    if (end == nullptr) return 0;
    int r = DecodeT6Line(window, &pos, ref, out, end, validBytes);
    *bitPos = pos;
    if (r == 0) return 1;
    if (r < 0) return 0;
    result = r + 3;
  }
  cache = {out, out + (result - 3), window, pos};
  return result;
}

}  // namespace rastel
