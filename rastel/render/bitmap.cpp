// Run lines to a monochrome raster, and a device bitmap of it.
#include <cstring>

#include "rastel/image/rlo_image.h"
#include "rastel/image/rlo_lines.h"
#include "rastel/platform/platform.h"
#include "rastel/platform/rlo_memory.h"
#include "rastel/render/run_bits.h"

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

// Rows of up to this many bytes (every width a run value can reach) may be
// painted by toggles; their words fit kToggleWords, with a word for the
// toggle at the very end of the widest row.
constexpr uint32_t kMaxToggleStride = 32768 / 8;
constexpr uint32_t kToggleWords = kMaxToggleStride / 8 + 1;

// A line is painted by toggles when it has at least this many runs per
// 64-pixel word of its row: below that, filling run by run costs less
// than a pass over every word (instruction and branch-miss counts on the
// text, dithered and photo pages).
constexpr uint32_t kRunsPerWordForToggles = 2;

// Paint one run line into its whole row (`stride` bytes, every one
// written) by toggles: the same pixels as a white row and PaintLine.  False,
// with the row untouched, when a run starts before the end of the one
// before it (after clipping), where PaintLine's plain stores of run ends
// give another result than the union of the runs.
bool PaintLineByToggles(const int16_t* line, uint32_t length, uint32_t width, uint32_t stride,
                        uint8_t* row, uint64_t* words) {
  const uint32_t wholeWords = stride / 8, allWords = (stride + 7) / 8;
  std::memset(words, 0, (allWords + 1) * sizeof(uint64_t));
  rastel::RowToggles<true> toggles(words);
  int32_t before = 0;
  // Eight runs at a time with AVX2 where they allow it; after a refused
  // group, eight runs one by one.
  const bool groups = rastel::RunGroupsAvx2();
  uint32_t retry = 1;
  for (uint32_t k = 1; k + 1 < length; k += 2) {
    if (groups && k >= retry) {
      const auto after = static_cast<uint32_t>(rastel::ToggleOrderedGroupsAvx2(
          line, static_cast<int32_t>(k), length, static_cast<int32_t>(width), &before, toggles));
      if (after != k) {
        k = after - 2;
        continue;
      }
      retry = k + 16;
    }
    int32_t s = line[k], e = line[k + 1];
    if (s >= e) break;  // the end mark
    if (s < 0) s = 0;
    if (static_cast<uint32_t>(e) > width) e = static_cast<int32_t>(width);
    if (s >= e) break;
    if (s < before) return false;
    toggles.Toggle(s);
    toggles.Toggle(e);
    before = e;
  }
  toggles.Finish();
  // Bits inside runs are black, 0 in the raster; the leftmost pixel is the
  // most significant bit of the first byte.
  uint64_t carry = 0;
  for (uint32_t i = 0; i < wholeWords; ++i) {
    const uint64_t v = ~__builtin_bswap64(rastel::ParityFromMsb(words[i], &carry));
    std::memcpy(row + 8 * i, &v, sizeof v);
  }
  if (allWords != wholeWords) {  // a last half word
    const uint32_t v = ~__builtin_bswap32(
        static_cast<uint32_t>(rastel::ParityFromMsb(words[wholeWords], &carry) >> 32));
    std::memcpy(row + 8 * wholeWords, &v, sizeof v);
  }
  return true;
}

void Expand(const RloImage* image, uint8_t* bits) {
  const uint32_t width = image->width, height = image->height, stride = Stride(width);
  const uint32_t rowWords = (stride + 7) / 8;
  uint64_t words[kToggleWords + 1];
  // Rows painted run by run wait, from `waiting` on, to be made white in
  // one fill and painted together.
  uint32_t waiting = 0;
  auto paintWaiting = [&](uint32_t until) {
    std::memset(bits + static_cast<size_t>(waiting) * stride, 0xFF,
                static_cast<size_t>(until - waiting) * stride);
    for (uint32_t i = waiting; i < until; ++i) {
      const uint32_t start = image->lineIndex[i];
      PaintLine(image->runs + start, rastel::LineShare(*image, static_cast<int32_t>(i)), width,
                bits + static_cast<size_t>(i) * stride);
    }
  };
  for (uint32_t i = 0; i < height; ++i) {
    const uint32_t start = image->lineIndex[i];
    // Its share of the index, never past the values in use.
    const uint32_t length = rastel::LineShare(*image, static_cast<int32_t>(i));
    // A line holds its runs' two values each, the -1 and the end mark.
    const uint32_t runs = length / 2;
    if (stride <= kMaxToggleStride && runs >= kRunsPerWordForToggles * rowWords &&
        PaintLineByToggles(image->runs + start, length, width, stride,
                           bits + static_cast<size_t>(i) * stride, words)) {
      paintWaiting(i);
      waiting = i + 1;
    }
  }
  paintWaiting(height);
}

}  // namespace

extern "C" RLO_EXPORT int32_t RLO_API ExpandRlosToBitmap(const RloImage* image, uint8_t* bits) {
  Expand(image, bits);
  return 0;
}

extern "C" RLO_EXPORT int32_t RLO_API CreateBitmapForImage(const RloImage* image, HBITMAP* bitmap,
                                                           uint8_t** bits) {
  const uint32_t stride = Stride(image->width);
  auto* block =
      static_cast<uint8_t*>(rastel::BlockAlloc(static_cast<size_t>(stride) * image->height));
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
