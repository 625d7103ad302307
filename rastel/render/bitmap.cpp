// Run lines to a monochrome raster, and a device bitmap of it.
#include <cstring>

#include "rastel/image/rlo_image.h"
#include "rastel/image/rlo_memory.h"
#include "rastel/platform/platform.h"

namespace {

// Byte masks, pixel x of a byte being bit 7 - x.
// kKeepLeft[k] keeps the pixels left of pixel k; kStoreRight[k] clears
// pixels 0..k and sets the rest.
constexpr uint8_t kKeepLeft[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
constexpr uint8_t kStoreRight[8] = {0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00};

inline uint32_t Stride(uint32_t width) { return ((width + 31) / 32) * 4; }

// Paint one run line into a row that is all white.  Runs are clipped to the
// image width, so a line whose right edge exceeds it (as one-dimensional
// T.4 data can produce) never writes outside its row.
inline void PaintLine(const int16_t* line, uint32_t length, uint32_t width, uint8_t* row) {
  for (uint32_t k = 1; k + 1 < length; k += 2) {
    int32_t s = line[k], e = line[k + 1];
    if (s >= e) break;  // the end mark
    if (s < 0) s = 0;
    if (static_cast<uint32_t>(e) > width) e = static_cast<int32_t>(width);
    if (s >= e) break;
    const int32_t first = s >> 3, last = (e - 1) >> 3;
    if (first == last) {
      row[first] &= static_cast<uint8_t>(~((0xFFu >> (s & 7)) & (0xFFu << (7 - ((e - 1) & 7)))));
      continue;
    }
    row[first] &= kKeepLeft[s & 7];
    if (last - first > 1) std::memset(row + first + 1, 0x00, static_cast<size_t>(last - first - 1));
    // The runs of a line come in increasing order, so no earlier run has
    // touched this byte: a store is enough.
    row[last] = kStoreRight[(e - 1) & 7];
  }
}

void Expand(const RloImage* image, uint8_t* bits) {
  const uint32_t width = image->width, height = image->height, stride = Stride(width);
  std::memset(bits, 0xFF, static_cast<size_t>(stride) * height);
  for (uint32_t i = 0; i < height; ++i) {
    const uint32_t start = image->lineIndex[i];
    PaintLine(image->runs + start, image->lineIndex[i + 1] - start, width, bits + static_cast<size_t>(i) * stride);
  }
}

}  // namespace

extern "C" RLO_EXPORT int32_t RLO_API ExpandRlosToBitmap(const RloImage* image, uint8_t* bits) {
  Expand(image, bits);
  return 0;
}

extern "C" RLO_EXPORT int32_t RLO_API CreateBitmapForImage(const RloImage* image, HBITMAP* bitmap,
                                                           uint8_t** bits) {
  const uint32_t stride = Stride(image->width);
  auto* block = static_cast<uint8_t*>(rastel::BlockAlloc(static_cast<size_t>(stride) * image->height));
  *bits = block;
  if (!block) return RloErrorNoMemory;
  Expand(image, block);
  HBITMAP made = CreateBitmap(static_cast<int>(stride * 8), image->height, 1, 1, block);
  *bitmap = made;
  if (!made) {
    rastel::BlockFree(block);
    *bits = nullptr;
    return RloErrorNoMemory;
  }
  return RloSuccess;
}
