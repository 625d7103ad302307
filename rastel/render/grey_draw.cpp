// Reduced views in grey: one pass over the source runs counts the black
// source pixels under every target pixel, a table turns each count into the
// screen's grey, and the view reaches the device in one copy.

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "rastel/geometry/geometry.h"
#include "rastel/image/rlo_lines.h"
#include "rastel/platform/bitmap_to_fill.h"
#include "rastel/platform/cpu.h"
#include "rastel/platform/rlo_memory.h"
#include "rastel/render/grey.h"
#include "rastel/render/grey_count.h"
#include "rastel/render/grey_rows.h"
#include "rastel/render/grey_store.h"

namespace rastel {

namespace {

// Views are bitmaps of signed 16-bit extent, like the columns of the image.
constexpr int64_t kMaxExtent = kMaxColumn;

// Bitmap rows of a view hold a multiple of 16 pixels (device bitmap rows
// are 16-bit aligned, and 16 pixels are whole words at both depths).
constexpr int64_t kRowAlign = 16;
inline int64_t RowPixels(int64_t pixels) {
  return (pixels + kRowAlign - 1) / kRowAlign * kRowAlign;
}

// Counters beyond the view, for the last group of target columns that a
// table lookup counts to overrun it.
constexpr size_t kCounterSlack = 16;

// Bits a bit row needs beyond the clipped width: the offset of its first
// column (at most 4 / 2) and the last chunk's read past its end (at most
// three bytes), rounded up.
constexpr int64_t kBitRowSlack = 4 + 24;

// A target row is counted by bits when its lines hold at least one run per
// this many target columns per line (measured on text, dithered and photo
// pages as first views, with other work between them: the run walk costs a
// mispredicted branch or two a run and the store a step per target column,
// where the bits cost a step per word of each line and per group of target
// columns, and predict well).
constexpr int64_t kDenseRunsPerColumn = 64;
// Every pixel byte of white, at both depths.
constexpr int kWhiteByte = 0xFF;

// Scale numbers are 16-bit: the higher bits of the arguments are ignored.
constexpr uint32_t kScaleMask = 0xFFFF;

// The drawer's view after its arguments are checked and its rectangle is
// clipped to the image.
struct GreyView {
  uint32_t xNum, xDen, yNum, yDen;   // reduced by their divisors
  int32_t left, top, right, bottom;  // clipped, inclusive
  int32_t outW, outH;                // the unturned view's size
  int32_t p;                         // source rows per target row, rounded
  int32_t turn;                      // the angle, as a signed 16-bit value
  int64_t bitmapW, bitmapH;          // the bitmap's size, turned when asked
  const uint16_t* map;               // the column map across (not owned)
  int32_t deficit;                   // source columns target column 0 lacks
  int32_t width;                     // the image's width, from its first line
  uint32_t height;                   // its lines
};

// Check the scale numbers, clip the rectangle (in place) and size the view.
// 0 with *draw false when nothing is left to draw; 101 or 102 as the
// drawer returns them.
int32_t SetUpView(const int16_t* runs, const uint32_t* lineIndex, uint16_t height, uint32_t xNum,
                  uint32_t xDen, uint32_t yNum, uint32_t yDen, int32_t angle, ClipRect* rect,
                  GreyView* v, bool* draw) {
  *draw = false;
  xNum &= kScaleMask;
  xDen &= kScaleMask;
  yNum &= kScaleMask;
  yDen &= kScaleMask;
  if (xNum == 0 || xDen == 0 || yNum == 0 || yDen == 0) return RloErrorBadArgument;
  const uint32_t gx =
      static_cast<uint32_t>(Gcd(static_cast<int32_t>(xNum), static_cast<int32_t>(xDen)));
  const uint32_t gy =
      static_cast<uint32_t>(Gcd(static_cast<int32_t>(yNum), static_cast<int32_t>(yDen)));
  v->xNum = xNum / gx;
  v->xDen = xDen / gx;
  v->yNum = yNum / gy;
  v->yDen = yDen / gy;
  // An image without lines has nothing to show (and no first line to read).
  if (height == 0 || !runs || !lineIndex) return RloSuccess;

  // The first line read no further than the values in use.
  const uint32_t used = lineIndex[height];
  uint32_t reach = lineIndex[0] < used ? used - lineIndex[0] : 0;
  const int16_t* first = ReadableLine(runs + lineIndex[0], &reach);
  const int32_t width = RloLineEdge(first, reach);
  v->width = width;
  v->height = height;
  if (rect->left < 0) rect->left = 0;
  if (rect->top < 0) rect->top = 0;
  if (rect->right > width - 1) rect->right = width - 1;
  if (rect->bottom > static_cast<int16_t>(height) - 1)
    rect->bottom = static_cast<int16_t>(height) - 1;
  // A single row or column is drawn only where the page has no more.
  if (rect->bottom < rect->top || rect->right < rect->left ||
      (rect->bottom == rect->top && height > 1) || (rect->right == rect->left && width > 1))
    return RloSuccess;
  v->left = rect->left;
  v->top = rect->top;
  v->right = rect->right;
  v->bottom = rect->bottom;

  const int64_t clipW = v->right - v->left + 1, clipH = v->bottom - v->top + 1;
  int64_t outW = (clipW * v->xNum + v->xDen / 2) / v->xDen;
  int64_t outH = (clipH * v->yNum + v->yDen / 2) / v->yDen;
  if (outW < 1) outW = 1;
  if (outH < 1) outH = 1;
  // Target columns are 16-bit entries of the column map.
  if (outW > kMaxExtent || outH > kMaxExtent) return RloErrorBadArgument;
  v->outW = static_cast<int32_t>(outW);
  v->outH = static_cast<int32_t>(outH);
  v->p = static_cast<int32_t>((v->yDen + v->yNum / 2) / v->yNum);

  const int slot = GetColumnMap(static_cast<int32_t>(v->xNum), static_cast<int32_t>(v->xDen),
                                static_cast<int32_t>(clipW));
  if (slot < 0) return RloErrorNoMemory;
  v->map = ColumnMapSlotAt(slot).map;
  v->deficit = ColumnMapSlotAt(slot).leftDeficit;

  v->turn = static_cast<int16_t>(angle);
  const bool quarter = v->turn != 0 && v->turn != 180;
  const int64_t s = RowPixels(outW);
  v->bitmapW = quarter ? RowPixels(outH) : s;
  v->bitmapH = quarter ? outW : outH;
  *draw = true;
  return RloSuccess;
}

// The drawer's transient tables.
struct GreyWork {
  uint16_t* counter;  // one count per target column, and slack beyond the view
  size_t counterBytes;
  int32_t* rowMap;  // rowMap[j]: source row of target row j of a group
  int32_t* first;   // first source column (from `left`) of every target column 0..S + 1
  int32_t* widths;  // source columns each target column stands for (column 0 with its deficit)
  // Reductions of 1/2, 1/3 and 1/4 across count dense rows by bits: three
  // bit rows of the clipped width, its offset and a chunk of slack, and a
  // blank one.
  int bitDen;     // 2, 3 or 4 when they do, else 0
  int32_t words;  // words per bit row
  uint64_t* bitRows;
  const uint64_t* blankRow;  // a bit row of white, after the three
  bool keeping;              // bit rows are kept between drawings of the view (grey_rows.h)
};

void FreeWork(GreyWork* w) {
  LocalTableFree(w->counter);
  LocalTableFree(w->rowMap);
  LocalTableFree(w->first);
  LocalTableFree(w->widths);
  LocalTableFree(w->bitRows);
}

// Allocate and fill the tables: false, with nothing held, when one cannot
// be had.
bool MakeWork(const GreyView& v, GreyWork* w) {
  const int64_t s = RowPixels(v.outW);
  const int64_t clipW = v.right - v.left + 1;
  const size_t counterCount = static_cast<size_t>(s) + 1 + kCounterSlack;
  w->counterBytes = counterCount * sizeof(uint16_t);
  w->counter = static_cast<uint16_t*>(LocalTableAlloc(w->counterBytes, true));
  w->rowMap = static_cast<int32_t*>(LocalTableAlloc(v.yNum * sizeof(int32_t)));
  w->first = static_cast<int32_t*>(LocalTableAlloc((static_cast<size_t>(s) + 2) * sizeof(int32_t)));
  w->widths = static_cast<int32_t*>(LocalTableAlloc(static_cast<size_t>(v.outW) * sizeof(int32_t)));
  w->keeping = false;
  w->bitDen = v.xNum == 1 && v.xDen >= 2 && v.xDen <= 4 ? static_cast<int>(v.xDen) : 0;
  w->words = static_cast<int32_t>((clipW + kBitRowSlack + 63) / 64 + 1);
  w->bitRows = w->bitDen ? static_cast<uint64_t*>(LocalTableAlloc(
                               4 * static_cast<size_t>(w->words) * sizeof(uint64_t), true))
                         : nullptr;
  w->blankRow = w->bitRows ? w->bitRows + 3 * w->words : nullptr;
  if (!w->counter || !w->rowMap || !w->first || !w->widths || (w->bitDen && !w->bitRows)) {
    FreeWork(w);
    return false;
  }
  for (uint32_t j = 0; j < v.yNum; ++j)
    w->rowMap[j] = static_cast<int32_t>((static_cast<uint64_t>(j) * v.yDen + v.yNum / 2) / v.yNum);
  int32_t t = 0;
  for (int32_t c = 0; c < static_cast<int32_t>(clipW); ++c)
    while (t <= v.map[c] && t <= s + 1) w->first[t++] = c;
  while (t <= s + 1) w->first[t++] = static_cast<int32_t>(clipW);
  for (int32_t c = 0; c < v.outW; ++c) w->widths[c] = w->first[c + 1] - w->first[c];
  w->widths[0] += v.deficit;
  return true;
}

// Where target pixel (col, row i) goes, in bitmap rows of w pixels: a
// start and a step per column, advanced by one row step per target row.  Angles other than the four
// quarter turns draw nothing.
struct Placement {
  bool drawn;
  int64_t start, colStep, rowStep;
};

Placement PlaceByAngle(const GreyView& v, int64_t w) {
  switch (v.turn) {
    case 0:
      return {true, 0, 1, w};
    case 180:
      return {true, (int64_t{v.outH} - 1) * w + v.outW - 1, -1, -w};
    case 90:
      return {true, (int64_t{v.outW} - 1) * w, -w, 1};
    case 270:
      return {true, v.outH - 1, w, -1};
    default:
      return {false, 0, 1, w};
  }
}

// White wherever no target pixel is written: the padding of every row, or
// everything when the angle draws nothing.  Bytes 0xFF on 8 and 16 bits
// (palette index 255, a 16-bit value with every bit set), the measured
// white on true-colour screens.
template <typename Pixel>
void WhitenUnwritten(const GreyView& v, const Placement& at, int64_t w, Pixel white,
                     Pixel* pixels) {
  auto fill = [&](Pixel* from, int64_t count) {
    if constexpr (sizeof(Pixel) == 4)
      std::fill(from, from + count, white);
    else
      std::memset(from, kWhiteByte, static_cast<size_t>(count) * sizeof(Pixel));
  };
  const int64_t used = !at.drawn ? 0 : v.turn == 0 || v.turn == 180 ? v.outW : v.outH;
  for (int64_t r = 0; r < v.bitmapH; ++r) fill(pixels + r * w + used, v.bitmapW - used);
}

// The bit rows of the n (1 to 3) lines of a target row counted by bits:
// kept from an earlier drawing of the view, else expanded (and kept, when
// the view keeps rows).
[[gnu::noinline]] void BitRowsOf(int n, const CountedLines& lines, const GreyView& v,
                                 const GreyWork& w, const uint64_t* rowOf[3]) {
  for (int r = 0; r < n; ++r) {
    // A line without runs is the blank row.
    if (lines.lines[r][1] >= lines.lines[r][2]) {
      rowOf[r] = w.blankRow;
      continue;
    }
    if (!w.keeping) {
      rowOf[r] = w.bitRows + r * w.words;
      ExpandLineBits(lines.lines[r], lines.lengths[r], v.left, v.right, w.bitDen / 2,
                     w.bitRows + r * w.words, w.words);
      continue;
    }
    const uint32_t line = lines.numbers[r];
    rowOf[r] = FindKeptRow(line, lines.lines[r], lines.lengths[r]);
    if (!rowOf[r]) {
      uint64_t* kept = KeepRow(line, lines.lines[r], lines.lengths[r]);
      uint64_t* row = kept ? kept : w.bitRows + r * w.words;
      const int32_t runs = ExpandLineBits(lines.lines[r], lines.lengths[r], v.left, v.right,
                                          w.bitDen / 2, row, w.words);
      if (kept) FinishKeptRow(line, runs);
      rowOf[r] = row;
    }
  }
}

// Count n (1 to 3) bit rows into `sink`, a row of one line with the blank
// row beside it: the line count becomes a template argument here, once per
// row.
template <int D, typename Sink>
void CountRowByBits(int n, const uint64_t* rowOf[3], const GreyView& v, const GreyWork& w,
                    BitCounts* counts, Sink& sink) {
  EndCounts(rowOf, n, v.outW, D, v.deficit, counts);
  if (n == 3) return CountByBits<D, 3>(rowOf, v.outW, sink);
  if (n == 1) rowOf[1] = w.blankRow;
  CountByBits<D, 2>(rowOf, v.outW, sink);
}

// One target row counted by bits and stored straight into pixels of the
// view's depth.
template <int D, typename Pixel>
[[gnu::noinline]] void RowByBits(int n, const CountedLines& lines, const GreyView& v,
                                 const GreyWork& w, const RowStore& store, bool doubled,
                                 int64_t start) {
  BitCounts counts{0, 0};
  const int rows = doubled ? 2 : n;
  const uint64_t* rowOf[3];
  BitRowsOf(n, lines, v, w, rowOf);
  Pixel* const out = static_cast<Pixel*>(store.pixels) + start;
  PixelPairs<Pixel> sink{
      static_cast<const PixelPair<Pixel>*>(doubled ? store.twicePairs : store.pairs), out, v.outW,
      store.lanes ? &store.lanes[doubled ? 1 : 0] : nullptr};
  CountRowByBits<D>(n, rowOf, v, w, &counts, sink);
  FinishBitsRow<Pixel>(store, counts, doubled, rows, out);
}

// The row by bits of each reduction across (1/2, 1/3, 1/4), for the view's
// depth.
using RowByBitsFn = void (*)(int, const CountedLines&, const GreyView&, const GreyWork&,
                             const RowStore&, bool, int64_t);
struct RowsByBits {
  RowByBitsFn of[5];
};

template <typename Pixel>
RowsByBits RowsByBitsOf() {
  return {{nullptr, nullptr, RowByBits<2, Pixel>, RowByBits<3, Pixel>, RowByBits<4, Pixel>}};
}

// Make every target row in order, group by group of yNum rows per yDen
// source rows, and store each.  D is the reduction counted by bits (0:
// none).
template <int D>
void MakeRows(const int16_t* runs, const uint32_t* lineIndex, const GreyView& v, const GreyWork& w,
              const RowStore& store, const Placement& at, RowByBitsFn rowByBits) {
  const int64_t rowStep = at.rowStep;
  const int64_t top = v.top, bottom = v.bottom, outH = v.outH;
  const uint32_t yNum = v.yNum, yDen = v.yDen;
  const int32_t p = v.p, outW = v.outW, left = v.left, end = v.right + 1, deficit = v.deficit;
  const int32_t* const rowMap = w.rowMap;
  uint16_t* const counter = w.counter;
  int64_t start = at.start;
  int64_t made = 0;
  for (int64_t base = top; base <= bottom && made < outH; base += yDen) {
    for (uint32_t j = 0; j < yNum && made < outH; ++j, ++made, start += rowStep) {
      int64_t k = base + rowMap[j];
      if (k > bottom) k = bottom;
      const int16_t* lines[3];
      int n = 0;
      bool doubled = false;
      if (k > 0 && k < bottom && p > 1) {
        lines[n++] = runs + lineIndex[k - 1];
        lines[n++] = runs + lineIndex[k];
        if (p > 2) lines[n++] = runs + lineIndex[k + 1];
      } else {
        lines[n++] = runs + lineIndex[k];
        doubled = p > 1 && (k == 0 || k == bottom);
      }
      // Rows of a turned view are made in a row of their own and then
      // placed.
      const int64_t into = store.place ? 0 : start;
      // Lines without runs (most of a text page's) make a row of white.
      bool blank = true;
      for (int r = 0; r < n; ++r) blank = blank && lines[r][1] >= lines[r][2];
      if (blank) {
        store.blank(store, start);
        continue;
      }
      if constexpr (D != 0) {
        // Lines end where the next begins: their lengths tell their runs
        // (two values each) before any is read.
        const int64_t firstLine = k - (n > 1 ? 1 : 0);
        CountedLines counted;
        int64_t values = 0;
        for (int r = 0; r < n; ++r) {
          counted.numbers[r] = static_cast<uint32_t>(firstLine + r);
          counted.lines[r] = lines[r];
          counted.lengths[r] = lineIndex[firstLine + r + 1] - lineIndex[firstLine + r];
          values += counted.lengths[r];
        }
        if (values / 2 * kDenseRunsPerColumn >= int64_t{outW} * n) {
          rowByBits(n, counted, v, w, store, doubled, into);
          if (store.place) store.place(store, start);
          continue;
        }
      }
      for (int r = 0; r < n; ++r) CountLine(lines[r], left, end, v.map, w.first, counter, deficit);
      // Counts beyond the view (the map's last columns may reach outW).
      std::memset(counter + outW, 0, w.counterBytes - static_cast<size_t>(outW) * sizeof(uint16_t));
      // A border row counted alone stands for two rows.
      if (doubled)
        for (int32_t c = 0; c < outW; ++c) counter[c] = static_cast<uint16_t>(counter[c] * 2);
      store.store(store, counter, doubled ? 2 : n, into);
      if (store.place) store.place(store, start);
    }
  }
}

// The row loop of the view's reduction, chosen once.
void MakeRowsAt(int bitDen, const int16_t* runs, const uint32_t* lineIndex, const GreyView& v,
                const GreyWork& w, const RowStore& store, const Placement& at,
                const RowsByBits& byBits) {
  switch (bitDen) {
    case 2:
      return MakeRows<2>(runs, lineIndex, v, w, store, at, byBits.of[2]);
    case 3:
      return MakeRows<3>(runs, lineIndex, v, w, store, at, byBits.of[3]);
    case 4:
      return MakeRows<4>(runs, lineIndex, v, w, store, at, byBits.of[4]);
    default:
      return MakeRows<0>(runs, lineIndex, v, w, store, at, nullptr);
  }
}

// Pixel pairs of two 4-bit counts, of the table and of a border row
// counted alone (twice its count, of 2 D source pixels), and the same
// pixels as lanes for the shuffles of AVX2.
template <typename Pixel>
[[gnu::noinline]] void MakePairs(const Pixel* table, int32_t m, int32_t d, PixelPair<Pixel>* pairs,
                                 PixelPair<Pixel>* twicePairs, PixelLanes lanes[2]) {
  using Pair = PixelPair<Pixel>;
  constexpr int kPixelBits = 8 * sizeof(Pixel);
  for (int i = 0; i < 256; ++i) {
    const int c0 = i & 15, c1 = i >> 4;
    pairs[i] = static_cast<Pair>(table[c0] | (Pair{table[c1]} << kPixelBits));
    twicePairs[i] = static_cast<Pair>(StandsFor(table, m, 2 * c0, 2 * d) |
                                      (Pair{StandsFor(table, m, 2 * c1, 2 * d)} << kPixelBits));
  }
  for (int c = 0; c < 16; ++c)
    for (size_t b = 0; b < sizeof(Pixel); ++b) {
      lanes[0].byte[b][c] = static_cast<uint8_t>(pairs[c] >> (8 * b));
      lanes[1].byte[b][c] = static_cast<uint8_t>(twicePairs[c] >> (8 * b));
    }
}

// Whether every walk of the drawer stays inside the image's values: the
// index rises, every line starts at least three values before the end of
// the values in use, and those end in three equal values (a line's end
// values), which stop every walk that stops at a value not below the next.
// True of every image of the library.
bool WalksStayInside(const int16_t* runs, const uint32_t* lineIndex, uint32_t height) {
  const uint32_t used = lineIndex[height];
  if (!EndsInThreeEqual(runs, used)) return false;
  for (uint32_t i = 0; i < height; ++i)
    if (lineIndex[i] > lineIndex[i + 1] || lineIndex[i] > used - 3) return false;
  return true;
}

// The rows of the view in pixels of the screen's depth, through the
// depth's table (m the count it is built for): false when the column
// tables cannot be had.
template <typename Pixel>
bool DrawRows(const int16_t* runs, const uint32_t* lineIndex, const GreyView& v,
              const GreyWork& work, const BitmapToFill& fill, const Pixel* table, int32_t m) {
  ColumnTables<Pixel> columns;
  if (!MakeColumnTables(v.outW, work.widths, table, m, &columns)) return false;
  auto* pixels = static_cast<Pixel*>(fill.pixels);
  const int64_t rowPixels = static_cast<int64_t>(fill.stride / sizeof(Pixel));
  const Placement at = PlaceByAngle(v, rowPixels);
  WhitenUnwritten(v, at, rowPixels, table[0], pixels);
  if (at.drawn) {
    RowStore store;
    store.store = StoreRowOf<Pixel>;
    store.blank = BlankRowOf<Pixel>;
    PixelPair<Pixel> pairs[256], twicePairs[256];
    PixelLanes lanes[2];
    MakePairs<Pixel>(table, m, static_cast<int32_t>(v.xDen), pairs, twicePairs, lanes);
    store.pairs = pairs;
    store.twicePairs = twicePairs;
    store.lanes = CpuAvx2() ? lanes : nullptr;
    store.view = pixels;
    store.colStep = at.colStep;
    store.outW = v.outW;
    for (int r = 0; r < 4; ++r)
      store.byRows[r] = reinterpret_cast<const void* const*>(columns.byRows[r]);
    store.white = table[0];
    // A turned view's rows go through a row of their own (with room for
    // the last group of pixels a count writes at once); blank rows are
    // copies of one white row.
    const bool turned = at.colStep != 1;
    auto* row = static_cast<Pixel*>(
        turned ? LocalTableAlloc(static_cast<size_t>(RowPixels(v.outW) + kRowAlign) * sizeof(Pixel))
               : nullptr);
    auto* whiteRow =
        static_cast<Pixel*>(LocalTableAlloc(static_cast<size_t>(v.outW) * sizeof(Pixel)));
    if ((turned && !row) || !whiteRow) {
      LocalTableFree(row);
      LocalTableFree(whiteRow);
      FreeColumnTables(&columns);
      return false;
    }
    std::fill_n(whiteRow, v.outW, table[0]);
    store.whiteRow = whiteRow;
    store.pixels = turned ? static_cast<void*>(row) : pixels;
    store.place = turned ? PlaceRowOf<Pixel> : nullptr;
    MakeRowsAt(work.bitDen, runs, lineIndex, v, work, store, at, RowsByBitsOf<Pixel>());
    LocalTableFree(whiteRow);
    LocalTableFree(row);
  }
  FreeColumnTables(&columns);
  return true;
}

// The view at one depth (8, 16, 24 or 32): checked, clipped, counted and
// onto the device.
int32_t DrawGrey(HDC hdc, int depth, const int16_t* runs, const uint32_t* lineIndex,
                 uint16_t height, uint32_t xNum, uint32_t xDen, uint32_t yNum, uint32_t yDen,
                 int32_t angle, ClipRect* rect, int32_t x, int32_t y) {
  GreyView v;
  bool draw = false;
  const int32_t result =
      SetUpView(runs, lineIndex, height, xNum, xDen, yNum, yDen, angle, rect, &v, &draw);
  if (result != RloSuccess || !draw) return result;
  if (!WalksStayInside(runs, lineIndex, height)) {
    // A host's image whose lines or index lead past its values is drawn
    // from a cut of it as wide as the view's image: its lines all end
    // inside its own values.
    RloImage image{};
    image.runs = const_cast<int16_t*>(runs);
    image.lineIndex = const_cast<uint32_t*>(lineIndex);
    image.height = height;
    image.width = static_cast<uint16_t>(v.width);
    RloImage cut;
    const int32_t made = ClipRlo(&image, &cut, 0, 0, v.width - 1, height - 1);
    if (made != RloSuccess) return made;
    const int32_t drawn = DrawGrey(hdc, depth, cut.runs, cut.lineIndex, cut.height, xNum, xDen,
                                   yNum, yDen, angle, rect, x, y);
    FreeRunBlocks(cut.runs, cut.lineIndex);
    return drawn;
  }

  const int32_t built = depth == 8    ? BuildGreyTable8(v.xNum, v.xDen, v.p)
                        : depth == 16 ? BuildGreyTable16(v.xNum, v.xDen, v.p)
                                      : BuildGreyTable32(v.xNum, v.xDen, v.p);
  if (built != 0) return RloErrorBadArgument;
  const int32_t m = GreyMaxCount(v.xNum, v.xDen, v.p);

  const UINT bits = depth == 24 ? 32 : static_cast<UINT>(depth);
  // The view goes straight onto the device where it can (the same pixels
  // as a copy of it to (x, y), at the 16-bit place that copy takes).  A
  // quarter-turned view is written down its columns, which was measured
  // faster into a bitmap of its own rows, copied after.
  const bool quarter = v.turn == 90 || v.turn == 270;
  BitmapToFill fill;
  if ((quarter ||
       !StartFillOnDevice(&fill, hdc, static_cast<int16_t>(x), static_cast<int16_t>(y),
                          static_cast<int>(v.bitmapW), static_cast<int>(v.bitmapH), bits)) &&
      !StartBitmapToFill(&fill, static_cast<int>(v.bitmapW), static_cast<int>(v.bitmapH), bits))
    return RloErrorNoMemory;
  GreyWork work;
  if (!MakeWork(v, &work)) {
    AbandonBitmapToFill(&fill);
    return RloErrorNoMemory;
  }
  if (work.bitDen)
    work.keeping =
        StartKeptRows({runs, lineIndex, height, v.left, v.right, work.bitDen / 2, work.words,
                       int64_t{v.right - v.left + 1} * (v.bottom - v.top + 1)});
  const bool drawn = depth == 8 ? DrawRows<uint8_t>(runs, lineIndex, v, work, fill, greyTable8, m)
                     : depth == 16
                         ? DrawRows<uint16_t>(runs, lineIndex, v, work, fill, greyTable16, m)
                         : DrawRows<uint32_t>(runs, lineIndex, v, work, fill, greyTable32, m);
  FreeWork(&work);
  if (!drawn) {
    AbandonBitmapToFill(&fill);
    return RloErrorNoMemory;
  }
#ifdef _WIN32
  if (depth == 24) PackTo24(&fill);
#endif
  return BlitGreyView(hdc, &fill, x, y);
}

}  // namespace

int32_t DrawGreyAtDepth(HDC hdc, int depth, const int16_t* runs, const uint32_t* lineIndex,
                        uint16_t height, uint32_t xNum, uint32_t xDen, uint32_t yNum, uint32_t yDen,
                        int32_t angle, ClipRect* rect, int32_t x, int32_t y) {
  if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return RloErrorDeviceDepth;
  return DrawGrey(hdc, depth, runs, lineIndex, height, xNum, xDen, yNum, yDen, angle, rect, x, y);
}

}  // namespace rastel

extern "C" RLO_EXPORT int32_t RLO_API DrawGreyClipImageAtPoint(HDC hdc, const RloImage* image,
                                                               uint32_t xNum, uint32_t xDen,
                                                               uint32_t yNum, uint32_t yDen,
                                                               int32_t angle, const ClipRect* rect,
                                                               int32_t x, int32_t y) {
  const int depth = rastel::ProbeGreyDevice(hdc);
  if (depth == 0) return RloErrorProbe;
  // A rectangle needs two columns and two rows, unless the page itself is
  // only one pixel wide or high.
  const bool oneWide = image->width == 1 && rect->right == rect->left;
  const bool oneHigh = image->height == 1 && rect->bottom == rect->top;
  if ((rect->right <= rect->left && !oneWide) || (rect->bottom <= rect->top && !oneHigh))
    return RloErrorBadArgument;
  if (!rastel::GreyDepth(depth)) return RloErrorDeviceDepth;
  ClipRect clip = *rect;
  return rastel::DrawGreyAtDepth(hdc, depth, image->runs, image->lineIndex, image->height, xNum,
                                 xDen, yNum, yDen, angle, &clip, x, y);
}
