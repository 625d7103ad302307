// Finding the next modified Huffman row behind a damaged one (internal).
#pragma once

#include <cstdint>

namespace rastel {

// Modified Huffman rows carry no marker, but each starts on a byte boundary.
// Behind the row that starts at byte `rowStart` and whose codes went wrong
// at byte `failByte`, the byte at which the next row most likely starts:
// the first one from which `rowsLeft` rows (at most a few) of exactly
// `width` pixels follow one another, each ending on zero padding bits when
// any candidate does so.  Candidates lie behind rowStart and no farther
// than the longest a row of this width can be coded.  Each candidate tried
// takes one from *budget, and none is tried once it is 0, so that a page
// of garbage costs no more than a few clean ones.  0 when none.
uint32_t FindRleRow(const uint8_t* window, uint32_t validBytes, uint32_t rowStart,
                    uint32_t failByte, uint16_t width, uint32_t rowsLeft, uint32_t* budget);

// The candidates a page's searches may try: sixteen searches over the
// longest row of its width.
inline uint32_t RleSearchBudget(uint16_t width) { return 16u * (width * 9u / 16u + 96u); }

}  // namespace rastel
