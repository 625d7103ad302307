// Geometry internals shared by the scaler, the combined transform and the
// grey drawer: the column-map cache and the run-line routines built on it.
#pragma once

#include <cstdint>

#include "rastel/image/rlo_image.h"
#include "rastel/image/rlo_lines.h"

namespace rastel {

// One slot of the column-map cache.
struct ColumnMapSlot {
  int32_t maxColumn;    // highest source column the map covers
  int32_t num, den;     // the ratio the map was made for
  int32_t age;          // 0 when last used; decreases on every request
  int32_t leftDeficit;  // source columns target column 0 lacks against column 1
  uint16_t* map;        // maxColumn + 1 entries, a movable global block
};

constexpr int kColumnMapSlots = 100;

// The slot (0..99) holding the map of num/den for columns 0..maxColumn, made
// or extended as needed, or -1 when memory runs out.  The slot's map stays
// valid until the next call.
int GetColumnMap(int32_t num, int32_t den, int32_t maxColumn);
ColumnMapSlot& ColumnMapSlotAt(int slot);

// map[x] = (x * num + den / 2) / den for first <= x < end.
void FillColumnMap(uint16_t* map, int32_t first, int32_t end, int32_t num, int32_t den);

// Map a run line across through `map` (columns 0 to `lastColumn`, which
// covers the right edge of every well-formed line it maps), keeping thin
// runs and gaps where there is room.  dst may equal src.  Returns the
// values written; never more than the source line's.
// `length` is the number of values the line has (its share of the store).
int MapRloLine(const int16_t* src, int16_t* dst, const uint16_t* map, int lastColumn,
               uint32_t length);

// The first index from i on (below length - 1) whose value is not below the
// next one, or length - 1.
uint32_t EndOfRise(const int16_t* line, uint32_t i, uint32_t length);

// Union of the black pixels of two lines of the same right edge.  Lines of
// different right edges are taken as white beyond their own edge; the union
// then ends at the larger edge.  Writes at most the two lengths added.
// Neither line is read past its reach (`reachA`, `reachB` values).
int OrRloLines(const int16_t* a, uint32_t reachA, const int16_t* b, uint32_t reachB, int16_t* dst);

// Greatest common divisor of |a| and |b|; 0 when either is 0.
int32_t Gcd(int32_t a, int32_t b);

// Scaling down: rowMap[j] = (j * den + num / 2) / num for j < num, the source
// row within a group of `den` rows that target row j of the group comes from.
void FillRowMap(int32_t* rowMap, int32_t num, int32_t den);

// Scaling up: how many target rows each source row of a group of `den` rows
// becomes (reduced num/den with num > den); the den entries sum to num.
void FillRepeatTable(uint16_t* repeat, int32_t num, int32_t den);

// The internal forms of Scale, chosen by it (down when yDen >= yNum); same
// arguments and results.
int32_t ScaleRowsDown(const RloImage* src, RloImage* dst, uint32_t xNum, uint32_t xDen,
                      uint32_t yNum, uint32_t yDen);
int32_t ScaleRowsUp(const RloImage* src, RloImage* dst, uint32_t xNum, uint32_t xDen, uint32_t yNum,
                    uint32_t yDen);

// Turns used by Rotate.  Half turn: 0 or 102 (dst then holds the source's
// header).  Clockwise quarter turn: 0, 102 or 101 (no lines, no columns, or
// more than 32767 lines, or a line whose second value is not above its -1);
// dst is all zero after a failure.
int32_t HalfTurnRlo(const RloImage* src, RloImage* dst);
int32_t QuarterTurnRlo(const RloImage* src, RloImage* dst);

// How a quarter turn transposes: the way chosen by the page's runs per
// pixel, or (for tests) always by runs or, where the lines allow it, by bits.
enum class TurnPath { Chosen, Runs, Bits };

// A quarter turn either way, with the results and failures of
// QuarterTurnRlo.  Counter-clockwise gives exactly the lines of a half turn
// followed by a clockwise turn; a failure leaves dst all zero, except that
// a failed half turn on that way leaves dst untouched.
int32_t TurnRlo(const RloImage* src, RloImage* dst, bool clockwise, TurnPath path);
// The same, given ClassifyRloLines(*src) (QuarterTurnForm).
RloLinesForm QuarterTurnForm(const RloImage* src);
int32_t TurnRlo(const RloImage* src, RloImage* dst, bool clockwise, TurnPath path,
                RloLinesForm form);

// The transposition through bits of h clean lines of right edge w ([-1,
// changes[y] strictly rising columns below w, w three times]); `lines` is
// used up as the lines' cursors.  Result column c is source line h - 1 - c
// clockwise, line c counter-clockwise.  The store starts at firstCap values
// and grows as needed.  Hands out the store and line index and returns w,
// or frees everything and returns 0 when memory runs out.
int32_t TransposeBits(const int16_t** lines, const uint32_t* changes, int32_t h, int32_t w,
                      bool clockwise, uint32_t firstCap, int16_t** runsOut, uint32_t** indexOut);

// Transposes a 64 x 64 block of bits in place: bit c of word r trades
// places with bit r of word c.
void TransposeBitBlock(uint64_t* block);
// The same with AVX2; only for processors that have it (TurnAvx2).
void TransposeBitBlockAvx2(uint64_t* block);
// The same without vector instructions (built on every target).
void TransposeBitBlockPortable(uint64_t* block);

// Write `line` (of `length` values, right edge its last value) mirrored at
// *out and advance *out past it; the mirror is at most length + 1 values.
void MirrorRloLine(const int16_t* line, int length, int16_t** out);

// Writes the part left..right of one line (of `length` values) at out,
// shifted to start at 0; returns the values written, at most length + 3.
int ClipLine(const int16_t* line, int length, int left, int right, int16_t* out);

// The values that lines top..bottom of an image take by its index (0 for
// an index that runs backwards there: a cut then grows its store instead).
inline size_t IndexSpan(const RloImage& image, int32_t top, int32_t bottom) {
  const uint32_t from = image.lineIndex[top], to = image.lineIndex[bottom + 1];
  return to >= from ? to - from : 0;
}

// Grows a store (a movable global block of *capacity values) to hold at
// least `need` values; false, with the store as it was, when it cannot.
bool StoreHolds(int16_t** store, size_t* capacity, size_t need);

// Cuts line `row` of `source` to columns left..right at (*store)[total],
// reading it within its reach.  The store (a movable global block of
// *capacity values) is grown first where the cut might not fit, which only
// a line longer than its share by the index needs.  Returns the values
// written, or -1 when the store cannot grow (it stays the caller's).
// `ends` is StoreEndsInThreeEqual(source).
int ClipLineInto(const RloImage& source, int32_t row, bool ends, int left, int right,
                 int16_t** store, size_t* capacity, size_t total);

// Cuts the rectangle (both far edges included) to the image; false when
// what is left is not at least two columns by two rows.
inline bool CutToImage(const RloImage& image, int32_t& left, int32_t& top, int32_t& right,
                       int32_t& bottom) {
  if (right >= image.width) right = image.width - 1;
  if (top < 0) top = 0;
  if (left < 0) left = 0;
  if (bottom >= image.height) bottom = image.height - 1;
  return bottom > top && right > left;
}

// The view ScaleRotateAndClipImage makes, for drawing it at once: the same
// lines, results and failures, but at 1:1 without a turn the view may be
// the source's own lines (or the clipped ones) instead of a copy made by
// the scaler.  *owned tells whether the view's runs and lineIndex are the
// caller's to free; they are never to be freed when it is false.
int32_t ViewForDrawing(const RloImage* src, RloImage* view, bool* owned, uint32_t xNum,
                       uint32_t xDen, uint32_t yNum, uint32_t yDen, int32_t angle,
                       const ClipRect* rect);

}  // namespace rastel
