// Device bitmaps whose pixels the library writes itself, on every system.
//
// On Windows a bitmap's bits belong to the system and are reached only by
// copies: the pixels are written into a block and the bitmap is made from
// it at the end.  Elsewhere the bitmap is made at once and its own pixel
// rows are written, which saves a pass over them.  Either way the caller
// sees the same steps: start, write every pixel, finish (or abandon).
#pragma once

#include "rastel/platform/platform.h"

namespace rastel {

struct BitmapToFill {
  HBITMAP bitmap;  // made at the start natively, by the finish on Windows
  void* pixels;    // rows top first, `stride` bytes apart
  int width, height;
  UINT bitsPerPixel;
  size_t stride;  // ((width * bitsPerPixel + 15) / 16) * 2, or the device's row
  bool onDevice;  // the pixels are the device's own (StartFillOnDevice)
};

// Room for a width x height bitmap of bitsPerPixel (1, 8, 16 or 32) bits:
// false, with nothing held, when it cannot be had.  The pixels start
// undefined, as Windows leaves a bitmap made without bits: the caller
// writes every one before finishing.
bool StartBitmapToFill(BitmapToFill* fill, int width, int height, UINT bitsPerPixel);

// The bitmap holding the written pixels, the caller's to delete; null when
// it cannot be made.  Either way nothing else is held afterwards.
HBITMAP FinishBitmapToFill(BitmapToFill* fill);

// Release a started bitmap that will not be finished.
void AbandonBitmapToFill(BitmapToFill* fill);

// The pixels of the device itself, where they can be written in place:
// natively, when the context draws on a bitmap (or the display) of
// bitsPerPixel that holds the whole width x height at (x, y), the rows of
// that rectangle are `pixels`, `stride` apart, and what is written there is
// what a copy of a filled bitmap to (x, y) would have put there.  No bitmap
// is made and no copy is made at the end.  The device's surface stays held
// (no other thread's drawing or deleting can reach it) until
// EndFillOnDevice.  False, with nothing held, elsewhere (on Windows a
// device's pixels are the system's).
bool StartFillOnDevice(BitmapToFill* fill, HDC hdc, int x, int y, int width, int height,
                       UINT bitsPerPixel);
void EndFillOnDevice(BitmapToFill* fill);

}  // namespace rastel
