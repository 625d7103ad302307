// Reduced views in grey: one pass over the source runs counts the black
// source pixels under every target pixel, a table turns each count into the
// screen's grey, and the view reaches the device in one copy.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "rastel/geometry/geometry.h"
#include "rastel/image/rlo_lines.h"
#include "rastel/image/rlo_memory.h"
#include "rastel/platform/bitmap_to_fill.h"
#include "rastel/render/grey.h"
#include "rastel/render/run_bits.h"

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

// A target row is counted by bits when the lines of the row before held at
// least one run per this many target columns per line (measured by
// instruction and branch-miss counts on text, dithered and photo pages: at
// 1/2 a row has more target columns for its source width than at 1/3 or
// 1/4, and the run walk pays for those one by one).
template <int D>
constexpr int32_t kDenseRunsPerColumn = D == 2 ? 16 : 8;
// Every pixel byte of white, at both depths.
constexpr int kWhiteByte = 0xFF;

// The count tables have an entry for every count 0..kTopCount; a larger
// count shows as the top one (black).
constexpr int kTableEntries = 256;
constexpr int32_t kTopCount = kTableEntries - 1;
inline int32_t TableIndex(int32_t count) { return count > kTopCount ? kTopCount : count; }

// Scale numbers are 16-bit: the higher bits of the arguments are ignored.
constexpr uint32_t kScaleMask = 0xFFFF;

// Count the black pixels of one source line that lie in columns
// left..end - 1 into the target columns the map gives them.  `first[t]` is
// the first source column (from `left`) of target column t, so a run costs
// one step per target column it covers, not one per pixel.  Then, if target
// column 0 got any, add the source columns it lacks against column 1.
// Returns the number of runs read, the measure of the line's density.
inline int32_t CountLine(const int16_t* line, int32_t left, int32_t end, const uint16_t* map,
                         const int32_t* first, uint16_t* counter, int32_t deficit) {
  int k = 1;
  for (;; k += 2) {
    int32_t s = line[k], e = line[k + 1];
    if (s >= e) break;  // the end mark
    if (s < left) s = left;
    if (e > end) e = end;
    if (s >= e) {
      if (line[k + 1] >= end) break;  // every further run lies beyond the rectangle
      continue;
    }
    s -= left;
    e -= left;
    const int32_t ts = map[s], te = map[e - 1];
    if (ts == te) {
      counter[ts] = static_cast<uint16_t>(counter[ts] + (e - s));
      continue;
    }
    counter[ts] = static_cast<uint16_t>(counter[ts] + (first[ts + 1] - s));
    for (int32_t t = ts + 1; t < te; ++t)
      counter[t] = static_cast<uint16_t>(counter[t] + (first[t + 1] - first[t]));
    counter[te] = static_cast<uint16_t>(counter[te] + (e - first[te]));
  }
  if (counter[0] != 0) counter[0] = static_cast<uint16_t>(counter[0] + deficit);
  return k / 2;
}

// Dense rows (dithered greys, halftones) have many short runs, and walking
// them run by run costs a mispredicted branch or two each.  At 1/2, 1/3 and
// 1/4 across such rows are instead expanded into bits and counted through
// tables, a group of target columns per lookup.  The counts are those the
// run walk gives.
//
// A bit row holds source column left + i at bit i + D/2 (least significant
// bit first, 64 a word), so that target column t, whose source columns map
// to t = (i + D/2) / D, is exactly bits tD .. tD + D - 1.  Bits of columns
// beyond `right` stay clear.
static_assert(std::endian::native == std::endian::little,
              "bit rows are read a byte at a time and as words");

// Black columns left..right of one line of `length` values as bits of
// `row` (`words` words, all written), from bit `offset`, by toggles at
// every run start and end (run_bits.h), eight runs at a time with AVX2
// where the processor has it.  Returns the number of runs read.
inline int32_t ExpandLineBits(const int16_t* line, uint32_t length, int32_t left, int32_t right,
                              int32_t offset, uint64_t* row, int32_t words) {
  std::memset(row, 0, static_cast<size_t>(words) * sizeof(uint64_t));
  RowToggles<false> toggles(row);
  const int32_t at = offset - left;
  // Runs wholly left of the rectangle count nothing; one that starts left
  // of it starts at `left`; then the runs that end within it.
  int k = 1;
  int32_t s = line[1], e = line[2];
  while (s < e && e <= left) {
    k += 2;
    s = line[k];
    e = line[k + 1];
  }
  // Every run is cut at `left`: in order only the first can start left of
  // it, but a damaged line may go back, and its toggles must stay in the row
  // (a run wholly left of `left` toggles one bit twice).
  const bool groups = RunGroupsAvx2();
  int32_t retry = k;  // after a group is refused, eight runs one by one
  while (s < e && e <= right + 1) {
    if (groups && k >= retry) {
      const int32_t after = ToggleRunGroupsAvx2(line, k, length, left, right, at, toggles);
      if (after != k) {
        k = after;
        s = line[k];
        e = line[k + 1];
        continue;
      }
      retry = k + 16;
    }
    toggles.Toggle((s < left ? left : s) + at);
    toggles.Toggle((e < left ? left : e) + at);
    k += 2;
    s = line[k];
    e = line[k + 1];
  }
  // A run that reaches beyond the right edge of the rectangle ends there.
  if (s < e && s <= right) {
    toggles.Toggle((s < left ? left : s) + at);
    toggles.Toggle(right + 1 + at);
  }
  toggles.Finish();
  uint64_t carry = 0;
  for (int32_t i = 0; i < words; ++i) row[i] = ParityFromLsb(row[i], &carry);
  return (k + 1) / 2;
}

// A pair table is indexed by two 4-bit counts, the first in the low bits.
constexpr int kPairCountBits = 4;
constexpr int kPairCountMask = (1 << kPairCountBits) - 1;
constexpr int kPairEntries = 1 << (2 * kPairCountBits);

// For a reduction of 1/D across: a lookup takes kIndexBits bits, the
// columns of kPerIndex target columns, and gives their counts as 4-bit
// lanes of one value (no sum of three lines passes 3 x 4 = 12).  A chunk
// of kChunkBytes whole bytes holds whole groups.  Two adjacent lanes, one
// byte, index a table of pixel pairs.
template <int D>
struct BitCounting {
  static constexpr int kIndexBits = D == 3 ? 12 : 8;
  static constexpr int kPerIndex = kIndexBits / D;  // 4, 4 or 2: always whole pairs
  static constexpr int kChunkBytes = D == 3 ? 3 : 1;
  static constexpr int kIndexes = kChunkBytes * 8 / kIndexBits;
  static constexpr int kPerChunk = kIndexes * kPerIndex;
  using Lanes = uint16_t;  // at most four lanes
  static constexpr int kLaneBits = kPairCountBits;
  static constexpr uint32_t kPairMask = (1u << (2 * kLaneBits)) - 1;
  static_assert(kPerIndex % 2 == 0);
  static constexpr std::array<Lanes, (1 << kIndexBits)> kTable = [] {
    std::array<Lanes, (1 << kIndexBits)> table{};
    for (int v = 0; v < (1 << kIndexBits); ++v) {
      Lanes lanes = 0;
      for (int j = 0; j < kPerIndex; ++j)
        lanes |= static_cast<Lanes>(
                     std::popcount(static_cast<unsigned>((v >> (j * D)) & ((1 << D) - 1))))
                 << (kLaneBits * j);
      table[v] = lanes;
    }
    return table;
  }();
};

// Two pixels in one value, the first in the low half (bit rows and views
// are little-endian).
template <typename Pixel>
using PixelPair = std::conditional_t<sizeof(Pixel) == 1, uint16_t,
                                     std::conditional_t<sizeof(Pixel) == 2, uint32_t, uint64_t>>;

// The source lines of one target row counted by bits: their values and
// their lengths (to where the next line begins).
struct CountedLines {
  const int16_t* lines[3];
  uint32_t lengths[3];
};

// Black pixels among bits from .. from + count - 1 of a bit row.
inline int32_t BitsSet(const uint64_t* row, int64_t from, int count) {
  int32_t c = 0;
  for (int64_t bit = from; bit < from + count; ++bit)
    c += static_cast<int32_t>((row[bit >> 6] >> (bit & 63)) & 1);
  return c;
}

// Count the n (1 to 3) lines and store the pixels of target columns 0 ..
// w - 1, `step` pixels apart, as CountLine on each line in turn (column 0's
// deficit included), the doubling of a border row (mult 2) and StoreRow
// would.  Every column but the first and the last stands for D source
// columns: `pairs[c0 + 16 * c1]` holds the pixels of counts c0 and c1 for
// them (no sum of three lines of 4 columns passes 12).  The first and the
// last column look their counts (times mult) up in their own tables.
// `rows` has room for three bit rows of `words` words.  Returns the number
// of runs read.
template <int D, int kContiguous, int n, typename Pixel>
int32_t CountAndStoreByBits(const CountedLines& lines, int32_t left, int32_t right, int32_t w,
                            int32_t deficit, uint64_t* rows, int32_t words, const Pixel* look,
                            const PixelPair<Pixel>* pairs, const Pixel* firstTable,
                            const Pixel* lastTable, int32_t mult, Pixel* out, int64_t step) {
  using C = BitCounting<D>;
  using Pair = PixelPair<Pixel>;
  constexpr int kPixelBits = 8 * sizeof(Pixel);
  if (kContiguous) step = 1;
  int32_t runs = 0, count0 = 0, countLast = 0;
  // No target column reads a bit past `right`: the last one, w - 1, ends
  // at bit w D - 1, and w = (clipped width + D / 2) / D.
  const uint64_t* rowOf[3];
  for (int r = 0; r < n; ++r) {
    uint64_t* row = rows + r * words;
    rowOf[r] = row;
    runs += ExpandLineBits(lines.lines[r], lines.lengths[r], left, right, D / 2, row, words);
    // Black pixels among the first D bits, without a call for the count
    // (the build's baseline has no instruction for it).
    count0 += C::kTable[row[0] & ((1u << D) - 1)] & kPairCountMask;
    if (count0 != 0) count0 += deficit;
    countLast += BitsSet(row, int64_t{w - 1} * D, D);
  }
  // The pixels of the chunk of target columns t .. t + kPerChunk - 1 (those
  // before `end` only, for the last chunk).
  auto chunkPixels = [&]<bool kLast>(int32_t t, int32_t at, int32_t end) {
    uint32_t chunk[3] = {0, 0, 0};
    for (int r = 0; r < n; ++r) {
      const uint8_t* b = reinterpret_cast<const uint8_t*>(rowOf[r]) + at;
      if constexpr (C::kChunkBytes == 1) {
        chunk[r] = b[0];
      } else {
        // The byte after the chunk lies in the row too.
        uint32_t four;
        std::memcpy(&four, b, sizeof four);
        chunk[r] = four & 0xFFFFFF;
      }
    }
    for (int i = 0; i < C::kIndexes; ++i) {
      constexpr uint32_t mask = (1u << C::kIndexBits) - 1;
      const int shift = i * C::kIndexBits;
      uint32_t sum = C::kTable[(chunk[0] >> shift) & mask];
      if (n > 1) sum += C::kTable[(chunk[1] >> shift) & mask];
      if (n > 2) sum += C::kTable[(chunk[2] >> shift) & mask];
      for (int j = 0; j < C::kPerIndex; j += 2) {
        const int32_t col = t + i * C::kPerIndex + j;
        const Pair pair = pairs[(sum >> (C::kLaneBits * j)) & C::kPairMask];
        if (kContiguous && (!kLast || col + 1 < end)) {
          std::memcpy(out + col, &pair, sizeof pair);
        } else {
          if (!kLast || col < end) out[col * step] = static_cast<Pixel>(pair);
          if (!kLast || col + 1 < end)
            out[(col + 1) * step] = static_cast<Pixel>(pair >> kPixelBits);
        }
      }
    }
  };
  int32_t t = 0, at = 0;
  // Eight chunks at a time, and where no line has a black pixel in them
  // (most of a page of text), their target columns white at once.
  constexpr int kBlockBytes = 8 * C::kChunkBytes;
  constexpr int32_t kBlockColumns = 8 * C::kPerChunk;
  const Pixel white = look[0];
  auto storePair = [&](int32_t col, Pair pair) {
    if (kContiguous) {
      std::memcpy(out + col, &pair, sizeof pair);
    } else {
      out[col * step] = static_cast<Pixel>(pair);
      out[(col + 1) * step] = static_cast<Pixel>(pair >> kPixelBits);
    }
  };
  constexpr uint64_t kOdd1 = 0x5555555555555555, kLow2 = 0x3333333333333333;
  constexpr uint64_t kLow4 = 0x0F0F0F0F0F0F0F0F;
  for (; t + kBlockColumns <= w; t += kBlockColumns, at += kBlockBytes) {
    uint64_t any = 0, words[3][C::kChunkBytes] = {};
    for (int r = 0; r < n; ++r) {
      for (int q = 0; q < C::kChunkBytes; ++q) {
        std::memcpy(&words[r][q], reinterpret_cast<const uint8_t*>(rowOf[r]) + at + 8 * q,
                    sizeof words[r][q]);
        any |= words[r][q];
      }
    }
    if (any == 0) {
      for (int32_t i = 0; i < kBlockColumns; ++i) out[(t + i) * step] = white;
      continue;
    }
    if constexpr (D == 2) {
      // A word of each line at once: the black pixels of every 2-bit field
      // (a target column), summed over the lines in 4-bit fields, the even
      // columns' and the odd ones' apart; then the counts of two adjacent
      // columns a byte, the index of their pixel pair.
      uint64_t even = 0, odd = 0;
      for (int r = 0; r < n; ++r) {
        const uint64_t x = words[r][0], c = x - ((x >> 1) & kOdd1);
        even += c & kLow2;
        odd += (c >> 2) & kLow2;
      }
      const uint64_t first = (even & kLow4) | ((odd & kLow4) << 4);    // columns 4m, 4m + 1
      const uint64_t second = ((even >> 4) & kLow4) | (odd & ~kLow4);  // columns 4m + 2, 4m + 3
      for (int m = 0; m < 8; ++m) {
        storePair(t + 4 * m, pairs[(first >> (8 * m)) & 0xFF]);
        storePair(t + 4 * m + 2, pairs[(second >> (8 * m)) & 0xFF]);
      }
      continue;
    } else if constexpr (D == 4) {
      // The same with 4-bit fields: two adjacent columns' counts a byte.
      uint64_t sum = 0;
      for (int r = 0; r < n; ++r) {
        const uint64_t x = words[r][0], c = x - ((x >> 1) & kOdd1);
        sum += (c & kLow2) + ((c >> 2) & kLow2);
      }
      for (int m = 0; m < 8; ++m) storePair(t + 2 * m, pairs[(sum >> (8 * m)) & 0xFF]);
      continue;
    }
    for (int i = 0; i < 8; ++i)
      chunkPixels.template operator()<false>(t + i * C::kPerChunk, at + i * C::kChunkBytes, w);
  }
  for (; t + C::kPerChunk <= w; t += C::kPerChunk, at += C::kChunkBytes)
    chunkPixels.template operator()<false>(t, at, w);
  if (t < w) chunkPixels.template operator()<true>(t, at, w);
  if (w > 1) out[(w - 1) * step] = lastTable[TableIndex(mult * countLast)];
  out[0] = firstTable[TableIndex(mult * count0)];
  return runs;
}

// Turn one row of counts into pixels, `step` pixels apart, each through
// the table of its column (by the source pixels it stands for), and clear
// the counters for the next row.  Counts beyond the table show black, as
// the table's own top entries do.  Most of a page is white: four counters of 0
// at once become four white pixels, and where the pixels are adjacent,
// sixteen at once are one copy.
template <int kContiguous, typename Pixel>
inline void StoreRow(uint16_t* counter, int32_t w, const Pixel* const* tables, Pixel white,
                     Pixel* out, int64_t step) {
  if (kContiguous) step = 1;
  auto four = [&](int32_t c) {
    uint64_t counts;
    std::memcpy(&counts, counter + c, sizeof counts);
    if (counts == 0) {
      for (int i = 0; i < 4; ++i) out[(c + i) * step] = white;
    } else {
      for (int i = 0; i < 4; ++i) {
        const uint16_t n = counter[c + i];
        out[(c + i) * step] = tables[c + i][TableIndex(n)];
      }
      std::memset(counter + c, 0, sizeof counts);
    }
  };
  int32_t c = 0;
  if constexpr (kContiguous) {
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
  }
  for (; c + 4 <= w; c += 4) four(c);
  for (; c < w; ++c) {
    const uint16_t n = counter[c];
    out[c * step] = tables[c][TableIndex(n)];
    counter[c] = 0;
  }
}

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
  // bit rows of the clipped width, its offset and a chunk of slack.
  int bitDen;     // 2, 3 or 4 when they do, else 0
  int32_t words;  // words per bit row
  uint64_t* bitRows;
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
  w->bitDen = v.xNum == 1 && v.xDen >= 2 && v.xDen <= 4 ? static_cast<int>(v.xDen) : 0;
  w->words = static_cast<int32_t>((clipW + kBitRowSlack + 63) / 64 + 1);
  w->bitRows = w->bitDen ? static_cast<uint64_t*>(LocalTableAlloc(
                               3 * static_cast<size_t>(w->words) * sizeof(uint64_t)))
                         : nullptr;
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

// Where target pixel (col, row i) goes: a start and a step per column,
// advanced by one row step per target row.  Angles other than the four
// quarter turns draw nothing.
struct Placement {
  bool drawn;
  int64_t start, colStep, rowStep;
};

Placement PlaceByAngle(const GreyView& v) {
  const int64_t w = v.bitmapW;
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
void WhitenUnwritten(const GreyView& v, const Placement& at, Pixel white, Pixel* pixels) {
  auto fill = [&](Pixel* from, int64_t count) {
    if constexpr (sizeof(Pixel) == 4)
      std::fill(from, from + count, white);
    else
      std::memset(from, kWhiteByte, static_cast<size_t>(count) * sizeof(Pixel));
  };
  if (!at.drawn) {
    fill(pixels, v.bitmapW * v.bitmapH);
    return;
  }
  const int64_t used = v.turn == 0 || v.turn == 180 ? v.outW : v.outH;
  for (int64_t r = 0; r < v.bitmapH; ++r) fill(pixels + r * v.bitmapW + used, v.bitmapW - used);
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
bool MakeColumnTables(const GreyView& v, const int32_t* widths, const Pixel* table, int32_t m,
                      ColumnTables<Pixel>* ct) {
  *ct = ColumnTables<Pixel>{};
  // The different widths, few (the rounded factor, one more or less, the
  // first and the last column).
  int32_t distinct[8];
  int count = 0;
  bool many = false;
  for (int32_t c = 0; c < v.outW && !many; ++c) {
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
        static_cast<const Pixel**>(LocalTableAlloc(static_cast<size_t>(v.outW) * sizeof(Pixel*)));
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
    for (int32_t c = 0; c < v.outW; ++c) {
      int k = 0;
      while (distinct[k] != widths[c]) ++k;
      const int32_t stands = widths[c] * r;
      ct->byRows[r][c] =
          stands == m || stands == 0 ? table : ct->made + ((r - 1) * count + k) * kTableEntries;
    }
  return true;
}

// The table from count to screen value, the tables of every column, and
// for counting by bits the pixel pairs of counts below 16 of the columns
// between the first and the last (which stand for D source columns each):
// of the table, and of a border row counted alone (its count doubled,
// standing for two rows).
template <typename Pixel>
struct GreyLookup {
  const Pixel* table;
  Pixel white;
  ColumnTables<Pixel> columns;
  PixelPair<Pixel> pairs[kPairEntries], twicePairs[kPairEntries];
};

// Count n (1 to 3) lines by bits and store the target row: the line count
// becomes a template argument here, once per row.  Kept out of the row loop
// so that the table lookups have the registers to themselves.
template <int D, int kContiguous, typename Pixel>
[[gnu::noinline]] int32_t RowByBits(int n, const CountedLines& lines, bool doubled,
                                    const GreyView& v, const GreyWork& w,
                                    const GreyLookup<Pixel>& look, Pixel* out, int64_t step) {
  const int rows = doubled ? 2 : n;
  const Pixel* firstTable = look.columns.byRows[rows][0];
  const Pixel* lastTable = look.columns.byRows[rows][v.outW - 1];
  const int32_t mult = doubled ? 2 : 1;
  switch (n) {
    case 1:
      return CountAndStoreByBits<D, kContiguous, 1>(
          lines, v.left, v.right, v.outW, v.deficit, w.bitRows, w.words, look.table,
          doubled ? look.twicePairs : look.pairs, firstTable, lastTable, mult, out, step);
    case 2:
      return CountAndStoreByBits<D, kContiguous, 2>(lines, v.left, v.right, v.outW, v.deficit,
                                                    w.bitRows, w.words, look.table, look.pairs,
                                                    firstTable, lastTable, mult, out, step);
    default:
      return CountAndStoreByBits<D, kContiguous, 3>(lines, v.left, v.right, v.outW, v.deficit,
                                                    w.bitRows, w.words, look.table, look.pairs,
                                                    firstTable, lastTable, mult, out, step);
  }
}

// Count a target row run by run and store it.  Returns the runs read.
template <int kContiguous, typename Pixel>
inline int32_t RowByRuns(int n, const int16_t* const* lines, bool doubled, const GreyView& v,
                         const GreyWork& w, const GreyLookup<Pixel>& look, Pixel* out,
                         int64_t step) {
  uint16_t* const counter = w.counter;
  const int32_t outW = v.outW, left = v.left, end = v.right + 1, deficit = v.deficit;
  int32_t runs = 0;
  for (int r = 0; r < n; ++r)
    runs += CountLine(lines[r], left, end, v.map, w.first, counter, deficit);
  if (doubled)
    for (int32_t c = 0; c < outW; ++c) counter[c] = static_cast<uint16_t>(counter[c] * 2);
  StoreRow<kContiguous>(counter, outW, look.columns.byRows[doubled ? 2 : n], look.white, out, step);
  // Counts beyond the view (the map's last columns may reach outW).
  std::memset(counter + outW, 0, w.counterBytes - static_cast<size_t>(outW) * sizeof(uint16_t));
  return runs;
}

// Make every target row in order, group by group of yNum rows per yDen
// source rows.  D is the reduction counted by bits (0: none); kContiguous
// says that target columns are adjacent pixels (angle 0).
template <int D, int kContiguous, typename Pixel>
void MakeRows(const int16_t* runs, const uint32_t* lineIndex, const GreyView& v, const GreyWork& w,
              const GreyLookup<Pixel>& look, const Placement& at, Pixel* pixels) {
  const int64_t step = kContiguous ? 1 : at.colStep, rowStep = at.rowStep;
  const int64_t top = v.top, bottom = v.bottom, outH = v.outH;
  const uint32_t yNum = v.yNum, yDen = v.yDen;
  const int32_t p = v.p, outW = v.outW;
  const int32_t* const rowMap = w.rowMap;
  int64_t start = at.start;
  // Runs in the lines counted for the last target row: the next row goes
  // by bits when they were many for its width (counting by bits costs about
  // a step per word of each line and per group of target columns).
  int32_t lastRuns = 0;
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
      Pixel* out = pixels + start;
      if constexpr (D != 0) {
        if (lastRuns * kDenseRunsPerColumn<D> >= outW * n) {
          CountedLines counted;
          const int64_t firstLine = k - (n > 1 ? 1 : 0);
          for (int r = 0; r < n; ++r) {
            counted.lines[r] = lines[r];
            // Lines end where the next begins.
            counted.lengths[r] = lineIndex[firstLine + r + 1] - lineIndex[firstLine + r];
          }
          lastRuns = RowByBits<D, kContiguous>(n, counted, doubled, v, w, look, out, step);
          continue;
        }
      }
      lastRuns = RowByRuns<kContiguous>(n, lines, doubled, v, w, look, out, step);
    }
  }
}

// The row loop of the view's reduction and placement, chosen once.
template <int kContiguous, typename Pixel>
void MakeRowsAt(int bitDen, const int16_t* runs, const uint32_t* lineIndex, const GreyView& v,
                const GreyWork& w, const GreyLookup<Pixel>& look, const Placement& at,
                Pixel* pixels) {
  switch (bitDen) {
    case 2:
      return MakeRows<2, kContiguous>(runs, lineIndex, v, w, look, at, pixels);
    case 3:
      return MakeRows<3, kContiguous>(runs, lineIndex, v, w, look, at, pixels);
    case 4:
      return MakeRows<4, kContiguous>(runs, lineIndex, v, w, look, at, pixels);
    default:
      return MakeRows<0, kContiguous>(runs, lineIndex, v, w, look, at, pixels);
  }
}

// Make the finished pixels a bitmap and copy it to (x, y) of hdc: 0, or
// 102 with the bitmap to fill released when a device object cannot be had
// (or the device cannot take the bitmap).
int32_t BlitView(HDC hdc, BitmapToFill* fill, int32_t x, int32_t y) {
  HDC memory = CreateCompatibleDC(hdc);
  if (!memory) {
    AbandonBitmapToFill(fill);
    return RloErrorNoMemory;
  }
  const int width = fill->width, height = fill->height;
  HBITMAP bitmap = FinishBitmapToFill(fill);
  if (!bitmap) {
    DeleteDC(memory);
    return RloErrorNoMemory;
  }
  // A device of another depth than the probed one takes no such bitmap.
  HGDIOBJ previous = SelectObject(memory, bitmap);
  if (!previous) {
    DeleteObject(bitmap);
    DeleteDC(memory);
    return RloErrorNoMemory;
  }
  BitBlt(hdc, static_cast<int16_t>(x), static_cast<int16_t>(y), width, height, memory, 0, 0,
         SRCCOPY);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return RloSuccess;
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

#ifdef _WIN32
// A 24-bit device takes bitmaps of 3-byte pixels: the 32-bit rows packed
// in place (every packed row is shorter than the rows before it), the
// bitmap then made at 24 bits.
void PackTo24(BitmapToFill* fill) {
  const size_t from = static_cast<size_t>(fill->width) * 4;
  const size_t to = (static_cast<size_t>(fill->width) * 24 + 15) / 16 * 2;
  auto* bytes = static_cast<uint8_t*>(fill->pixels);
  for (int r = 0; r < fill->height; ++r) {
    const uint8_t* in = bytes + r * from;
    uint8_t* out = bytes + r * to;
    for (int c = 0; c < fill->width; ++c) std::memmove(out + 3 * c, in + 4 * c, 3);
  }
  fill->bitsPerPixel = 24;
}
#endif

template <typename Pixel>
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
    const int32_t drawn = DrawGrey<Pixel>(hdc, depth, cut.runs, cut.lineIndex, cut.height, xNum,
                                          xDen, yNum, yDen, angle, rect, x, y);
    FreeRunBlocks(cut.runs, cut.lineIndex);
    return drawn;
  }

  const int32_t built = depth == 8    ? BuildGreyTable8(v.xNum, v.xDen, v.p)
                        : depth == 16 ? BuildGreyTable16(v.xNum, v.xDen, v.p)
                                      : BuildGreyTable32(v.xNum, v.xDen, v.p);
  if (built != 0) return RloErrorBadArgument;
  const int32_t m = GreyMaxCount(v.xNum, v.xDen, v.p);
  GreyLookup<Pixel> look;
  if constexpr (sizeof(Pixel) == 1)
    look.table = greyTable8;
  else if constexpr (sizeof(Pixel) == 2)
    look.table = greyTable16;
  else
    look.table = greyTable32;
  look.white = look.table[0];
  constexpr int kPixelBits = 8 * sizeof(Pixel);
  // A border row counted alone and doubled, in the columns counted by bits
  // (D source columns each): twice its count, of 2 D source pixels.
  const int32_t d = static_cast<int32_t>(v.xDen);
  for (int i = 0; i < kPairEntries; ++i) {
    using Pair = PixelPair<Pixel>;
    const int first = i & kPairCountMask, second = i >> kPairCountBits;
    look.pairs[i] = static_cast<Pair>(look.table[first] | (Pair{look.table[second]} << kPixelBits));
    look.twicePairs[i] =
        static_cast<Pair>(StandsFor(look.table, m, 2 * first, 2 * d) |
                          (Pair{StandsFor(look.table, m, 2 * second, 2 * d)} << kPixelBits));
  }

  const UINT bits = depth == 24 ? 32 : static_cast<UINT>(depth);
  BitmapToFill fill;
  if (!StartBitmapToFill(&fill, static_cast<int>(v.bitmapW), static_cast<int>(v.bitmapH), bits))
    return RloErrorNoMemory;
  GreyWork work;
  if (!MakeWork(v, &work)) {
    AbandonBitmapToFill(&fill);
    return RloErrorNoMemory;
  }
  if (!MakeColumnTables(v, work.widths, look.table, m, &look.columns)) {
    FreeWork(&work);
    AbandonBitmapToFill(&fill);
    return RloErrorNoMemory;
  }
  auto* pixels = static_cast<Pixel*>(fill.pixels);
  const Placement at = PlaceByAngle(v);
  WhitenUnwritten(v, at, look.white, pixels);
  if (at.drawn) {
    if (at.colStep == 1)
      MakeRowsAt<1>(work.bitDen, runs, lineIndex, v, work, look, at, pixels);
    else
      MakeRowsAt<0>(work.bitDen, runs, lineIndex, v, work, look, at, pixels);
  }
  FreeColumnTables(&look.columns);
  FreeWork(&work);
#ifdef _WIN32
  if (depth == 24) PackTo24(&fill);
#endif
  return BlitView(hdc, &fill, x, y);
}

}  // namespace

int32_t DrawGreyAtDepth(HDC hdc, int depth, const int16_t* runs, const uint32_t* lineIndex,
                        uint16_t height, uint32_t xNum, uint32_t xDen, uint32_t yNum, uint32_t yDen,
                        int32_t angle, ClipRect* rect, int32_t x, int32_t y) {
  switch (depth) {
    case 8:
      return DrawGrey<uint8_t>(hdc, depth, runs, lineIndex, height, xNum, xDen, yNum, yDen, angle,
                               rect, x, y);
    case 16:
      return DrawGrey<uint16_t>(hdc, depth, runs, lineIndex, height, xNum, xDen, yNum, yDen, angle,
                                rect, x, y);
    case 24:
    case 32:
      return DrawGrey<uint32_t>(hdc, depth, runs, lineIndex, height, xNum, xDen, yNum, yDen, angle,
                                rect, x, y);
    default:
      return RloErrorDeviceDepth;
  }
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
