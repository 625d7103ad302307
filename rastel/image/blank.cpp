// IsWhiteImage: counts black pixels straight from the run lines.
#include "rastel/image/rlo_image.h"
#include "rastel/image/rlo_lines.h"

extern "C" RLO_EXPORT int32_t RLO_API IsWhiteImage(const RloImage* image, uint32_t threshold,
                                                   int32_t* isWhite) {
  const uint32_t height = image->height;
  const uint32_t allowance = (height * threshold) / 100;  // wraps in 32 bits by design
  uint32_t black = 0;
  for (uint32_t i = 0; i < height; ++i) {
    const int16_t* line = image->runs + image->lineIndex[i];
    const uint32_t length = rastel::LineShare(*image, static_cast<int32_t>(i));
    if (length <= 4) continue;
    // The pairs after the -1, up to the end mark.  The walk also stops at a
    // pair that does not increase, so a line never contributes beyond its
    // own end values whatever its index entries say.
    const uint32_t pairs = (length - 3) / 2;
    for (uint32_t k = 0; k < pairs; ++k) {
      const int16_t start = line[1 + 2 * k], end = line[2 + 2 * k];
      if (start >= end) break;
      black += static_cast<uint32_t>(end - start);
    }
    // Past the allowance the page is not blank, whatever the lines below
    // hold (the sum of a line's runs stays far below 2^32, so it cannot
    // wrap past the allowance unseen).
    if (black > allowance) {
      *isWhite = 0;
      return RloSuccess;
    }
  }
  *isWhite = black <= allowance ? 1 : 0;
  return RloSuccess;
}
