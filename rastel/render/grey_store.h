// Grey views from counts to pixels: the table of every target column (by
// the source pixels it stands for), and the store of a row of counts as
// pixels of the screen's depth, placed as the view is turned.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "rastel/platform/rlo_memory.h"
#include "rastel/render/grey_count.h"

namespace rastel {

// The count tables have an entry for every count 0..kTopCount; a larger
// count shows as the top one (black).
constexpr int kTableEntries = 256;
constexpr int32_t kTopCount = kTableEntries - 1;
inline int32_t TableIndex(int32_t count) { return count > kTopCount ? kTopCount : count; }

// Turn one row of counts into adjacent pixels, each through the table of
// its column (by the source pixels it stands for), and clear the counters
// for the next row.  Counts beyond the table show black, as the table's
// own top entries do.  Most of a page is white: sixteen counters of 0 at
// once become one copy of sixteen white pixels, and four at once four.
template <typename Pixel>
inline void StoreRow(uint16_t* counter, int32_t w, const Pixel* const* tables, Pixel white,
                     Pixel* out) {
  auto four = [&](int32_t c) {
    uint64_t counts;
    std::memcpy(&counts, counter + c, sizeof counts);
    if (counts == 0) {
      for (int i = 0; i < 4; ++i) out[c + i] = white;
    } else {
      for (int i = 0; i < 4; ++i) {
        const uint16_t n = counter[c + i];
        out[c + i] = tables[c + i][TableIndex(n)];
      }
      std::memset(counter + c, 0, sizeof counts);
    }
  };
  int32_t c = 0;
  Pixel whites[16];
  for (Pixel& p : whites) p = white;
  for (; c + 16 <= w; c += 16) {
    uint64_t counts[4];
    std::memcpy(counts, counter + c, sizeof counts);
    if ((counts[0] | counts[1] | counts[2] | counts[3]) == 0) {
      std::memcpy(out + c, whites, sizeof whites);
      continue;
    }
    for (int i = 0; i < 16; i += 4) four(c + i);
  }
  for (; c + 4 <= w; c += 4) four(c);
  for (; c < w; ++c) {
    const uint16_t n = counter[c];
    out[c] = tables[c][TableIndex(n)];
    counter[c] = 0;
  }
}

// The screen value of a count of c black pixels out of the s source
// pixels a target pixel stands for, from the table built for the m that
// most pixels stand for: the count scaled to m, so that a pixel whose
// source pixels are all black shows black and all white shows white
// whatever their number, and the greys between keep their proportion.
template <typename Pixel>
Pixel StandsFor(const Pixel* table, int32_t m, int32_t c, int32_t s) {
  if (s == m || s == 0) return table[TableIndex(c)];
  return table[TableIndex(static_cast<int32_t>((int64_t{c} * m + s / 2) / s))];
}

// The tables of every target column, by the rows counted for the target
// row (1, 2 or 3; a border row counted alone and doubled stands for 2):
// byRows[r][col] maps the column's count.  Columns that stand for m source
// pixels use the built table itself; the others one of `made`, one per
// other number of source pixels.
template <typename Pixel>
struct ColumnTables {
  const Pixel** byRows[4];
  Pixel* made;
};

template <typename Pixel>
void FreeColumnTables(ColumnTables<Pixel>* ct) {
  for (const Pixel**& r : ct->byRows) {
    LocalTableFree(static_cast<void*>(r));
    r = nullptr;
  }
  LocalTableFree(ct->made);
  ct->made = nullptr;
}

template <typename Pixel>
bool MakeColumnTables(int32_t outW, const int32_t* widths, const Pixel* table, int32_t m,
                      ColumnTables<Pixel>* ct) {
  *ct = ColumnTables<Pixel>{};
  // The different widths, few (the rounded factor, one more or less, the
  // first and the last column).
  int32_t distinct[8];
  int count = 0;
  bool many = false;
  for (int32_t c = 0; c < outW && !many; ++c) {
    int k = 0;
    while (k < count && distinct[k] != widths[c]) ++k;
    if (k == count) {
      if (count == 8)
        many = true;
      else
        distinct[count++] = widths[c];
    }
  }
  if (many) return false;  // a map never has them
  ct->made = static_cast<Pixel*>(LocalTableAlloc(3 * count * kTableEntries * sizeof(Pixel)));
  for (int r = 1; r <= 3; ++r)
    ct->byRows[r] =
        static_cast<const Pixel**>(LocalTableAlloc(static_cast<size_t>(outW) * sizeof(Pixel*)));
  if (!ct->made || !ct->byRows[1] || !ct->byRows[2] || !ct->byRows[3]) {
    FreeColumnTables(ct);
    return false;
  }
  for (int r = 1; r <= 3; ++r)
    for (int k = 0; k < count; ++k) {
      Pixel* made = ct->made + ((r - 1) * count + k) * kTableEntries;
      const int32_t stands = distinct[k] * r;
      for (int c = 0; c < kTableEntries; ++c) made[c] = StandsFor(table, m, c, stands);
    }
  for (int r = 1; r <= 3; ++r)
    for (int32_t c = 0; c < outW; ++c) {
      int k = 0;
      while (distinct[k] != widths[c]) ++k;
      const int32_t stands = widths[c] * r;
      ct->byRows[r][c] =
          stands == m || stands == 0 ? table : ct->made + ((r - 1) * count + k) * kTableEntries;
    }
  return true;
}

// Two pixels in one value, the first in the low half (views are
// little-endian).
template <typename Pixel>
using PixelPair = std::conditional_t<sizeof(Pixel) == 1, uint16_t,
                                     std::conditional_t<sizeof(Pixel) == 2, uint32_t, uint64_t>>;

// Where a target row goes: one row of adjacent pixels of the view's depth,
// each column through its table, then placed as the angle asks.  Rows of
// an unturned view are written in place; those of a turned one into a row
// of their own, which `place` then puts down its column of the view.  The
// stores are chosen once per view: of counters (a row counted run by run),
// of white (a row without runs), and of the counts by bits (RowByBits),
// whose columns between the first and the last stand for m source pixels
// (or, in a border row counted alone, for two rows of D columns): their
// pixels come two at a time from `pairs` (or `twicePairs`), indexed by two
// 4-bit counts.
struct RowStore {
  void (*store)(const RowStore&, uint16_t* counter, int rows, int64_t start);
  void (*blank)(const RowStore&, int64_t start);  // a row of white
  void (*place)(const RowStore&, int64_t start);  // the turned row to its place, or null
  const void* whiteRow;                           // outW white pixels to copy
  void* pixels;     // where rows are written: the view's pixels, or the turned row
  void* view;       // the view's pixels
  int64_t colStep;  // the view's pixels between two columns of a row
  int32_t outW;
  const void* const* byRows[4];  // ColumnTables::byRows of the depth's pixels
  const void* pairs;             // PixelPair of the depth, 256 each
  const void* twicePairs;
  const PixelLanes* lanes;  // of pairs and of twicePairs, with AVX2; else null
  uint32_t white;
};

template <typename Pixel>
void StoreRowOf(const RowStore& s, uint16_t* counter, int rows, int64_t start) {
  StoreRow(counter, s.outW, reinterpret_cast<const Pixel* const*>(s.byRows[rows]),
           static_cast<Pixel>(s.white), static_cast<Pixel*>(s.pixels) + start);
}

// A row of white: a copy of the white row, or straight down its column of
// a turned view.
template <typename Pixel>
void BlankRowOf(const RowStore& s, int64_t start) {
  if (!s.place) {
    std::memcpy(static_cast<Pixel*>(s.pixels) + start, s.whiteRow,
                static_cast<size_t>(s.outW) * sizeof(Pixel));
    return;
  }
  Pixel* out = static_cast<Pixel*>(s.view) + start;
  const Pixel white = static_cast<Pixel>(s.white);
  for (int32_t c = 0; c < s.outW; ++c, out += s.colStep) *out = white;
}

// The turned row, written at `pixels`, down its column of the view from
// `start`.
template <typename Pixel>
void PlaceRowOf(const RowStore& s, int64_t start) {
  const auto* row = static_cast<const Pixel*>(s.pixels);
  Pixel* out = static_cast<Pixel*>(s.view) + start;
  const int64_t step = s.colStep;
  int32_t c = 0;
  for (; c + 4 <= s.outW; c += 4, out += 4 * step) {
    out[0] = row[c];
    out[step] = row[c + 1];
    out[2 * step] = row[c + 2];
    out[3 * step] = row[c + 3];
  }
  for (; c < s.outW; ++c, out += step) *out = row[c];
}

// The counts by bits of a row, stored as pixels in the count's own pass: every pair of counts
// becomes its pair of pixels, from `pairs` (or twicePairs for a border row counted alone), and the
// first and last columns are set after (FinishBitsRow).  This saves a pass over the row's counts, a
// fifth of a dense row's time.
template <typename Pixel>
struct PixelPairs {
  using Two = PixelPair<Pixel>;
  static constexpr int kPixelBytes = sizeof(Pixel);
  const Two* pairs;
  Pixel* out;
  int32_t w;
  const PixelLanes* lanes;  // the pairs' pixels for CountPixelsAvx2, or null
  void Pair2(int32_t k, uint8_t pair) const { std::memcpy(out + 2 * k, pairs + pair, sizeof(Two)); }
  void Pair(int32_t k, uint8_t pair) const { Pair2(k, pair); }
  void TailPair(int32_t k, uint8_t pair) const {
    if (2 * k + 1 < w)
      Pair2(k, pair);
    else if (2 * k < w)
      out[2 * k] = static_cast<Pixel>(pairs[pair]);
  }
  void Clear(int32_t k, int32_t count) const {
    for (int32_t i = 0; i < count; ++i) Pair2(k + i, 0);
  }
};

// The first and the last column of a row counted by bits, through their
// own tables (they may stand for other numbers of source pixels).
template <typename Pixel>
void FinishBitsRow(const RowStore& s, const BitCounts& counts, bool doubled, int rows, Pixel* out) {
  const auto* const* tables = reinterpret_cast<const Pixel* const*>(s.byRows[rows]);
  const int32_t w = s.outW, mult = doubled ? 2 : 1;
  if (w > 1) out[w - 1] = tables[w - 1][TableIndex(mult * counts.last)];
  out[0] = tables[0][TableIndex(mult * counts.first)];
}

}  // namespace rastel
