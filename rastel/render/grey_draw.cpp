// Reduced views in grey: one pass over the source runs counts the black
// source pixels under every target pixel, a table turns each count into the
// screen's grey, and the view reaches the device in one copy.
#include <cstring>

#include "rastel/geometry/geometry.h"
#include "rastel/image/rlo_lines.h"
#include "rastel/image/rlo_memory.h"
#include "rastel/render/grey.h"

namespace rastel {

namespace {

// Views are bitmaps of signed 16-bit extent, like the columns of the image.
constexpr int64_t kMaxExtent = 32767;

// Count the black pixels of one source line that lie in columns
// left..right into the target columns the map gives them.  `first[t]` is
// the first source column (from `left`) of target column t, so a run costs
// one step per target column it covers, not one per pixel.  Then, if target
// column 0 got any, add the source columns it lacks against column 1.
inline void CountLine(const int16_t* line, int32_t left, int32_t right, const uint16_t* map,
                      const int32_t* first, uint16_t* counter, int32_t deficit) {
  for (int k = 1;; k += 2) {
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

  auto* pixels = static_cast<Pixel*>(BlockAlloc(pixelBytes));
  auto* counter = static_cast<uint16_t*>(LocalTableAlloc((static_cast<size_t>(s) + 1) * sizeof(uint16_t), true));
  auto* rowMap = static_cast<int32_t*>(LocalTableAlloc(yNum * sizeof(int32_t)));
  // First source column of every target column 0..S + 1 (the map's inverse).
  auto* first = static_cast<int32_t*>(LocalTableAlloc((static_cast<size_t>(s) + 2) * sizeof(int32_t)));
  auto release = [&] {
    BlockFree(pixels);
    LocalTableFree(counter);
    LocalTableFree(rowMap);
    LocalTableFree(first);
  };
  if (!pixels || !counter || !rowMap || !first) {
    release();
    return RloErrorNoMemory;
  }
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

  const size_t counters = (static_cast<size_t>(s) + 1) * sizeof(uint16_t);
  const int32_t w = static_cast<int32_t>(outW);
  int64_t made = 0;
  for (int64_t base = top; drawn && base <= bottom && made < outH; base += yDen) {
    for (uint32_t j = 0; j < yNum && made < outH; ++j, ++made, start += rowStep) {
      int64_t k = base + rowMap[j];
      if (k > bottom) k = bottom;
      if (k > 0 && k < bottom && p > 1) {
        CountLine(runs + lineIndex[k - 1], left, right, map, first, counter, deficit);
        CountLine(runs + lineIndex[k], left, right, map, first, counter, deficit);
        if (p > 2) CountLine(runs + lineIndex[k + 1], left, right, map, first, counter, deficit);
      } else {
        CountLine(runs + lineIndex[k], left, right, map, first, counter, deficit);
        if (p > 1 && (k == 0 || k == bottom))
          for (int32_t c = 0; c < w; ++c) counter[c] = static_cast<uint16_t>(counter[c] * 2);
      }
      Pixel* out = pixels + start;
      if (colStep == 1)
        StoreRow<1>(counter, w, table, out, 1);
      else
        StoreRow<0>(counter, w, table, out, colStep);
      // Counts beyond the view (the map's last columns may reach outW).
      std::memset(counter + w, 0, counters - static_cast<size_t>(w) * sizeof(uint16_t));
    }
  }

  HDC memory = CreateCompatibleDC(hdc);
  if (!memory) {
    release();
    return RloErrorNoMemory;
  }
  HBITMAP bitmap = CreateBitmap(static_cast<int>(bitmapW), static_cast<int>(bitmapH), 1,
                                sixteen ? 16 : 8, pixels);
  if (!bitmap) {
    DeleteDC(memory);
    release();
    return RloErrorNoMemory;
  }
  // A device of another depth than the probed one takes no such bitmap.
  HGDIOBJ previous = SelectObject(memory, bitmap);
  if (!previous) {
    DeleteObject(bitmap);
    DeleteDC(memory);
    release();
    return RloErrorNoMemory;
  }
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
