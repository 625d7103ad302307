// The grey drawer's counting as plainly as it can be said, for the tests
// to compare the drawer's pixels with.
#pragma once

#include <cstdint>
#include <vector>

#include "support/images.h"

namespace testing_rastel {

// The unturned view of `r` at the given ratios: outH rows of outW screen
// values for a screen of `bitsPerPixel` (8 or 16), from the grey table the
// last drawing built.
std::vector<std::vector<uint32_t>> GreyModelView(const Pixels& page, uint32_t xNum, uint32_t xDen,
                                                 uint32_t yNum, uint32_t yDen, ClipRect r,
                                                 int bitsPerPixel);

}  // namespace testing_rastel
