/*
 * Expands run-length lines into a one-bit-per-pixel bitmap: ReferenceExpand makes it all white,
 * then PaintLine clears the black runs of the line found between two neighbouring lineIndex
 * entries.
 */
#include "reference_expand.h"

#include <cstring>

namespace render_test {

namespace {

constexpr uint8_t kKeepLeft[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
constexpr uint8_t kStoreRight[8] = {0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00};

void PaintLine(const int16_t* line, uint32_t length, uint32_t width, uint8_t* row) {
  for (uint32_t k = 1; k + 1 < length; k += 2) {
    int32_t s = line[k], e = line[k + 1];
    if (s >= e) break;
    if (s < 0) s = 0;
    if (static_cast<uint32_t>(e) > width) e = static_cast<int32_t>(width);
    if (s >= e) break;
    const int32_t first = s >> 3, last = (e - 1) >> 3;
    if (first == last) {
      // Run 2 to 5 gives 0x3F & 0xF8 = 0x38, clearing pixels 2, 3 and 4.
      row[first] &= static_cast<uint8_t>(~((0xFFu >> (s & 7)) & (0xFFu << (7 - ((e - 1) & 7)))));
      continue;
    }
    row[first] &= kKeepLeft[s & 7];
    if (last - first > 1) std::memset(row + first + 1, 0x00, static_cast<size_t>(last - first - 1));
    // A store, not a mask: it whitens the rest of the byte, so runs must ascend. End 10 stores
    // 0x3F, leaving pixels 8 and 9 black.
    row[last] = kStoreRight[(e - 1) & 7];
  }
}

}  // namespace

void ReferenceExpand(const RloImage* image, uint8_t* bits) {
  const uint32_t width = image->width, height = image->height, stride = ((width + 31) / 32) * 4;
  std::memset(bits, 0xFF, static_cast<size_t>(stride) * height);
  for (uint32_t i = 0; i < height; ++i) {
    const uint32_t start = image->lineIndex[i];
    PaintLine(image->runs + start, image->lineIndex[i + 1] - start, width,
              bits + static_cast<size_t>(i) * stride);
  }
}

}  // namespace render_test
