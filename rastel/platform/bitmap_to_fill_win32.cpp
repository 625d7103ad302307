// Bitmaps to fill on Windows: the pixels go into a movable block, and
// CreateBitmap copies them into the system's bitmap at the end.
#include "rastel/platform/bitmap_to_fill.h"
#include "rastel/platform/rlo_memory.h"

namespace rastel {

bool StartBitmapToFill(BitmapToFill* fill, int width, int height, UINT bitsPerPixel) {
  const size_t stride = (static_cast<size_t>(width) * bitsPerPixel + 15) / 16 * 2;
  *fill = BitmapToFill{nullptr,      BlockAlloc(stride * static_cast<size_t>(height)),
                       width,        height,
                       bitsPerPixel, stride,
                       false};
  return fill->pixels != nullptr;
}

HBITMAP FinishBitmapToFill(BitmapToFill* fill) {
  HBITMAP made = CreateBitmap(fill->width, fill->height, 1, fill->bitsPerPixel, fill->pixels);
  BlockFree(fill->pixels);
  fill->pixels = nullptr;
  fill->bitmap = nullptr;
  return made;
}

void AbandonBitmapToFill(BitmapToFill* fill) {
  BlockFree(fill->pixels);
  fill->pixels = nullptr;
}

// A device's bitmap belongs to the system: its pixels are reached by copies.
bool StartFillOnDevice(BitmapToFill* fill, HDC, int, int, int width, int height,
                       UINT bitsPerPixel) {
  *fill = BitmapToFill{nullptr, nullptr, width, height, bitsPerPixel, 0, false};
  return false;
}

void EndFillOnDevice(BitmapToFill*) {}

}  // namespace rastel
