// RloCoverage: the exact share of black under every view pixel, counted
// from the run lines in page pixels times xNum across and yNum down, so
// that every overlap of a run with a view pixel is a whole number.
#include "rastel/render/coverage.h"

#include <cstring>

#include "rastel/image/rlo_lines.h"
#include "rastel/image/rlo_memory.h"

namespace {

constexpr uint32_t kScaleMask = 0xFFFF;

// Where view pixel (column j, row i) of the unturned view goes in the
// caller's turned picture: a start and a step per column and per row.
struct Placement {
  int64_t start, colStep, rowStep;
};

Placement Place(int32_t angle, int64_t w, int64_t h, int64_t stride) {
  switch (angle) {
    case 90:  // the view's right edge on top, read downwards
      return {(w - 1) * stride, -stride, 1};
    case 180:
      return {(h - 1) * stride + w - 1, -1, -stride};
    case 270:
      return {h - 1, stride, -1};
    default:
      return {0, 1, stride};
  }
}

// 255 times the white share of `area`, rounded to nearest.
inline uint8_t GreyOf(uint32_t black, uint32_t area) {
  const uint64_t white = area - (black < area ? black : area);
  return static_cast<uint8_t>((uint64_t{510} * white + area) / (uint64_t{2} * area));
}

// Interior pixels all cover the same area; up to this size their greys
// come from a table of every black count.
constexpr uint32_t kTableArea = 1u << 16;

}  // namespace

extern "C" RLO_EXPORT int32_t RloCoverage(const RloImage* image, uint32_t xNum, uint32_t xDen,
                                          uint32_t yNum, uint32_t yDen, int32_t angle,
                                          const ClipRect* rect, uint8_t* grey, size_t stride,
                                          uint32_t* width, uint32_t* height) {
  const uint32_t xn = xNum & kScaleMask, xd = xDen & kScaleMask;
  const uint32_t yn = yNum & kScaleMask, yd = yDen & kScaleMask;
  if (xn == 0 || xd == 0 || yn == 0 || yd == 0) return RloErrorBadArgument;
  if (angle != 0 && angle != 90 && angle != 180 && angle != 270) return RloErrorBadArgument;
  if (!image || !rect || !image->runs || !image->lineIndex) return RloErrorBadArgument;
  const int64_t left = rect->left < 0 ? 0 : rect->left, top = rect->top < 0 ? 0 : rect->top;
  const int64_t right = rect->right < image->width - 1 ? rect->right : image->width - 1;
  const int64_t bottom = rect->bottom < image->height - 1 ? rect->bottom : image->height - 1;
  if (right < left || bottom < top) return RloErrorBadArgument;
  const uint64_t w = static_cast<uint64_t>(right - left + 1);
  const uint64_t h = static_cast<uint64_t>(bottom - top + 1);
  uint64_t W = (w * xn + xd / 2) / xd, H = (h * yn + yd / 2) / yd;
  if (W < 1) W = 1;
  if (H < 1) H = 1;
  if (W > static_cast<uint64_t>(rastel::kMaxColumn) ||
      H > static_cast<uint64_t>(rastel::kMaxColumn))
    return RloErrorBadArgument;
  const bool quarter = angle == 90 || angle == 270;
  const uint32_t outW = static_cast<uint32_t>(quarter ? H : W);
  const uint32_t outH = static_cast<uint32_t>(quarter ? W : H);
  if (grey && stride < outW) return RloErrorBadArgument;
  *width = outW;
  *height = outH;
  if (!grey) return RloSuccess;

  // Black per view column of the row being made, in units of xNum x yNum
  // (at most xDen x yDen, which fits), and the table of interior greys.
  const uint32_t interior = xd * yd;
  const bool tabled = interior <= kTableArea;
  // The view column of every run start and of every run end (its last
  // unit), so that no run costs a division.
  auto* black = static_cast<uint32_t*>(rastel::LocalTableAlloc(W * sizeof(uint32_t), true));
  auto* table = tabled ? static_cast<uint8_t*>(rastel::LocalTableAlloc(interior + 1)) : nullptr;
  auto* startColumn = static_cast<uint16_t*>(rastel::LocalTableAlloc((w + 1) * sizeof(uint16_t)));
  auto* endColumn = static_cast<uint16_t*>(rastel::LocalTableAlloc((w + 1) * sizeof(uint16_t)));
  if (!black || (tabled && !table) || !startColumn || !endColumn) {
    rastel::LocalTableFree(black);
    rastel::LocalTableFree(table);
    rastel::LocalTableFree(startColumn);
    rastel::LocalTableFree(endColumn);
    return RloErrorNoMemory;
  }
  for (uint64_t c = 0; c <= w; ++c) {
    startColumn[c] = static_cast<uint16_t>(c * xn / xd);
    endColumn[c] = static_cast<uint16_t>(c == 0 ? 0 : (c * xn - 1) / xd);
  }
  if (tabled)
    for (uint32_t b = 0; b <= interior; ++b) table[b] = GreyOf(b, interior);

  const Placement at =
      Place(angle, static_cast<int64_t>(W), static_cast<int64_t>(H), static_cast<int64_t>(stride));
  const uint32_t wUnits = static_cast<uint32_t>(w * xn);  // the cut-out across, below 2^31
  const uint64_t hUnits = h * yn;
  // The view's columns end at W xDen units or at the cut-out's edge,
  // whichever comes first: the last column covers what the cut-out has of
  // it, and a sliver beyond the rounded view is not shown.
  const uint32_t viewUnits =
      static_cast<uint64_t>(W) * xd < wUnits ? static_cast<uint32_t>(W) * xd : wUnits;
  const uint32_t lastW = viewUnits - static_cast<uint32_t>(W - 1) * xd;
  const int64_t cutEnd = right + 1;
  for (uint64_t i = 0; i < H; ++i) {
    const uint64_t r0 = i * yd, r1 = (i + 1) * yd < hUnits ? (i + 1) * yd : hUnits;
    bool any = false;
    for (uint64_t y = r0 / yn; y * yn < r1 && y < h; ++y) {
      // This page row's part of the view row.
      const uint64_t y0 = y * yn > r0 ? y * yn : r0, y1 = (y + 1) * yn < r1 ? (y + 1) * yn : r1;
      if (y1 <= y0) continue;
      const uint32_t wy = static_cast<uint32_t>(y1 - y0);
      uint32_t reach;
      const int16_t* line = rastel::RowLine(*image, static_cast<int32_t>(top + y), &reach);
      for (uint32_t k = 1; k + 1 < reach && line[k] < line[k + 1]; k += 2) {
        // A black run [s, e) of the page row, cut to the view and counted
        // from its left edge.
        const int64_t s = line[k] > left ? line[k] : left;
        const int64_t e = line[k + 1] < cutEnd ? line[k + 1] : cutEnd;
        if (e <= s) continue;
        const uint32_t s0 = static_cast<uint32_t>(s - left) * xn;
        uint32_t e0 = static_cast<uint32_t>(e - left) * xn;
        uint32_t je;
        if (e0 > viewUnits) {
          e0 = viewUnits;
          if (e0 <= s0) continue;
          je = (e0 - 1) / xd;
        } else {
          je = endColumn[e - left];
        }
        any = true;
        uint32_t js = startColumn[s - left];
        if (js == je) {
          black[js] += (e0 - s0) * wy;
          continue;
        }
        black[js] += ((js + 1) * xd - s0) * wy;
        const uint32_t full = xd * wy;
        for (++js; js < je; ++js) black[js] += full;
        black[je] += (e0 - je * xd) * wy;
      }
    }
    uint8_t* out = grey + at.start + static_cast<int64_t>(i) * at.rowStep;
    if (!any) {
      for (uint64_t j = 0; j < W; ++j) out[static_cast<int64_t>(j) * at.colStep] = 255;
      continue;
    }
    const uint32_t rows = static_cast<uint32_t>(r1 - r0);
    const bool fullRow = rows == yd && tabled;
    const uint64_t inner = W - 1;  // every column but the last covers xd
    for (uint64_t j = 0; j < inner; ++j) {
      const uint32_t b = black[j];
      out[static_cast<int64_t>(j) * at.colStep] =
          fullRow ? table[b < interior ? b : interior] : GreyOf(b, xd * rows);
    }
    out[static_cast<int64_t>(inner) * at.colStep] = GreyOf(black[inner], lastW * rows);
    std::memset(black, 0, W * sizeof(uint32_t));
  }
  rastel::LocalTableFree(black);
  rastel::LocalTableFree(table);
  rastel::LocalTableFree(startColumn);
  rastel::LocalTableFree(endColumn);
  return RloSuccess;
}
