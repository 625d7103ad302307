// The monochrome expansion as it was before lines could be painted by
// toggles, run by run with byte masks, kept to compare the library with.
#pragma once

#include <cstdint>

#include "rastel/image/rlo_image.h"

namespace render_test {

// As ExpandRlosToBitmap: rows of ((width + 31) / 32) * 4 bytes, 1 white,
// leftmost pixel in the most significant bit.
void ReferenceExpand(const RloImage* image, uint8_t* bits);

}  // namespace render_test
