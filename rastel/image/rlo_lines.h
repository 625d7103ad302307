// Run-line helpers shared by the decoders, the geometry and the renderers.
//
// A run line: -1, strictly increasing column numbers read in pairs (first
// black column, first white column after it), then the right edge R three
// times.  A blank line of width 8 is [-1, 8, 8, 8]; black in columns 2..4 is
// [-1, 2, 5, 8, 8, 8]; black up to the edge is [-1, 6, 8, 8, 8].
#pragma once

#include <cstdint>

namespace rastel {

// Columns are signed 16-bit values: no line is wider than kMaxColumn pixels
// (and no image higher than kMaxColumn lines where lines become columns);
// kColumnLimit is the first width that cannot be stored.
inline constexpr int kMaxColumn = 32767;
inline constexpr int kColumnLimit = kMaxColumn + 1;

// Ends a run line whose columns fill line[1 .. k-1]: the edge three times
// from line[k] on (the last black run's end, when it reaches the edge, is
// the first of them).  Returns the line's values, k + 3.
inline int FinishRloLine(int16_t* line, int k, int16_t edge) {
  line[k] = edge;
  line[k + 1] = edge;
  line[k + 2] = edge;
  return k + 3;
}

// A line without black pixels: [-1, edge, edge, edge].  Returns 4.
inline int WriteBlankRloLine(int16_t* line, int16_t edge) {
  line[0] = -1;
  return FinishRloLine(line, 1, edge);
}

// Values of a line (the -1, the columns, three end values; at least 4),
// found by walking pairs while they increase, without the line index.
// Stops at the first pair that is not increasing, so it never reads past
// the line's end values.
int RloLineLength(const int16_t* line);

// The right edge R: the first value of the first pair (from the -1 on)
// whose first value is not smaller than its second.
int RloLineEdge(const int16_t* line);

// Swap black and white: copies `src` (of `length` values) to `dst` with a 0
// inserted after the -1 when its second value is not 0, or that 0 removed
// when it is.  `dst` must not overlap `src` and must hold length + 1 values.
// Returns the new length (length + 1 or length - 1; a line of width 0 is
// copied unchanged).
int InvertRloLine(const int16_t* src, int length, int16_t* dst);

// Number of black pixels of a line (the sum of its runs' lengths).
uint32_t RloLineBlackCount(const int16_t* line, int length);

}  // namespace rastel
