// Reduced views in grey: one pass over the source runs counts the black
// source pixels under every target pixel, a table turns each count into the
// screen's grey, and the view reaches the device in one copy.
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "rastel/geometry/geometry.h"
#include "rastel/image/rlo_lines.h"
#include "rastel/image/rlo_memory.h"
#include "rastel/platform/gdi_direct.h"
#include "rastel/render/grey.h"

namespace rastel {

namespace {

#ifdef _WIN32
constexpr bool kDirect = false;
#else
constexpr bool kDirect = true;
#endif

// Views are bitmaps of signed 16-bit extent, like the columns of the image.
constexpr int64_t kMaxExtent = 32767;

// Count the black pixels of one source line that lie in columns
// left..right into the target columns the map gives them.  `first[t]` is
// the first source column (from `left`) of target column t, so a run costs
// one step per target column it covers, not one per pixel.  Then, if target
// column 0 got any, add the source columns it lacks against column 1.
// Returns the number of runs read, the measure of the line's density.
inline int32_t CountLine(const int16_t* line, int32_t left, int32_t right, const uint16_t* map,
                         const int32_t* first, uint16_t* counter, int32_t deficit) {
  int k = 1;
  for (;; k += 2) {
    int32_t s = line[k], e = line[k + 1];
    if (s >= e) break;  // the end mark
    if (s < left) s = left;
    if (e > right + 1) e = right + 1;
    if (s >= e) {
      if (line[k + 1] > right) break;  // every further run lies beyond the rectangle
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

// Black columns left..right of one line as bits of `row` (`words` words,
// all written), from bit `offset`.  Every run start and end toggles its
// bit; a running parity along the row then sets exactly the columns inside
// runs (two toggles and a pass over the words cost less than filling each
// run's bits).  Returns the number of runs read.
inline int32_t ExpandLineBits(const int16_t* line, int32_t left, int32_t right, int32_t offset,
                              uint64_t* row, int32_t words) {
  std::memset(row, 0, static_cast<size_t>(words) * sizeof(uint64_t));
  auto toggle = [row, at = offset - left](int32_t column) {
    const int32_t bit = column + at;
    row[bit >> 6] ^= uint64_t{1} << (bit & 63);
  };
  // Runs wholly left of the rectangle count nothing; one that starts left
  // of it starts at `left`; then the runs that end within it.
  int k = 1;
  int32_t s = line[1], e = line[2];
  while (s < e && e <= left) {
    k += 2;
    s = line[k];
    e = line[k + 1];
  }
  if (s < left) s = left;
  while (s < e && e <= right + 1) {
    toggle(s);
    toggle(e);
    k += 2;
    s = line[k];
    e = line[k + 1];
  }
  // A run that reaches beyond the right edge of the rectangle ends there.
  if (s < e && s <= right) {
    toggle(s);
    toggle(right + 1);
  }
  uint64_t carry = 0;
  for (int32_t i = 0; i < words; ++i) {
    uint64_t v = row[i];
    v ^= v << 1;
    v ^= v << 2;
    v ^= v << 4;
    v ^= v << 8;
    v ^= v << 16;
    v ^= v << 32;
    v ^= carry;
    carry = 0 - (v >> 63);
    row[i] = v;
  }
  return (k + 1) / 2;
}

// For a reduction of 1/D across: a lookup takes kIndexBits bits, the
// columns of kPerIndex target columns, and gives their counts as 16-bit
// lanes of one value.  A chunk of kChunkBytes whole bytes holds whole
// groups.
template <int D>
struct BitCounting {
  static constexpr int kIndexBits = D == 3 ? 6 : 8;
  static constexpr int kPerIndex = kIndexBits / D;
  static constexpr int kChunkBytes = D == 3 ? 3 : 1;
  static constexpr int kIndexes = kChunkBytes * 8 / kIndexBits;
  static constexpr int kPerChunk = kIndexes * kPerIndex;
  using Lanes = uint32_t;  // 8-bit lanes: no sum of three lines passes 12
  static constexpr std::array<Lanes, (1 << kIndexBits)> kTable = [] {
    std::array<Lanes, (1 << kIndexBits)> table{};
    for (int v = 0; v < (1 << kIndexBits); ++v) {
      Lanes lanes = 0;
      for (int j = 0; j < kPerIndex; ++j)
        lanes |= static_cast<Lanes>(std::popcount(static_cast<unsigned>((v >> (j * D)) & ((1 << D) - 1))))
                 << (8 * j);
      table[v] = lanes;
    }
    return table;
  }();
};

// Count the n (1 to 3) lines and store the pixels of target columns 0 ..
// w - 1, `step` pixels apart, as CountLine on each line in turn (column 0's
// deficit included), the doubling of a border row and StoreRow would.  No
// column but the first can pass the table here (at most 3 lines of 4
// columns).  `rows` has room for three bit rows of `words` words.  Returns
// the number of runs read.
template <int D, int kContiguous, int n, typename Pixel>
int32_t CountAndStoreByBits(const int16_t* const* lines, bool doubled, int32_t left,
                            int32_t right, int32_t w, int32_t deficit, uint64_t* rows,
                            int32_t words, const Pixel* table, const Pixel* twiceTable, Pixel* out,
                            int64_t step) {
  using C = BitCounting<D>;
  if (kContiguous) step = 1;
  int32_t runs = 0, count0 = 0;
  for (int r = 0; r < n; ++r) {
    uint64_t* row = rows + r * words;
    runs += ExpandLineBits(lines[r], left, right, D / 2, row, words);
    count0 += std::popcount(row[0] & ((uint64_t{1} << D) - 1));
    if (count0 != 0) count0 += deficit;
  }
  // A border row counted alone and doubled looks its counts up doubled.
  const Pixel* look = doubled ? twiceTable : table;
  const auto* bytes = reinterpret_cast<const uint8_t*>(rows);
  const size_t rowBytes = static_cast<size_t>(words) * sizeof(uint64_t);
  // The pixels of the chunk of target columns t .. t + kPerChunk - 1 (those
  // before `end` only, for the last chunk).
  auto chunkPixels = [&]<bool kLast>(int32_t t, int32_t at, int32_t end) {
    uint32_t chunk[3] = {0, 0, 0};
    for (int r = 0; r < n; ++r) {
      const uint8_t* b = bytes + r * rowBytes + at;
      chunk[r] = C::kChunkBytes == 1 ? b[0] : b[0] | (b[1] << 8) | (b[2] << 16);
    }
    for (int i = 0; i < C::kIndexes; ++i) {
      constexpr uint32_t mask = (1u << C::kIndexBits) - 1;
      const int shift = i * C::kIndexBits;
      uint32_t sum = C::kTable[(chunk[0] >> shift) & mask];
      if (n > 1) sum += C::kTable[(chunk[1] >> shift) & mask];
      if (n > 2) sum += C::kTable[(chunk[2] >> shift) & mask];
      for (int j = 0; j < C::kPerIndex; ++j) {
        const int32_t col = t + i * C::kPerIndex + j;
        if (!kLast || col < end) out[col * step] = look[(sum >> (8 * j)) & 0xFF];
      }
    }
  };
  int32_t t = 0, at = 0;
  for (; t + C::kPerChunk <= w; t += C::kPerChunk, at += C::kChunkBytes)
    chunkPixels.template operator()<false>(t, at, w);
  if (t < w) chunkPixels.template operator()<true>(t, at, w);
  out[0] = look[count0 > 255 ? 255 : count0];
  return runs;
}

// Turn one row of counts into pixels, `step` pixels apart, and clear the
// counters for the next row.  Counts beyond the table show black, as the
// table's own top entries do.  Most of a page is white: four counters of 0
// at once become four white pixels.
template <int kContiguous, typename Pixel>
inline void StoreRow(uint16_t* counter, int32_t w, const Pixel* table, Pixel* out, int64_t step) {
  if (kContiguous) step = 1;
  const Pixel white = table[0];
  int32_t c = 0;
  for (; c + 4 <= w; c += 4) {
    uint64_t four;
    std::memcpy(&four, counter + c, sizeof four);
    if (four == 0) {
      for (int i = 0; i < 4; ++i) out[(c + i) * step] = white;
    } else {
      for (int i = 0; i < 4; ++i) {
        const uint16_t n = counter[c + i];
        out[(c + i) * step] = table[n > 255 ? 255 : n];
      }
      std::memset(counter + c, 0, sizeof four);
    }
  }
  for (; c < w; ++c) {
    const uint16_t n = counter[c];
    out[c * step] = table[n > 255 ? 255 : n];
    counter[c] = 0;
  }
}

template <typename Pixel>
int32_t DrawGrey(HDC hdc, const int16_t* runs, const uint32_t* lineIndex, uint16_t height,
                 uint32_t xNum, uint32_t xDen, uint32_t yNum, uint32_t yDen, int32_t angle,
                 ClipRect* rect, int32_t x, int32_t y) {
  constexpr bool sixteen = sizeof(Pixel) == 2;
  xNum &= 0xFFFF;
  xDen &= 0xFFFF;
  yNum &= 0xFFFF;
  yDen &= 0xFFFF;
  if (xNum == 0 || xDen == 0 || yNum == 0 || yDen == 0) return RloErrorBadArgument;
  {
    const uint32_t gx = static_cast<uint32_t>(Gcd(static_cast<int32_t>(xNum), static_cast<int32_t>(xDen)));
    const uint32_t gy = static_cast<uint32_t>(Gcd(static_cast<int32_t>(yNum), static_cast<int32_t>(yDen)));
    xNum /= gx;
    xDen /= gx;
    yNum /= gy;
    yDen /= gy;
  }
  // An image without lines has nothing to show (and no first line to read).
  if (height == 0 || !runs || !lineIndex) return RloSuccess;

  const int32_t width = RloLineEdge(runs + lineIndex[0]);
  if (rect->left < 0) rect->left = 0;
  if (rect->top < 0) rect->top = 0;
  if (rect->right > width - 1) rect->right = width - 1;
  if (rect->bottom > static_cast<int16_t>(height) - 1) rect->bottom = static_cast<int16_t>(height) - 1;
  if (rect->bottom <= rect->top || rect->right <= rect->left) return RloSuccess;
  const int32_t left = rect->left, top = rect->top, right = rect->right, bottom = rect->bottom;

  const int64_t clipW = right - left + 1, clipH = bottom - top + 1;
  int64_t outW = (clipW * xNum + xDen / 2) / xDen;
  int64_t outH = (clipH * yNum + yDen / 2) / yDen;
  if (outW < 1) outW = 1;
  if (outH < 1) outH = 1;
  // Target columns are 16-bit entries of the column map.
  if (outW > kMaxExtent || outH > kMaxExtent) return RloErrorBadArgument;
  const int32_t p = static_cast<int32_t>((yDen + yNum / 2) / yNum);

  const int slot = GetColumnMap(static_cast<int32_t>(xNum), static_cast<int32_t>(xDen),
                                static_cast<int32_t>(clipW));
  if (slot < 0) return RloErrorNoMemory;
  const uint16_t* map = ColumnMapSlotAt(slot).map;
  const int32_t deficit = ColumnMapSlotAt(slot).leftDeficit;

  if ((sixteen ? BuildGreyTable16(xNum, xDen, p) : BuildGreyTable8(xNum, xDen, p)) != 0)
    return RloErrorBadArgument;
  const Pixel* table;
  if constexpr (sixteen)
    table = greyTable16;
  else
    table = greyTable8;

  const int turn = static_cast<int16_t>(angle);
  const bool quarter = turn != 0 && turn != 180;
  const int64_t s = (outW + 15) / 16 * 16;
  const int64_t bitmapW = quarter ? (outH + 15) / 16 * 16 : s;
  const int64_t bitmapH = quarter ? outW : outH;
  const size_t pixelBytes = static_cast<size_t>(bitmapW * bitmapH) * sizeof(Pixel);

  // On Windows the view is made in a block and the bitmap made from it;
  // elsewhere the view is written straight into the bitmap's own pixels
  // (rows of S or SR pixels either way), which saves a pass over them.
  Pixel* block = kDirect ? nullptr : static_cast<Pixel*>(BlockAlloc(pixelBytes));
  // S + 1 counters, and room for the last group of target columns counted
  // through a table to overrun the view.
  const size_t counterCount = static_cast<size_t>(s) + 1 + 16;
  auto* counter = static_cast<uint16_t*>(LocalTableAlloc(counterCount * sizeof(uint16_t), true));
  auto* rowMap = static_cast<int32_t*>(LocalTableAlloc(yNum * sizeof(int32_t)));
  // First source column of every target column 0..S + 1 (the map's inverse).
  auto* first = static_cast<int32_t*>(LocalTableAlloc((static_cast<size_t>(s) + 2) * sizeof(int32_t)));
  // Reductions of 1/2, 1/3 and 1/4 across count dense rows by bits: three
  // bit rows of the clipped width, its offset and a chunk of slack.
  const int bitDen = xNum == 1 && xDen >= 2 && xDen <= 4 ? static_cast<int>(xDen) : 0;
  const int32_t words = static_cast<int32_t>((clipW + 4 + 24 + 63) / 64 + 1);
  auto* bitRows =
      bitDen ? static_cast<uint64_t*>(LocalTableAlloc(3 * static_cast<size_t>(words) * sizeof(uint64_t)))
             : nullptr;
  auto release = [&] {
    BlockFree(block);
    LocalTableFree(counter);
    LocalTableFree(rowMap);
    LocalTableFree(first);
    LocalTableFree(bitRows);
  };
  if ((!kDirect && !block) || !counter || !rowMap || !first || (bitDen && !bitRows)) {
    release();
    return RloErrorNoMemory;
  }
  Pixel* pixels = block;
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  // Device context and bitmap, or 102 with everything released.
  auto makeBitmap = [&]() -> bool {
    memory = CreateCompatibleDC(hdc);
    if (!memory) {
      release();
      return false;
    }
#ifdef _WIN32
    bitmap = CreateBitmap(static_cast<int>(bitmapW), static_cast<int>(bitmapH), 1, sixteen ? 16 : 8,
                          pixels);
#else
    void* bits = nullptr;
    bitmap = CreateBitmapToFill(static_cast<int>(bitmapW), static_cast<int>(bitmapH), sixteen ? 16 : 8,
                                &bits);
    pixels = static_cast<Pixel*>(bits);
#endif
    if (!bitmap) {
      DeleteDC(memory);
      release();
      return false;
    }
    // A device of another depth than the probed one takes no such bitmap.
    previous = SelectObject(memory, bitmap);
    if (!previous) {
      DeleteObject(bitmap);
      DeleteDC(memory);
      release();
      return false;
    }
    return true;
  };
  if (kDirect && !makeBitmap()) return RloErrorNoMemory;
  for (uint32_t j = 0; j < yNum; ++j)
    rowMap[j] = static_cast<int32_t>((static_cast<uint64_t>(j) * yDen + yNum / 2) / yNum);

  {
    int32_t t = 0;
    for (int32_t c = 0; c < static_cast<int32_t>(clipW); ++c)
      while (t <= map[c] && t <= s + 1) first[t++] = c;
    while (t <= s + 1) first[t++] = static_cast<int32_t>(clipW);
  }

  // Where target pixel (col, row i) goes, as a start and a step per column,
  // advanced by one row step per target row.
  const bool drawn = turn == 0 || turn == 90 || turn == 180 || turn == 270;
  int64_t start = 0, colStep = 1, rowStep = bitmapW;
  switch (turn) {
    case 180: start = (outH - 1) * bitmapW + outW - 1; colStep = -1; rowStep = -bitmapW; break;
    case 90: start = (outW - 1) * bitmapW; colStep = -bitmapW; rowStep = 1; break;
    case 270: start = outH - 1; colStep = bitmapW; rowStep = -1; break;
    default: break;
  }

  // White (bytes 0xFF at both depths: palette index 255, a 16-bit value with
  // every bit set) wherever no target pixel is written: the padding of
  // every row, or everything when the angle draws nothing.
  if (!drawn) {
    std::memset(pixels, 0xFF, pixelBytes);
  } else {
    const int64_t used = quarter ? outH : outW;
    for (int64_t r = 0; r < bitmapH; ++r)
      std::memset(pixels + r * bitmapW + used, 0xFF, static_cast<size_t>(bitmapW - used) * sizeof(Pixel));
  }

  const size_t counters = counterCount * sizeof(uint16_t);
  const int32_t w = static_cast<int32_t>(outW);
  // The table at twice each count, for border rows counted alone.
  Pixel twiceTable[256];
  for (int c = 0; c < 256; ++c) twiceTable[c] = table[c < 128 ? 2 * c : 255];
  // Runs in the lines counted for the last target row: the next row goes
  // by bits when they were many for its width (counting by bits costs about
  // a step per word of each line and per group of target columns).
  int32_t lastRuns = 0;
  int64_t made = 0;
  for (int64_t base = top; drawn && base <= bottom && made < outH; base += yDen) {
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
      if (bitRows && lastRuns * 8 >= w * n) {
        auto byBits = [&]<int D>() {
          auto lines3 = [&]<int kContiguous>() {
            const int64_t step = kContiguous ? 1 : colStep;
            return n == 1   ? CountAndStoreByBits<D, kContiguous, 1>(lines, doubled, left, right, w, deficit,
                                                                     bitRows, words, table, twiceTable, out, step)
                   : n == 2 ? CountAndStoreByBits<D, kContiguous, 2>(lines, doubled, left, right, w, deficit,
                                                                     bitRows, words, table, twiceTable, out, step)
                            : CountAndStoreByBits<D, kContiguous, 3>(lines, doubled, left, right, w, deficit,
                                                                     bitRows, words, table, twiceTable, out, step);
          };
          return colStep == 1 ? lines3.template operator()<1>() : lines3.template operator()<0>();
        };
        lastRuns = bitDen == 2 ? byBits.template operator()<2>()
                   : bitDen == 3 ? byBits.template operator()<3>()
                                 : byBits.template operator()<4>();
        continue;
      }
      lastRuns = 0;
      for (int r = 0; r < n; ++r) lastRuns += CountLine(lines[r], left, right, map, first, counter, deficit);
      if (doubled)
        for (int32_t c = 0; c < w; ++c) counter[c] = static_cast<uint16_t>(counter[c] * 2);
      if (colStep == 1)
        StoreRow<1>(counter, w, table, out, 1);
      else
        StoreRow<0>(counter, w, table, out, colStep);
      // Counts beyond the view (the map's last columns may reach outW).
      std::memset(counter + w, 0, counters - static_cast<size_t>(w) * sizeof(uint16_t));
    }
  }

  if (!kDirect && !makeBitmap()) return RloErrorNoMemory;
  BitBlt(hdc, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int>(bitmapW),
         static_cast<int>(bitmapH), memory, 0, 0, SRCCOPY);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  release();
  return RloSuccess;
}

}  // namespace

int32_t DrawGrey8(HDC hdc, const int16_t* runs, const uint32_t* lineIndex, uint16_t height,
                  uint32_t xNum, uint32_t xDen, uint32_t yNum, uint32_t yDen, int32_t angle,
                  ClipRect* rect, int32_t x, int32_t y) {
  return DrawGrey<uint8_t>(hdc, runs, lineIndex, height, xNum, xDen, yNum, yDen, angle, rect, x, y);
}

int32_t DrawGrey16(HDC hdc, const int16_t* runs, const uint32_t* lineIndex, uint16_t height,
                   uint32_t xNum, uint32_t xDen, uint32_t yNum, uint32_t yDen, int32_t angle,
                   ClipRect* rect, int32_t x, int32_t y) {
  return DrawGrey<uint16_t>(hdc, runs, lineIndex, height, xNum, xDen, yNum, yDen, angle, rect, x, y);
}

}  // namespace rastel

extern "C" RLO_EXPORT int32_t RLO_API DrawGreyClipImageAtPoint(HDC hdc, const RloImage* image,
                                                               uint32_t xNum, uint32_t xDen,
                                                               uint32_t yNum, uint32_t yDen,
                                                               int32_t angle, const ClipRect* rect,
                                                               int32_t x, int32_t y) {
  const int depth = rastel::ProbeGreyDevice(hdc);
  if (depth == 0) return RloErrorProbe;
  if (rect->right <= rect->left || rect->bottom <= rect->top) return RloErrorBadArgument;
  ClipRect clip = *rect;
  if (depth == 8)
    return rastel::DrawGrey8(hdc, image->runs, image->lineIndex, image->height, xNum, xDen, yNum,
                             yDen, angle, &clip, x, y);
  if (depth == 16)
    return rastel::DrawGrey16(hdc, image->runs, image->lineIndex, image->height, xNum, xDen, yNum,
                              yDen, angle, &clip, x, y);
  return RloErrorDeviceDepth;
}
