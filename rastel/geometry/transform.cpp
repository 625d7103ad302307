// The view of a page in one call: clip, then scale, then turn, with the
// intermediate images released on every path.
#include "rastel/image/rlo_image.h"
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
