// Column maps, their process-wide cache, and the run-line routines of the
// scaler: mapping a line across, the union of two lines, ratios reduced.
#include <cstdlib>

#include "rastel/geometry/geometry.h"
#include "rastel/image/rlo_lines.h"
#include "rastel/platform/rlo_memory.h"

namespace rastel {

namespace {

// Slots are used in order and never given back; the maps live to the end of
// the process.
ColumnMapSlot gSlots[kColumnMapSlots];
int gSlotsUsed = 0;

// Target column 0 is cut short by the rounding of the map: how many source
// columns it lacks against target column 1 (leading zeros against the run
// of odd entries after them).
int32_t LeftDeficit(const uint16_t* map, int32_t maxColumn) {
  int32_t i = 0;
  while (i <= maxColumn && map[i] == 0) ++i;
  int32_t k = 0;
  while (i + k <= maxColumn && (map[i + k] & 1)) ++k;
  return k > i ? k - i : 0;
}

}  // namespace

ColumnMapSlot& ColumnMapSlotAt(int slot) { return gSlots[slot]; }

void FillColumnMap(uint16_t* map, int32_t first, int32_t end, int32_t num, int32_t den) {
  const int64_t half = den / 2;
  for (int32_t x = first; x < end; ++x)
    map[x] = static_cast<uint16_t>((static_cast<int64_t>(x) * num + half) / den);
}

int GetColumnMap(int32_t num, int32_t den, int32_t maxColumn) {
  if (maxColumn < 0) maxColumn = 0;
  const size_t bytes = (static_cast<size_t>(maxColumn) + 1) * sizeof(uint16_t);
  for (int s = 0; s < gSlotsUsed; ++s) --gSlots[s].age;

  for (int s = 0; s < gSlotsUsed; ++s) {
    ColumnMapSlot& slot = gSlots[s];
    if (slot.num != num || slot.den != den) continue;
    if (slot.maxColumn < maxColumn) {
      // On failure the old block stays valid for the columns it covered.
      auto* map = static_cast<uint16_t*>(BlockResize(slot.map, bytes));
      if (!map) return -1;
      slot.map = map;
      FillColumnMap(map, slot.maxColumn, maxColumn + 1, num, den);
      slot.maxColumn = maxColumn;
      slot.leftDeficit = LeftDeficit(map, maxColumn);
    }
    slot.age = 0;
    return s;
  }

  int s;
  uint16_t* map;
  if (gSlotsUsed < kColumnMapSlots) {
    s = gSlotsUsed;
    map = static_cast<uint16_t*>(BlockAlloc(bytes));
    if (!map) return -1;
    ++gSlotsUsed;
  } else {
    s = 0;
    for (int t = 1; t < kColumnMapSlots; ++t)
      if (gSlots[t].age < gSlots[s].age) s = t;
    // A failed resize leaves the slot's old map, key and extent untouched.
    map = static_cast<uint16_t*>(BlockResize(gSlots[s].map, bytes));
    if (!map) return -1;
  }
  ColumnMapSlot& slot = gSlots[s];
  slot.map = map;
  slot.maxColumn = maxColumn;
  slot.num = num;
  slot.den = den;
  FillColumnMap(map, 0, maxColumn + 1, num, den);
  slot.leftDeficit = LeftDeficit(map, maxColumn);
  slot.age = 0;
  return s;
}

namespace {

// The walk of MapRloLine.  Checked, for a line that breaks the format (a
// column below 0, a rise past the map's last column, or no end within its
// `length` values): the map is read only at its own columns, the nearest
// one for any other, and the line ends where its values do.  Unchecked, for
// every other line, which the walk reads exactly as far as Checked would.
template <bool Checked>
inline int MapLine(const int16_t* src, int16_t* dst, const uint16_t* map, int last,
                   uint32_t length) {
  auto mapped = [&](int column) {
    if constexpr (Checked) column = column < 0 ? 0 : (column > last ? last : column);
    return static_cast<int>(map[column]);
  };
  int w = 0;
  dst[w++] = -1;
  int i = 1;
  int x = Checked && length < 2 ? 0 : src[i];
  int edge = x;
  for (;;) {
    if (Checked && static_cast<uint32_t>(i) + 1 >= length) break;
    const int next = src[i + 1];
    const int m = mapped(x);
    const int prev = dst[w - 1];
    if (m > prev) {
      dst[w++] = static_cast<int16_t>(m);
    } else if (w >= 2 && prev - 1 > dst[w - 2]) {
      // Shorten the previous run or gap by one pixel to make room.
      dst[w - 1] = static_cast<int16_t>(prev - 1);
      dst[w++] = static_cast<int16_t>(m);
    } else if (next > x && mapped(next) > m + 1) {
      // Push this boundary one pixel into the following run or gap.
      dst[w++] = static_cast<int16_t>(m + 1);
    } else {
      // The run or gap ending here has no room: it vanishes.
      --w;
    }
    edge = x;
    if (next <= x) break;  // x was the first end value: the right edge
    x = next;
    ++i;
  }
  const int16_t mappedEdge = static_cast<int16_t>(mapped(edge));
  if (w >= 2 && dst[w - 1] == mappedEdge) --w;
  // A line without its end values within `length` gives no more values
  // than it has (or than a blank line), as a well-formed line never does.
  if (Checked) {
    const int most = length < 4 ? 1 : static_cast<int>(length) - 3;
    if (w > most) w = most;
  }
  dst[w++] = mappedEdge;
  dst[w++] = mappedEdge;
  dst[w++] = mappedEdge;
  return w;
}

}  // namespace

int MapRloLine(const int16_t* src, int16_t* dst, const uint16_t* map, int lastColumn,
               uint32_t length) {
  // dst may be src: at most one value is written per value read, so the
  // writes never overtake the reads.  (GetColumnMap makes at least column 0.)
  const int last = lastColumn < 0 ? 0 : lastColumn;
  if (length >= 4 && src[1] >= 0) {
    const uint32_t rise = EndOfRise(src, 1, length);
    // The unchecked walk writes at most rise + 3 values: the line's end
    // values must fit within its length.
    if (rise + 3 <= length && src[rise] <= last) return MapLine<false>(src, dst, map, last, length);
  }
  return MapLine<true>(src, dst, map, last, length);
}

namespace {

constexpr int kPastEdge = 0x7FFFFFFF;

// One line's colour changes for the union.  Past its own right edge a line
// is white, so its edge counts as a change only when it is black there; the
// cursor never moves beyond its first end value, nor beyond its reach.
struct LineCursor {
  const int16_t* p;
  const int16_t* end;
  int edge;
  int black;
};

int NextChange(const LineCursor& c) {
  if (c.p >= c.end) return kPastEdge;
  const int v = *c.p;
  return v < c.edge || (c.black && v == c.edge) ? v : kPastEdge;
}

}  // namespace

int OrRloLines(const int16_t* a, uint32_t reachA, const int16_t* b, uint32_t reachB, int16_t* dst) {
  a = ReadableLine(a, &reachA);
  b = ReadableLine(b, &reachB);
  // A line's last two values are end values: the cursor never needs them,
  // which keeps the union within the two reaches added.
  LineCursor ca{a + 1, a + (reachA < 3 ? 1 : reachA - 2), RloLineEdge(a, reachA), 0};
  LineCursor cb{b + 1, b + (reachB < 3 ? 1 : reachB - 2), RloLineEdge(b, reachB), 0};
  const int edge = ca.edge > cb.edge ? ca.edge : cb.edge;
  int w = 0;
  dst[w++] = -1;
  int emitted = 0;
  for (;;) {
    const int va = NextChange(ca), vb = NextChange(cb);
    const int x = va < vb ? va : vb;
    if (x == kPastEdge) break;
    if (va == x) {
      ca.black ^= 1;
      ++ca.p;
    }
    if (vb == x) {
      cb.black ^= 1;
      ++cb.p;
    }
    const int state = ca.black | (cb.black << 1);
    if (state == 0 || emitted == 0) {
      dst[w++] = static_cast<int16_t>(x);
      emitted = state;
    }
  }
  // A union black up to the edge has already written the first end value.
  if (dst[w - 1] != edge) dst[w++] = static_cast<int16_t>(edge);
  dst[w++] = static_cast<int16_t>(edge);
  dst[w++] = static_cast<int16_t>(edge);
  return w;
}

int32_t Gcd(int32_t a, int32_t b) {
  int64_t x = std::llabs(a), y = std::llabs(b);
  if (x == 0 || y == 0) return 0;
  while (y != 0) {
    const int64_t r = x % y;
    x = y;
    y = r;
  }
  return static_cast<int32_t>(x);
}

}  // namespace rastel
