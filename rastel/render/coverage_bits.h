// The black under every view column of a 1/n view row (n 2 or 4)
// counted from bit rows of its n page rows, for rows dense with runs: a
// word of bits costs a few vector steps, where the runs of a dense row
// cost a scattered add a value and the steps a pass of running totals
// over the page columns.  The counts are those the run walk gives.  (At
// 1/8 the steps cost no more than the bit rows.)
#pragma once

#include <cstddef>
#include <cstdint>

namespace rastel {

// The AVX2 bit rows take cut-outs whose right edge lies below this.
constexpr int32_t kCoverageAvx2Right = 32767 - 64;

// The slack the counts need past the view's columns, in bytes.
constexpr size_t kCoverageCountSlack = 128;

// Whether a 1/n view is counted by these kernels.
inline bool CoverageBitsTake(uint32_t n) { return n == 2 || n == 4; }

// The words a bit row needs for a view of `columns` columns of n page
// columns each over `pageColumns` page columns: every word the kernels
// read.
inline size_t CoverageBitWords(uint32_t n, uint64_t columns, uint64_t pageColumns) {
  const uint64_t bits = columns * n > pageColumns ? columns * n : pageColumns;
  return static_cast<size_t>((bits + 1 + 63) / 64 + 2);
}

// The bit rows of page columns left..right of `rowCount` (1 or 2) page
// rows (column left + c at bit c, least significant first; `words` words
// each, those past `right` clear) from the values of their runs:
// vals[r][0..count[r]), starts and ends in turn, rising strictly (a tight
// line's).  Each word is the parity of the values before it, turned by
// every value inside it from that value's bit on: no step per run.  With
// AVX2 sixteen values at a time where the processor has it (then right
// stays below kCoverageAvx2Right), the two rows word by word together, the
// same words.
void CoverageBitRows(const int16_t* const* vals, const uint32_t* count, uint32_t rowCount,
                     int32_t left, int32_t right, uint64_t* const* rows, size_t words);

// counts[j] = the set bits j n .. j n + n - 1 of the `rowCount` (1 to n)
// bit rows (page column c of the cut-out at bit c, least significant first),
// for j below `columns`; counts beyond `columns`, up to
// kCoverageCountSlack, may be written.
void CountCoverageBits(uint32_t n, const uint64_t* const* rows, uint32_t rowCount, uint64_t columns,
                       uint8_t* counts);

// out[j colStep] = table[counts[j]] for j below `columns`.  `area` is the
// area the table stands for (every count at most `area`): where it is a
// power of two up to 64, the greys come by arithmetic, sixteen at a time
// where colStep is 1, the same values.
void CoverageGreys(const uint8_t* counts, uint64_t columns, const uint8_t* table, uint32_t area,
                   uint8_t* out, int64_t colStep);

}  // namespace rastel
