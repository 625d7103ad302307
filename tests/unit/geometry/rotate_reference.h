// The turns as they were before the band transposition, the direct
// counter-clockwise turn and the half turn from the line index; the tests
// compare the library's turns with these value for value.
#pragma once

#include <cstdint>

#include "rastel/image/rlo_image.h"

namespace rotate_reference {

// Same arguments, results and blocks as Rotate.
int32_t Rotate(const RloImage* src, RloImage* dst, int32_t angle);

}  // namespace rotate_reference
