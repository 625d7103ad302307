// Cutting a rectangle out of a run-line image, line by line on the run
// values: transitions outside the rectangle are dropped, the rest shifted.
#include <emmintrin.h>

#include <cstring>

#include "rastel/geometry/geometry.h"
#include "rastel/image/rlo_image.h"
#include "rastel/image/rlo_lines.h"
#include "rastel/platform/rlo_memory.h"

namespace rastel {

namespace {

// The first p from `p` on (below `length`) whose value is not below
// `left`, or `length`: eight values at a time.
[[gnu::target("sse2")]] inline int SkipBelow(const int16_t* line, int p, int length, int left) {
  const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(left));
  while (left <= 32767 && p + 8 <= length) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + p));
    const auto below = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi16(v, limit)));
    if (below != 0xFFFF) return p + __builtin_ctz(~below) / 2;
    p += 8;
  }
  while (p < length && line[p] < left) ++p;
  return p;
}

// Copies the values from `p` on, shifted by -left, while they are at most
// `right` and below `length`; eight at a time where all eight are copied,
// so nothing is written beyond the values copied.  Returns the new p and
// advances *w.
[[gnu::target("sse2")]] inline int CopyUpTo(const int16_t* line, int p, int length, int left,
                                            int right, int16_t* out, int* w) {
  // Every value is at most a right edge beyond the 16-bit range.
  const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(right < 32767 ? right : 32767));
  const __m128i shift = _mm_set1_epi16(static_cast<int16_t>(left));
  int k = *w;
  while (p + 8 <= length) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + p));
    if (_mm_movemask_epi8(_mm_cmpgt_epi16(v, limit)) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_sub_epi16(v, shift));
    p += 8;
    k += 8;
  }
  for (; p < length && line[p] <= right; ++p) out[k++] = static_cast<int16_t>(line[p] - left);
  *w = k;
  return p;
}

}  // namespace

[[gnu::target("sse2")]] [[gnu::force_align_arg_pointer]] int ClipLine(const int16_t* line,
                                                                      int length, int left,
                                                                      int right, int16_t* out) {
  const int16_t newWidth = static_cast<int16_t>(right - left + 1);
  int w = 0;
  out[w++] = -1;
  // The walk stops at the line's own end values: a line shorter than the
  // image must not lead into the next one.
  int p = SkipBelow(line, 1, length, left);
  if (p < length && line[length - 1] > left) {
    if ((p & 1) == 0) {
      // A black run that began left of the rectangle: it goes on into it
      // unless it ends exactly at the left edge.
      if (line[p] == left)
        ++p;
      else
        out[w++] = 0;
    }
    // A line ending inside the rectangle keeps its own (shifted) end values
    // before the new ones; readers stop at the first.
    p = CopyUpTo(line, p, length, left, right, out, &w);
  }
  // A line that ends at or before the left edge has nothing in the
  // rectangle: it becomes a blank line of the new width.
  return rastel::FinishRloLine(out, w, newWidth);
}

int ClipLineInto(const RloImage& source, int32_t row, bool ends, int left, int right,
                 int16_t** store, size_t* capacity, size_t total) {
  const int16_t* line;
  const int length = RowLength(source, row, ends, &line);
  if (!StoreHolds(store, capacity, total + static_cast<size_t>(length) + 3)) return -1;
  return ClipLine(line, length, left, right, *store + total);
}

bool StoreHolds(int16_t** store, size_t* capacity, size_t need) {
  if (need <= *capacity) return true;
  const size_t grown = need > *capacity * 2 ? need : *capacity * 2;
  auto* moved = static_cast<int16_t*>(BlockResize(*store, grown * sizeof(int16_t)));
  if (!moved) return false;
  *store = moved;
  *capacity = grown;
  return true;
}

}  // namespace rastel

extern "C" RLO_EXPORT int32_t RLO_API ClipRlo(const RloImage* src, RloImage* dst, int32_t left,
                                              int32_t top, int32_t right, int32_t bottom) {
  const RloImage source = *src;
  if (!rastel::CutToImage(source, left, top, right, bottom)) return RloErrorBadArgument;

  *dst = source;
  // Rows are counted in 32 bits: every row of a 16-bit height can be cut.
  const uint32_t rows = static_cast<uint32_t>(bottom - top + 1);
  auto* index = static_cast<uint32_t*>(rastel::BlockAlloc((rows + 1) * sizeof(uint32_t)));
  if (!index) return RloErrorNoMemory;
  size_t capacity = rastel::IndexSpan(source, top, bottom) + 3 * static_cast<size_t>(rows);
  auto* store = static_cast<int16_t*>(rastel::BlockAlloc(capacity * sizeof(int16_t)));
  if (!store) {
    rastel::BlockFree(index);
    return RloErrorNoMemory;
  }

  uint32_t total = 0;
  const bool ends = rastel::StoreEndsInThreeEqual(source);
  for (uint32_t n = 0; n < rows; ++n) {
    index[n] = total;
    const int values = rastel::ClipLineInto(source, static_cast<int32_t>(top + n), ends, left,
                                            right, &store, &capacity, total);
    if (values < 0) {
      rastel::FreeRunBlocks(store, index);
      return RloErrorNoMemory;
    }
    total += static_cast<uint32_t>(values);
  }
  index[rows] = total;
  // A shrink that fails leaves the larger block, which is just as good.
  if (auto* shrunk = static_cast<int16_t*>(rastel::BlockResize(store, total * sizeof(int16_t))))
    store = shrunk;

  dst->runs = store;
  dst->lineIndex = index;
  dst->height = static_cast<uint16_t>(rows);
  dst->width = static_cast<uint16_t>(right - left + 1);
  dst->runsLength = total;
  return RloSuccess;
}
