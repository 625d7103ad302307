// Run-line helpers shared by the decoders, the geometry and the renderers.
//
// A run line: -1, strictly increasing column numbers read in pairs (first
// black column, first white column after it), then the right edge R three
// times.  A blank line of width 8 is [-1, 8, 8, 8]; black in columns 2..4 is
// [-1, 2, 5, 8, 8, 8]; black up to the edge is [-1, 6, 8, 8, 8].
#pragma once

#include <cstdint>

#include "rastel/image/rlo_image.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define RASTEL_LINES_SSE2 1
#define RASTEL_LINES_TARGET __attribute__((target("sse2")))
// A function with vector locals called from a host's thread, whose stack
// may be aligned to 4 bytes only (32-bit Windows).
#define RASTEL_LINES_ENTRY __attribute__((target("sse2"), force_align_arg_pointer))
#else
#define RASTEL_LINES_SSE2 0
#define RASTEL_LINES_TARGET
#define RASTEL_LINES_ENTRY
#endif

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

// The same two walks for a line of a host's image, read no further than
// `reach` values (at least 1) from its start: the values that lie before the
// end of the store's values in use.  A line whose pairs still rise there is
// taken to end at its last value: its length is `reach` and its edge that
// value.  Every line that ends within its reach gives what the walks above do.
int RloLineLength(const int16_t* line, uint32_t reach);
// Whether the last three of `reach` values are equal: a walk that stops at
// the first value not below the next cannot pass them.
inline bool EndsInThreeEqual(const int16_t* line, uint32_t reach) {
  return reach >= 3 && line[reach - 1] == line[reach - 2] && line[reach - 2] == line[reach - 3];
}
int RloLineEdge(const int16_t* line, uint32_t reach);

// How far line `row` of an image may be read (see RloLineLength): the
// values from its start to the end of the values in use, 0 for a line that
// starts at or beyond that end.
inline uint32_t LineReach(const RloImage& image, int32_t row) {
  const uint32_t used = image.lineIndex[image.height], from = image.lineIndex[row];
  return from < used ? used - from : 0;
}

// A line with no values before that end is read as a blank line of width 0.
inline constexpr int16_t kNoLine[4] = {-1, 0, 0, 0};
inline const int16_t* ReadableLine(const int16_t* line, uint32_t* reach) {
  if (*reach > 0) return line;
  *reach = 4;
  return kNoLine;
}

// Whether the values in use end in three equal values, as the end values of
// the last line do in every image of the library: then every pair walk from
// a line that starts at least three values before the end stops before
// them, and needs no bound.
inline bool StoreEndsInThreeEqual(const RloImage& image) {
  return EndsInThreeEqual(image.runs, image.lineIndex[image.height]);
}

// Line `row`, to be read within *reach values.
inline const int16_t* RowLine(const RloImage& image, int32_t row, uint32_t* reach) {
  *reach = LineReach(image, row);
  return ReadableLine(image.runs + image.lineIndex[row], reach);
}

// The right edge and the length of line `row` within its reach; `ends` is
// StoreEndsInThreeEqual(image).
inline int RowEdge(const RloImage& image, int32_t row, bool ends) {
  uint32_t reach;
  const int16_t* line = RowLine(image, row, &reach);
  return ends && reach >= 3 ? RloLineEdge(line) : RloLineEdge(line, reach);
}
inline int RowLength(const RloImage& image, int32_t row, bool ends, const int16_t** line) {
  uint32_t reach;
  *line = RowLine(image, row, &reach);
  if (!ends || reach < 3) return RloLineLength(*line, reach);
  // A line that does not rise from its first value counts four values.
  const int length = RloLineLength(*line);
  return static_cast<uint32_t>(length) <= reach ? length : static_cast<int>(reach);
}

// Line `row`'s share of the store by the index, within its reach: an index
// that runs backwards or past the values in use counts no further.
inline uint32_t LineShare(const RloImage& image, int32_t row) {
  const uint32_t from = image.lineIndex[row], to = image.lineIndex[row + 1];
  const uint32_t reach = LineReach(image, row);
  return to >= from && to - from <= reach ? to - from : reach;
}

// Whether v[0] < v[1] < ... < v[n] (kStrict), or v[0] <= v[1] <= ... <=
// v[n], eight pairs at a time; true for n <= 0.
template <bool kStrict>
RASTEL_LINES_TARGET inline bool Rises(const int16_t* v, int n) {
  int p = 0;
#if RASTEL_LINES_SSE2
  if constexpr (kStrict) {
    __m128i rising = _mm_set1_epi16(-1);
    for (; p + 8 <= n; p += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + p + 1));
      rising = _mm_and_si128(rising, _mm_cmplt_epi16(a, b));
    }
    if (_mm_movemask_epi8(rising) != 0xFFFF) return false;
  } else {
    __m128i falls = _mm_setzero_si128();
    for (; p + 8 <= n; p += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + p + 1));
      falls = _mm_or_si128(falls, _mm_cmpgt_epi16(a, b));
    }
    if (_mm_movemask_epi8(falls) != 0) return false;
  }
#endif
  for (; p < n; ++p)
    if (kStrict ? v[p] >= v[p + 1] : v[p] > v[p + 1]) return false;
  return true;
}

RASTEL_LINES_TARGET inline bool RisesStrictly(const int16_t* v, int n) { return Rises<true>(v, n); }

// Whether a line of `length` values (at least 4) is tight: its -1, values
// rising strictly up to its right edge, and that edge three times as its
// last three values, nothing left over.  Such a line's length and edge are
// read off its share without a walk, and every reader of run lines gives
// the same values for it whether it walks or not.
RASTEL_LINES_TARGET inline bool TightRloLine(const int16_t* line, uint32_t length) {
  const int16_t edge = line[length - 1];
  return line[0] == -1 && line[length - 2] == edge && line[length - 3] == edge &&
         RisesStrictly(line, static_cast<int>(length) - 3);
}

// What the lines of an image are, found by one pass over its index and
// values (ClassifyRloLines).  The pass stops at the first line that is
// neither tight nor clean within its share, and that line decides.
enum class RloLinesForm {
  // Every line is tight (TightRloLine) and its share is exactly its values:
  // the index rises, every share lies within the values in use and holds
  // at least four values.  Every image the decoders and turns make.
  kTight,
  // Every share lies within the values in use, and every line is a -1,
  // then from a value that is not negative strictly rising to its edge,
  // followed by the edge twice more; some lines have values left over
  // after their end values (a cut keeps a short line's own end values
  // before the new ones).
  kCleanWithLeftovers,
  // A share that runs backwards, past the values in use, or holds fewer
  // than four values.
  kIndexOutOfRange,
  // A line that does not end in its edge three times within its share, or
  // does not rise from its -1 to its edge.
  kOther,
};
RloLinesForm ClassifyRloLines(const RloImage& image);

// Swap black and white: copies `src` (of `length` values) to `dst` with a 0
// inserted after the -1 when its second value is not 0, or that 0 removed
// when it is.  `dst` must not overlap `src` and must hold length + 1 values.
// Returns the new length (length + 1 or length - 1; a line of width 0 is
// copied unchanged).
int InvertRloLine(const int16_t* src, int length, int16_t* dst);

// Number of black pixels of a line (the sum of its runs' lengths).
uint32_t RloLineBlackCount(const int16_t* line, int length);

}  // namespace rastel
