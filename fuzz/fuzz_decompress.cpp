// Decompress on arbitrary bytes, with every coding.
//
// Input: a 12-byte header, then (with a strip table) two bytes of length per
// strip, then the coded bytes.
//   0      flags: 1 msbFirst, 2 photometric 1, 4 strip table, 8 a reader that
//          claims more bytes than asked, 16 fail an allocation, 32 also try
//          an unknown code
//   1..2   width, 3..4 height (little-endian; the height is cut to 1023)
//   5      rows per strip, 6 strip count (2 + value % 15), 7 failing allocation
//   8..11  size hint
// Whatever the bytes, the call must end with a result code, leave no block
// behind on failure and hand out well-formed run lines of the image width on
// success.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rastel/decode/decode_report.h"
#include "rastel/image/rlo_image.h"
#include "rastel/platform/rlo_memory.h"
#include "rastel/platform/test_hooks.h"

namespace {

struct Data {
  const uint8_t* bytes;
  size_t size;
  bool liar;
};

uint32_t RLO_CALLBACK ReadData(void* context, uint32_t offset, void* buffer, uint32_t count) {
  const auto* d = static_cast<const Data*>(context);
  if (offset >= d->size) return d->liar ? count : 0;
  const size_t n = count < d->size - offset ? count : d->size - offset;
  std::memcpy(buffer, d->bytes + offset, n);
  return d->liar && n > 0 ? static_cast<uint32_t>(n) + 100 : static_cast<uint32_t>(n);
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// A decoded image: the index rises by whole lines, and every line is -1,
// strictly increasing columns and the image width three times.
void CheckImage(const RloImage& image, uint16_t height, uint16_t width) {
  Check(image.type == TypeRuns && image.lineIndex[0] == 0 &&
        image.lineIndex[height] == image.runsLength);
  for (uint32_t j = 0; j < height; ++j) {
    const uint32_t from = image.lineIndex[j], to = image.lineIndex[j + 1];
    Check(to >= from + 4 && to <= image.runsLength);
    const int16_t* l = image.runs + from;
    const uint32_t n = to - from;
    Check(l[0] == -1 && l[n - 1] == l[n - 2] && l[n - 2] == l[n - 3] && l[1] >= 0);
    for (uint32_t k = 2; k + 2 < n; ++k) Check(l[k - 1] < l[k]);
    Check(l[n - 1] == static_cast<int16_t>(width));
  }
}

StripIndex* MakeStrips(const uint8_t* lengths, uint32_t count) {
  auto* s = static_cast<StripIndex*>(rastel::BlockAlloc(sizeof(StripIndex), true));
  s->stripCount = s->byteCountCount = count;
  s->stripStarts = static_cast<uint8_t**>(rastel::BlockAlloc(count * sizeof(uint8_t*), true));
  s->stripOffsets = static_cast<uint32_t*>(rastel::BlockAlloc(count * 4));
  s->stripByteCounts = static_cast<uint32_t*>(rastel::BlockAlloc(count * 4));
  uint32_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    s->stripOffsets[i] = at;
    s->stripByteCounts[i] = Le16(lengths + 2 * i);
    at += s->stripByteCounts[i];
  }
  return s;
}

void FreeStrips(StripIndex* s) {
  rastel::BlockFree(s->stripStarts);
  rastel::BlockFree(s->stripOffsets);
  rastel::BlockFree(s->stripByteCounts);
  rastel::BlockFree(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 12) return 0;
  const uint8_t flags = input[0];
  const uint16_t width = Le16(input + 1);
  const uint16_t height = Le16(input + 3) & 1023;
  const uint32_t rowsPerStrip = input[5];
  const uint32_t stripCount = 2 + input[6] % 15;
  const long failAt = input[7];
  uint32_t hint;
  std::memcpy(&hint, input + 8, 4);
  size_t at = 12;
  const bool strips = flags & 4;
  const uint8_t* lengths = input + at;
  if (strips) {
    if (size < at + 2 * stripCount) return 0;
    at += 2 * stripCount;
  }
  Data data{input + at, size - at, (flags & 8) != 0};

  std::vector<uint32_t> codes = {CodeT6,     CodeRaw,      CodeT4OneD,
                                 CodeT4TwoD, CodeCcittRle, CodePackBits};
  if (flags & 32) codes.push_back(hint & 0xFFFF);
  for (uint32_t code : codes) {
    StripIndex* index = strips ? MakeStrips(lengths, stripCount) : nullptr;
    RloImage image{};
    image.type = TypeT6;
    image.msbFirst = flags & 1;
    image.photometric = (flags & 2) ? 1 : 0;
    image.rowsPerStrip = rowsPerStrip;
    const long blocks = RloTestLiveBlocks();
    if (flags & 16) RloTestSetFailAt(failAt);
    const int32_t r =
        Decompress(&data, ReadData, hint, width, height, code, &image, index ? &index : nullptr);
    RloTestSetFailAt(0);
    // Lines replaced by blank lines: some of the image's on success, none
    // after a failure.
    const uint32_t damaged = RloDamagedLineCount();
    if (r == 0) {
      Check(damaged <= height);
      CheckImage(image, height, width);
      rastel::BlockFree(image.runs);
      rastel::BlockFree(image.lineIndex);
    } else {
      Check(r == RloErrorNoMemory || r == RloErrorUnsupported || r == RloErrorDamagedData ||
            r == RloErrorBadArgument);
      Check(damaged == 0);
      Check(image.type == TypeT6 && image.runs == nullptr && image.lineIndex == nullptr);
    }
    Check(RloTestLiveBlocks() == blocks);
    if (index) FreeStrips(index);
  }
  return 0;
}
