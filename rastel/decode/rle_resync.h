// Finding the next modified Huffman row behind a damaged one (internal).
#pragma once

#include <cstdint>

namespace rastel {

// Where decoding goes on behind a damaged modified Huffman row: the byte
// `at` of the next row (0 when none is found), after `skip` rows that the
// damage took whole.
struct RleResume {
  uint32_t at = 0;
  uint32_t skip = 0;
};

// Modified Huffman rows carry no marker, but each starts on a byte boundary.
// Behind the row that starts at byte `rowStart` and whose codes went wrong
// at byte `failByte`, with `rowsLeft` rows after it: the first byte from
// which rows of exactly `width` pixels follow one another (a few, each
// ending on zero padding bits when any candidate does so).  When the data
// ends at validBytes (`dataEnds`) within kRleCountRows rows, the rows from
// there to the end must be no more than rowsLeft; fewer are the rows the
// damage took.  Candidates lie
// behind rowStart and no farther than the longest a row of this width can
// be coded.  Each candidate tried and each row counted takes one from
// *budget, and nothing is tried once it is 0, so that a page of garbage
// costs no more than a few clean ones.
RleResume FindRleRow(const uint8_t* window, uint32_t validBytes, uint32_t rowStart,
                     uint32_t failByte, uint16_t width, uint32_t rowsLeft, bool dataEnds,
                     uint32_t* budget);

// The most rows a search counts towards the end of the data: farther from
// the end a candidate is taken without the count.
inline constexpr uint32_t kRleCountRows = 256;

// What a page's searches may try: sixteen searches over the longest row of
// its width, each with a count of rows.
inline uint32_t RleSearchBudget(uint16_t width) {
  return 16u * (width * 9u / 16u + 96u + kRleCountRows);
}

}  // namespace rastel
