// The view of a page in one call: clip, then scale, then turn, with the
// intermediate images released on every path; and the view drawn at once,
// which at 1:1 without a turn can keep the lines it is given.
#include <emmintrin.h>

#include <vector>

#include "rastel/geometry/geometry.h"
#include "rastel/image/rlo_image.h"
#include "rastel/image/rlo_lines.h"
#include "rastel/platform/rlo_memory.h"

namespace rastel {
namespace {

// ClipRlo for a view the scaler then reduces down by yNum/yDen (reduced,
// yDen > yNum): only the rows ScaleRowsDown reads are cut, every other row
// becomes a blank line of the new width, which it never reads.  The same
// results and the same acquisitions as ClipRlo.
int32_t ClipRowsReadDown(const RloImage* src, RloImage* dst, int32_t left, int32_t top,
                         int32_t right, int32_t bottom, int32_t yNum, int32_t yDen) {
  const RloImage source = *src;
  if (!CutToImage(source, left, top, right, bottom)) return RloErrorBadArgument;

  *dst = source;
  const uint32_t rows = static_cast<uint32_t>(bottom - top + 1);
  // The rows the scaler takes: row j of every group of yDen rows for the
  // yNum rows of the group, the row above too for a union row, and the
  // first row for the view's width.
  std::vector<uint8_t> read(rows, 0);
  const int32_t h = static_cast<int32_t>(rows);
  int64_t newH = (static_cast<int64_t>(h) * yNum + yDen / 2) / yDen;
  if (newH < 1) newH = 1;
  const int64_t groups = (h + yDen - 1) / yDen;
  const int64_t made = newH < groups * yNum ? newH : groups * yNum;
  read[0] = 1;
  for (int64_t m = 0; m < made; ++m) {
    const int64_t j = m % yNum;
    const int64_t t = (m / yNum) * yDen + (j * yDen + yNum / 2) / yNum;
    const int32_t row = static_cast<int32_t>(t < h - 1 ? t : h - 1);
    read[row] = 1;
    if (j == 3 && row >= 1) read[row - 1] = 1;
  }

  auto* index = static_cast<uint32_t*>(BlockAlloc((rows + 1) * sizeof(uint32_t)));
  if (!index) return RloErrorNoMemory;
  // A blank line takes four values, whatever its source row's share was.
  size_t capacity = IndexSpan(source, top, bottom) + 4 * static_cast<size_t>(rows);
  auto* store = static_cast<int16_t*>(BlockAlloc(capacity * sizeof(int16_t)));
  if (!store) {
    BlockFree(index);
    return RloErrorNoMemory;
  }

  const auto newWidth = static_cast<int16_t>(right - left + 1);
  const bool ends = StoreEndsInThreeEqual(source);
  uint32_t total = 0;
  for (uint32_t n = 0; n < rows; ++n) {
    index[n] = total;
    if (read[n]) {
      const int values = ClipLineInto(source, static_cast<int32_t>(top + n), ends, left, right,
                                      &store, &capacity, total);
      if (values < 0) {
        FreeRunBlocks(store, index);
        return RloErrorNoMemory;
      }
      total += static_cast<uint32_t>(values);
    } else {
      if (!StoreHolds(&store, &capacity, static_cast<size_t>(total) + 4)) {
        FreeRunBlocks(store, index);
        return RloErrorNoMemory;
      }
      int16_t* out = store + total;
      out[0] = -1;
      out[1] = out[2] = out[3] = newWidth;
      total += 4;
    }
  }
  index[rows] = total;
  if (auto* shrunk = static_cast<int16_t*>(BlockResize(store, total * sizeof(int16_t))))
    store = shrunk;

  dst->runs = store;
  dst->lineIndex = index;
  dst->height = static_cast<uint16_t>(rows);
  dst->width = static_cast<uint16_t>(newWidth);
  dst->runsLength = total;
  return RloSuccess;
}

}  // namespace
}  // namespace rastel

extern "C" RLO_EXPORT int32_t RLO_API ScaleRotateAndClipImage(const RloImage* src, RloImage* dst,
                                                              uint32_t xNum, uint32_t xDen,
                                                              uint32_t yNum, uint32_t yDen,
                                                              int32_t angle, const ClipRect* rect) {
  const ClipRect r = *rect;
  // A rectangle of the image's size, wherever it lies, means the whole image
  // (also a page one pixel wide or high); any other needs two columns and
  // two rows.
  const bool whole = static_cast<int64_t>(r.right) - r.left + 1 == src->width &&
                     static_cast<int64_t>(r.bottom) - r.top + 1 == src->height;
  if (!whole && (r.right <= r.left || r.bottom <= r.top)) return RloErrorBadArgument;
  // A reduction down reads only some of the rows: only those are cut.
  int32_t yN = static_cast<int32_t>(yNum & 0xFFFF), yD = static_cast<int32_t>(yDen & 0xFFFF);
  const int32_t g = rastel::Gcd(yN, yD);
  if (g > 1) yN /= g, yD /= g;
  const bool someRows = (xNum & 0xFFFF) != 0 && (xDen & 0xFFFF) != 0 && yN != 0 && yD > yN;
  if (whole) {
    *dst = *src;
  } else {
    const int32_t clipped =
        someRows ? rastel::ClipRowsReadDown(src, dst, r.left, r.top, r.right, r.bottom, yN, yD)
                 : ClipRlo(src, dst, r.left, r.top, r.right, r.bottom);
    if (clipped != RloSuccess) return clipped;
  }

  RloImage scaled;
  const int32_t result = Scale(dst, &scaled, xNum, xDen, yNum, yDen);
  if (!whole) {
    rastel::FreeRunBlocks(dst->runs, dst->lineIndex);
  }
  if (result != RloSuccess) return result;

  const auto turn = static_cast<int16_t>(angle & 0xFFFF);
  if (turn == 0) {
    *dst = scaled;
    return RloSuccess;
  }
  const int32_t turned = Rotate(&scaled, dst, turn);
  rastel::FreeRunBlocks(scaled.runs, scaled.lineIndex);
  return turned == RloSuccess ? RloSuccess : RloErrorNoMemory;
}

namespace rastel {

// Eight pairs at a time.
[[gnu::target("sse2")]] uint32_t EndOfRise(const int16_t* line, uint32_t i, uint32_t length) {
  while (i + 9 <= length) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i + 1));
    const auto rising = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi16(a, b)));
    if (rising != 0xFFFF) return i + static_cast<uint32_t>(__builtin_ctz(~rising)) / 2;
    i += 8;
  }
  while (i + 1 < length && line[i] < line[i + 1]) ++i;
  return i;
}

namespace {

// Whether every line of the image is one the scaler reproduces at 1:1:
// clean within its share, with or without values left over.
bool LinesKeptAtOneToOne(const RloImage& image) {
  const RloLinesForm form = ClassifyRloLines(image);
  return form == RloLinesForm::kTight || form == RloLinesForm::kCleanWithLeftovers;
}

bool OneToOne(uint32_t num, uint32_t den) {
  return (num & 0xFFFF) != 0 && (num & 0xFFFF) == (den & 0xFFFF);
}

// The scaler's view at 1:1: the lines as they are, as wide as the first
// line's right edge.
void KeepLines(const RloImage& lines, RloImage* view) {
  *view = lines;
  uint32_t reach = LineReach(lines, 0);
  const int16_t* first = ReadableLine(lines.runs + lines.lineIndex[0], &reach);
  view->width = static_cast<uint16_t>(RloLineEdge(first, reach));
}

}  // namespace

int32_t ViewForDrawing(const RloImage* src, RloImage* view, bool* owned, uint32_t xNum,
                       uint32_t xDen, uint32_t yNum, uint32_t yDen, int32_t angle,
                       const ClipRect* rect) {
  *owned = true;
  const ClipRect r = *rect;
  if (r.right > r.left && r.bottom > r.top && src->height > 0 && OneToOne(xNum, xDen) &&
      OneToOne(yNum, yDen) && static_cast<int16_t>(angle & 0xFFFF) == 0) {
    const bool whole = static_cast<int64_t>(r.right) - r.left + 1 == src->width &&
                       static_cast<int64_t>(r.bottom) - r.top + 1 == src->height;
    if (whole) {
      if (LinesKeptAtOneToOne(*src)) {
        KeepLines(*src, view);
        *owned = false;
        return RloSuccess;
      }
    } else {
      RloImage clipped;
      const int32_t result = ClipRlo(src, &clipped, r.left, r.top, r.right, r.bottom);
      if (result != RloSuccess) return result;
      if (LinesKeptAtOneToOne(clipped)) {
        KeepLines(clipped, view);
        return RloSuccess;
      }
      FreeRunBlocks(clipped.runs, clipped.lineIndex);
    }
  }
  return ScaleRotateAndClipImage(src, view, xNum, xDen, yNum, yDen, angle, rect);
}

}  // namespace rastel
