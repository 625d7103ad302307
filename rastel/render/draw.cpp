// Views of a page on a device context, or handed to the host as a bitmap:
// the combined transform makes the view's run lines, a monochrome bitmap of
// them is copied with one blit.
#include "rastel/render/draw.h"

#include "rastel/geometry/geometry.h"
#include "rastel/image/rlo_image.h"
#include "rastel/platform/platform.h"
#include "rastel/platform/rlo_memory.h"

namespace rastel {

// The copy's own result is not looked at: a destination that clips
// everything away is not a failure.
int32_t BlitMonoBitmap(HDC hdc, HBITMAP bitmap, int32_t width, int32_t height, int32_t x,
                       int32_t y) {
  HDC memory = CreateCompatibleDC(hdc);
  if (!memory) return RloErrorNoMemory;
  HGDIOBJ previous = SelectObject(memory, bitmap);
  if (!previous) {
    DeleteDC(memory);
    return RloErrorNoMemory;
  }
  BitBlt(hdc, x, y, width, height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, previous);
  DeleteDC(memory);
  return RloSuccess;
}

namespace {

void ReleaseView(RloImage& view, bool owned) {
  if (!owned) return;
  FreeRunBlocks(view.runs, view.lineIndex);
}

// Transform, expand and blit at (x, y); every temporary is released.
int32_t DrawView(HDC hdc, const RloImage* image, uint32_t xNum, uint32_t xDen, uint32_t yNum,
                 uint32_t yDen, int32_t angle, const ClipRect* rect, int32_t x, int32_t y) {
  RloImage view;
  bool owned = true;
  int32_t result = ViewForDrawing(image, &view, &owned, xNum, xDen, yNum, yDen, angle, rect);
  if (result != RloSuccess) return result;
  HBITMAP bitmap = nullptr;
  uint8_t* bits = nullptr;
  result = CreateBitmapForImage(&view, &bitmap, &bits);
  ReleaseView(view, owned);
  if (result != RloSuccess) return result;
  result = BlitMonoBitmap(hdc, bitmap, view.width, view.height, x, y);
  DeleteObject(bitmap);
  BlockFree(bits);
  return result;
}

}  // namespace

}  // namespace rastel

extern "C" RLO_EXPORT int32_t RLO_API DrawImage(HDC hdc, const RloImage* image, uint32_t xNum,
                                                uint32_t xDen, uint32_t yNum, uint32_t yDen,
                                                int32_t angle) {
  const ClipRect whole{0, 0, static_cast<int32_t>(image->width) - 1,
                       static_cast<int32_t>(image->height) - 1};
  return rastel::DrawView(hdc, image, xNum, xDen, yNum, yDen, angle, &whole, 0, 0);
}

extern "C" RLO_EXPORT int32_t RLO_API DrawClipImageAtPoint(HDC hdc, const RloImage* image,
                                                           uint32_t xNum, uint32_t xDen,
                                                           uint32_t yNum, uint32_t yDen,
                                                           int32_t angle, const ClipRect* rect,
                                                           int32_t x, int32_t y, uint32_t grey) {
  // Grey only for views reduced both across and down.
  if (grey && static_cast<int16_t>(xDen) > static_cast<int16_t>(xNum) &&
      static_cast<int16_t>(yDen) > static_cast<int16_t>(yNum))
    return DrawGreyClipImageAtPoint(hdc, image, xNum, xDen, yNum, yDen, angle, rect, x, y);
  return rastel::DrawView(hdc, image, xNum, xDen, yNum, yDen, angle, rect, static_cast<int16_t>(x),
                          static_cast<int16_t>(y));
}

extern "C" RLO_EXPORT int32_t RLO_API GetBitmapOfRect(const RloImage* image, uint32_t xNum,
                                                      uint32_t xDen, uint32_t yNum, uint32_t yDen,
                                                      int32_t angle, const ClipRect* rect,
                                                      HBITMAP* bitmap, uint8_t** bits) {
  RloImage view;
  bool owned = true;
  const int32_t result =
      rastel::ViewForDrawing(image, &view, &owned, xNum, xDen, yNum, yDen, angle, rect);
  if (result != RloSuccess) return result;
  const int32_t made = CreateBitmapForImage(&view, bitmap, bits);
  rastel::ReleaseView(view, owned);
  return made;
}
