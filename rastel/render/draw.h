// The blit behind the drawing exports.
#pragma once

#include <cstdint>

#include "rastel/platform/platform.h"

namespace rastel {

// Copy width x height pixels of a monochrome bitmap to (x, y) of hdc through
// a memory context: 0, or 102 when the context cannot be made or cannot take
// the bitmap.  The bitmap stays the caller's to delete.
int32_t BlitMonoBitmap(HDC hdc, HBITMAP bitmap, int32_t width, int32_t height, int32_t x,
                       int32_t y);

}  // namespace rastel
