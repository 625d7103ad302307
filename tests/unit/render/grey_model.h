// The grey drawer's counting as plainly as it can be said, for the tests
// to compare the drawer's pixels with.
#pragma once

#include <cstdint>
#include <vector>

#include "support/images.h"

namespace testing_rastel {

// The unturned view of `r` at the given ratios: outH rows of outW screen
// values for a screen of `bitsPerPixel` (8, 16 or 32), from the grey table
// the last drawing built, each count scaled by the source pixels its
// target pixel stands for.
std::vector<std::vector<uint32_t>> GreyModelView(const Pixels& page, uint32_t xNum, uint32_t xDen,
                                                 uint32_t yNum, uint32_t yDen, ClipRect r,
                                                 int bitsPerPixel);

// Bands of three rows, each of one density: row y's runs have a mean length
// of means[(y / 3) % count] pixels (0: a blank row); rows with y % 4 == 1
// start black; a black run that reaches the right edge in a row with
// y % 5 == 2, from row `pastFrom` on, runs nine columns past it (as
// one-dimensional T.4 data can).  Each line is its -1 and its runs, without
// the end values.
Lines BandedRuns(int width, int height, uint32_t seed, const int* means, int count, int pastFrom);

}  // namespace testing_rastel
