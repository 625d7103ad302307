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
// than the longest a row of this width can be coded.  0 when none.
uint32_t FindRleRow(const uint8_t* window, uint32_t validBytes, uint32_t rowStart,
                    uint32_t failByte, uint16_t width, uint32_t rowsLeft);

}  // namespace rastel
