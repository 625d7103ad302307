// The view of a page in one call: clip, then scale, then turn, with the
// intermediate images released on every path; and the view drawn at once,
// which at 1:1 without a turn can keep the lines it is given.
#include <emmintrin.h>

#include "rastel/geometry/geometry.h"
#include "rastel/image/rlo_image.h"
#include "rastel/image/rlo_lines.h"
#include "rastel/image/rlo_memory.h"

extern "C" RLO_EXPORT int32_t RLO_API ScaleRotateAndClipImage(const RloImage* src, RloImage* dst,
                                                              uint32_t xNum, uint32_t xDen,
                                                              uint32_t yNum, uint32_t yDen,
                                                              int32_t angle, const ClipRect* rect) {
  const ClipRect r = *rect;
  if (r.right <= r.left || r.bottom <= r.top) return RloErrorBadArgument;

  // A rectangle of the image's size, wherever it lies, means the whole image.
  const bool whole = static_cast<int64_t>(r.right) - r.left + 1 == src->width &&
                     static_cast<int64_t>(r.bottom) - r.top + 1 == src->height;
  if (whole) {
    *dst = *src;
  } else {
    const int32_t clipped = ClipRlo(src, dst, r.left, r.top, r.right, r.bottom);
    if (clipped != RloSuccess) return clipped;
  }

  RloImage scaled;
  const int32_t result = Scale(dst, &scaled, xNum, xDen, yNum, yDen);
  if (!whole) {
    rastel::BlockFree(dst->runs);
    rastel::BlockFree(dst->lineIndex);
  }
  if (result != RloSuccess) return result;

  const auto turn = static_cast<int16_t>(angle & 0xFFFF);
  if (turn == 0) {
    *dst = scaled;
    return RloSuccess;
  }
  const int32_t turned = Rotate(&scaled, dst, turn);
  rastel::BlockFree(scaled.runs);
  rastel::BlockFree(scaled.lineIndex);
  return turned == RloSuccess ? RloSuccess : RloErrorNoMemory;
}

namespace rastel {

namespace {

// The first index from i on (below length - 1) whose value is not below the
// next one, or length - 1: eight pairs at a time.
[[gnu::target("sse2")]] inline uint32_t EndOfRise(const int16_t* line, uint32_t i,
                                                  uint32_t length) {
  while (i + 9 <= length) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i + 1));
    const auto rising = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi16(a, b)));
    if (rising != 0xFFFF) return i + static_cast<uint32_t>(__builtin_ctz(~rising)) / 2;
    i += 8;
  }
  while (i + 1 < length && line[i] < line[i + 1]) ++i;
  return i;
}

}  // namespace

[[gnu::target("sse2")]] [[gnu::force_align_arg_pointer]] bool LinesKeptAtOneToOne(
    const RloImage& image) {
  const uint32_t* index = image.lineIndex;
  for (uint32_t row = 0; row < image.height; ++row) {
    const uint32_t start = index[row], length = index[row + 1] - start;
    if (index[row + 1] < start || length < 4) return false;
    const int16_t* line = image.runs + start;
    if (line[0] != -1 || line[1] < 0) return false;
    const uint32_t i = EndOfRise(line, 1, length);
    if (i + 2 >= length || line[i + 1] != line[i] || line[i + 2] != line[i]) return false;
  }
  return true;
}

namespace {

bool OneToOne(uint32_t num, uint32_t den) {
  return (num & 0xFFFF) != 0 && (num & 0xFFFF) == (den & 0xFFFF);
}

// The scaler's view at 1:1: the lines as they are, as wide as the first
// line's right edge.
void KeepLines(const RloImage& lines, RloImage* view) {
  *view = lines;
  view->width = static_cast<uint16_t>(RloLineEdge(lines.runs + lines.lineIndex[0]));
}

}  // namespace

int32_t ViewForDrawing(const RloImage* src, RloImage* view, bool* owned, uint32_t xNum,
                       uint32_t xDen, uint32_t yNum, uint32_t yDen, int32_t angle,
                       const ClipRect* rect) {
  *owned = true;
  const ClipRect r = *rect;
  if (r.right > r.left && r.bottom > r.top && src->height > 0 && OneToOne(xNum, xDen) &&
      OneToOne(yNum, yDen) && static_cast<int16_t>(angle & 0xFFFF) == 0) {
    const bool whole = static_cast<int64_t>(r.right) - r.left + 1 == src->width &&
                       static_cast<int64_t>(r.bottom) - r.top + 1 == src->height;
    if (whole) {
      if (LinesKeptAtOneToOne(*src)) {
        KeepLines(*src, view);
        *owned = false;
        return RloSuccess;
      }
    } else {
      RloImage clipped;
      const int32_t result = ClipRlo(src, &clipped, r.left, r.top, r.right, r.bottom);
      if (result != RloSuccess) return result;
      if (LinesKeptAtOneToOne(clipped)) {
        KeepLines(clipped, view);
        return RloSuccess;
      }
      BlockFree(clipped.runs);
      BlockFree(clipped.lineIndex);
    }
  }
  return ScaleRotateAndClipImage(src, view, xNum, xDen, yNum, yDen, angle, rect);
}

}  // namespace rastel
