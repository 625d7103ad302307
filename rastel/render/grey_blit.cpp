// The finished grey view onto the device: one bitmap, one copy.
#include <cstring>

#include "rastel/platform/bitmap_to_fill.h"
#include "rastel/render/grey.h"

namespace rastel {

// Make the finished pixels a bitmap and copy it to (x, y) of hdc: 0, or
// 102 with the bitmap to fill released when a device object cannot be had
// (or the device cannot take the bitmap).
int32_t BlitGreyView(HDC hdc, BitmapToFill* fill, int32_t x, int32_t y) {
  if (fill->onDevice) {
    EndFillOnDevice(fill);
    return RloSuccess;
  }
  HDC memory = CreateCompatibleDC(hdc);
  if (!memory) {
    AbandonBitmapToFill(fill);
    return RloErrorNoMemory;
  }
  const int width = fill->width, height = fill->height;
  HBITMAP bitmap = FinishBitmapToFill(fill);
  if (!bitmap) {
    DeleteDC(memory);
    return RloErrorNoMemory;
  }
  // A device of another depth than the probed one takes no such bitmap.
  HGDIOBJ previous = SelectObject(memory, bitmap);
  if (!previous) {
    DeleteObject(bitmap);
    DeleteDC(memory);
    return RloErrorNoMemory;
  }
  BitBlt(hdc, static_cast<int16_t>(x), static_cast<int16_t>(y), width, height, memory, 0, 0,
         SRCCOPY);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return RloSuccess;
}

#ifdef _WIN32
// A 24-bit device takes bitmaps of 3-byte pixels: the 32-bit rows packed
// in place (every packed row is shorter than the rows before it), the
// bitmap then made at 24 bits.
void PackTo24(BitmapToFill* fill) {
  const size_t from = static_cast<size_t>(fill->width) * 4;
  const size_t to = (static_cast<size_t>(fill->width) * 24 + 15) / 16 * 2;
  auto* bytes = static_cast<uint8_t*>(fill->pixels);
  for (int r = 0; r < fill->height; ++r) {
    const uint8_t* in = bytes + r * from;
    uint8_t* out = bytes + r * to;
    for (int c = 0; c < fill->width; ++c) std::memmove(out + 3 * c, in + 4 * c, 3);
  }
  fill->bitsPerPixel = 24;
}
#endif

}  // namespace rastel
