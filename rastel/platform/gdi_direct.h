// Bitmaps whose pixels the library writes in place, for systems other than
// Windows (there a bitmap's bits are the system's, reached only by copies).
#pragma once

#ifndef _WIN32

#include "rastel/platform/win32.h"

namespace rastel {

// A bitmap as CreateBitmap(width, height, 1, bitsPerPixel, NULL) makes it,
// and in *pixels the address of its pixel rows (top row first, rows of
// ((width * bitsPerPixel + 15) / 16) * 2 bytes), valid until the bitmap is
// deleted.  The pixels start undefined, as Windows leaves a bitmap made
// without bits: the caller writes every one before the bitmap is drawn.
// Null (and *pixels null) when the bitmap cannot be made.
HBITMAP CreateBitmapToFill(int width, int height, UINT bitsPerPixel, void** pixels);

}  // namespace rastel

#endif  // !_WIN32
