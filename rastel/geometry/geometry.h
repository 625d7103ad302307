// Geometry internals shared by the scaler, the combined transform and the
// grey drawer: the column-map cache and the run-line routines built on it.
#pragma once

#include <cstdint>

#include "rastel/image/rlo_image.h"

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

// Map a run line across through `map` (which must cover its right edge),
// keeping thin runs and gaps where there is room.  dst may equal src.
// Returns the values written; never more than the source line's.
int MapRloLine(const int16_t* src, int16_t* dst, const uint16_t* map);

// Union of the black pixels of two lines of the same right edge.
int OrRloLines(const int16_t* a, const int16_t* b, int16_t* dst);

// Greatest common divisor of |a| and |b|; 0 when either is 0.
int32_t Gcd(int32_t a, int32_t b);

}  // namespace rastel
