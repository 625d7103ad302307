// Scaling run-line images by rational factors: every line mapped across
// through a cached column map; rows selected (with one merged row in four)
// when shrinking down, repeated by a small table when growing.
#include <cstring>

#include "rastel/geometry/geometry.h"
#include "rastel/image/rlo_lines.h"
#include "rastel/platform/rlo_memory.h"

namespace rastel {

void FillRowMap(int32_t* rowMap, int32_t num, int32_t den) {
  for (int32_t j = 0; j < num; ++j)
    rowMap[j] = static_cast<int32_t>((static_cast<int64_t>(j) * den + num / 2) / num);
}

void FillRepeatTable(uint16_t* repeat, int32_t num, int32_t den) {
  const int32_t q = num / den, r = num % den;
  const auto low = static_cast<uint16_t>(q), high = static_cast<uint16_t>(q + 1);
  if (r <= 1 || den - r == 1) {
    for (int32_t k = 0; k < den; ++k) repeat[k] = k < r ? high : low;
    return;
  }
  // Spread the r longer entries evenly: one high in every period when they
  // are the fewer, one low in every period when they are the more.
  int32_t period, highs;
  if (r <= den - r) {
    period = (den + r / 2) / r + 1;
    highs = 1;
  } else {
    const int32_t run = (den + (den - r) / 2) / (den - r);
    period = run + 1;
    highs = run;
  }
  int32_t count = 0;
  for (int32_t k = 0; k < den; ++k) {
    repeat[k] = k % period < highs ? high : low;
    if (repeat[k] == high) ++count;
  }
  // Correct the count to exactly r, a period apart, pass after pass.
  int32_t k = 0;
  while (count < r) {
    if (repeat[k] == low) {
      repeat[k] = high;
      ++count;
      k += period + 1;
    } else {
      ++k;
    }
    if (k >= den) k = 0;
  }
  k = den - 1;
  while (count > r) {
    if (repeat[k] == high) {
      repeat[k] = low;
      --count;
      k -= period + 1;
    } else {
      --k;
    }
    if (k < 0) k = den - 1;
  }
}

namespace {

struct Ratios {
  int32_t xNum, xDen, yNum, yDen;
};

// The common start: numbers of 0 (or an image without lines) are refused
// before dst is touched; then the header is copied and both ratios reduced.
bool StartScale(const RloImage* src, RloImage* dst, uint32_t xNum, uint32_t xDen, uint32_t yNum,
                uint32_t yDen, Ratios& r) {
  r = {static_cast<int32_t>(xNum & 0xFFFF), static_cast<int32_t>(xDen & 0xFFFF),
       static_cast<int32_t>(yNum & 0xFFFF), static_cast<int32_t>(yDen & 0xFFFF)};
  if (r.xNum == 0 || r.xDen == 0 || r.yNum == 0 || r.yDen == 0 || src->height == 0) return false;
  *dst = *src;
  int32_t g = Gcd(r.yNum, r.yDen);
  if (g > 1) r.yNum /= g, r.yDen /= g;
  g = Gcd(r.xNum, r.xDen);
  if (g > 1) r.xNum /= g, r.xDen /= g;
  return true;
}

// Target columns are 16-bit run values: the map of the largest right edge
// must stay below 32768.
bool WidthFits(int32_t edge, const Ratios& r) {
  return (static_cast<int64_t>(edge) * r.xNum + r.xDen / 2) / r.xDen <= kMaxColumn;
}

// What a mapped line may take in the store: its share, and never less than
// a blank line (a line with fewer values still maps to one).
uint32_t LineRoom(const RloImage& image, int32_t row) {
  const uint32_t n = LineShare(image, row);
  return n < 4 ? 4 : n;
}

// The result's blocks, a line index of `entries` and a store of `values`,
// and the column map of the ratio across for columns 0..edge.  Null, with
// nothing left allocated, when memory runs out.
const uint16_t* ScaleBlocks(size_t entries, size_t values, const Ratios& r, int32_t edge,
                            uint32_t** index, int16_t** store) {
  *index = static_cast<uint32_t*>(BlockAlloc(entries * sizeof(uint32_t)));
  *store = *index ? static_cast<int16_t*>(BlockAlloc(values * sizeof(int16_t))) : nullptr;
  const int slot = *store ? GetColumnMap(r.xNum, r.xDen, edge) : -1;
  if (slot < 0) {
    BlockFree(*store);
    BlockFree(*index);
    return nullptr;
  }
  return ColumnMapSlotAt(slot).map;
}

}  // namespace

int32_t ScaleRowsDown(const RloImage* src, RloImage* dst, uint32_t xNum, uint32_t xDen,
                      uint32_t yNum, uint32_t yDen) {
  Ratios s;
  const RloImage source = *src;
  if (!StartScale(src, dst, xNum, xDen, yNum, yDen, s)) return RloErrorBadArgument;
  const int32_t h = source.height;
  int64_t newH = (static_cast<int64_t>(h) * s.yNum + s.yDen / 2) / s.yDen;
  if (newH < 1) newH = 1;
  // Whole groups of yDen rows give yNum rows each, as long as rows remain.
  const int64_t groups = (h + s.yDen - 1) / s.yDen;
  const int32_t rows = static_cast<int32_t>(newH < groups * s.yNum ? newH : groups * s.yNum);

  auto* rowMap = static_cast<int32_t*>(LocalTableAlloc(s.yNum * sizeof(int32_t)));
  if (!rowMap) return RloErrorNoMemory;
  FillRowMap(rowMap, s.yNum, s.yDen);
  auto sourceRow = [&](int32_t made) {
    const int64_t t = static_cast<int64_t>(made / s.yNum) * s.yDen + rowMap[made % s.yNum];
    return static_cast<int32_t>(t < h - 1 ? t : h - 1);
  };
  // The fourth row of every group is the union of its row and the one above.
  auto isUnion = [&](int32_t made, int32_t t) { return made % s.yNum == 3 && t >= 1; };

  // Size the store from the rows actually taken (a mapped line is never
  // longer than its source, a union never longer than its two sources), and
  // let the map reach the largest right edge among them.
  uint64_t bound = 0;
  const bool ends = StoreEndsInThreeEqual(source);
  int32_t edge = RowEdge(source, 0, ends);
  for (int32_t made = 0; made < rows; ++made) {
    const int32_t t = sourceRow(made);
    bound += LineRoom(source, t);
    int32_t e = RowEdge(source, t, ends);
    if (isUnion(made, t)) {
      bound += LineRoom(source, t - 1);
      const int32_t e2 = RowEdge(source, t - 1, ends);
      if (e2 > e) e = e2;
    }
    if (e > edge) edge = e;
  }
  if (!WidthFits(edge, s)) {
    LocalTableFree(rowMap);
    return RloErrorBadArgument;
  }

  uint32_t* index;
  int16_t* store;
  const uint16_t* map =
      ScaleBlocks(static_cast<size_t>(rows) + 2, bound + 1, s, edge, &index, &store);
  if (!map) {
    LocalTableFree(rowMap);
    return RloErrorNoMemory;
  }

  uint32_t total = 0;
  for (int32_t made = 0; made < rows; ++made) {
    index[made] = total;
    const int32_t t = sourceRow(made);
    const int16_t* line = source.runs + source.lineIndex[t];
    int16_t* out = store + total;
    if (isUnion(made, t)) {
      const int n = OrRloLines(line, LineShare(source, t), source.runs + source.lineIndex[t - 1],
                               LineShare(source, t - 1), out);
      total += MapRloLine(out, out, map, edge, static_cast<uint32_t>(n));
    } else {
      total += MapRloLine(line, out, map, edge, LineShare(source, t));
    }
  }
  index[rows] = total;
  LocalTableFree(rowMap);
  if (auto* shrunk = static_cast<int16_t*>(BlockResize(store, total * sizeof(int16_t))))
    store = shrunk;

  dst->runs = store;
  dst->lineIndex = index;
  dst->runsLength = total;
  dst->height = static_cast<uint16_t>(rows);
  dst->width = static_cast<uint16_t>(RloLineEdge(store));
  return RloSuccess;
}

int32_t ScaleRowsUp(const RloImage* src, RloImage* dst, uint32_t xNum, uint32_t xDen, uint32_t yNum,
                    uint32_t yDen) {
  Ratios s;
  const RloImage source = *src;
  if (!StartScale(src, dst, xNum, xDen, yNum, yDen, s)) return RloErrorBadArgument;
  const int32_t h = source.height;
  // Compared in full: a 16-bit view of a height of 65536 or more would wrap.
  const int64_t newH = (static_cast<int64_t>(h) * s.yNum + s.yDen / 2) / s.yDen;
  if (newH >= kColumnLimit) return RloErrorBadArgument;

  auto* repeat = static_cast<uint16_t*>(LocalTableAlloc(s.yDen * sizeof(uint16_t)));
  if (!repeat) return RloErrorNoMemory;
  FillRepeatTable(repeat, s.yNum, s.yDen);

  // Rows made, the store's bound (each mapped line at most its source's
  // length, times its copies) and the largest right edge, in one pass.
  int64_t rows = 0;
  uint64_t capacity = 0;
  int32_t edge = 0;
  const bool ends = StoreEndsInThreeEqual(source);
  for (int32_t k = 0; k < h; ++k) {
    const uint16_t copies = repeat[k % s.yDen];
    rows += copies;
    capacity += static_cast<uint64_t>(LineRoom(source, k)) * copies;
    const int32_t e = RowEdge(source, k, ends);
    if (e > edge) edge = e;
  }
  // The rows of a last, incomplete group can exceed the rounded height.
  if (rows > kMaxColumn || !WidthFits(edge, s)) {
    LocalTableFree(repeat);
    return RloErrorBadArgument;
  }
  // Below 32768 rows of at most 32771 values this stays under 2^31 values.
  if (capacity > 0x7FFFFFF0u) {
    LocalTableFree(repeat);
    return RloErrorNoMemory;
  }

  const int64_t entries = 2 * newH > rows + 1 ? 2 * newH : rows + 1;
  uint32_t* index;
  int16_t* store;
  const uint16_t* map = ScaleBlocks(static_cast<size_t>(entries), static_cast<size_t>(capacity), s,
                                    edge, &index, &store);
  if (!map) {
    LocalTableFree(repeat);
    return RloErrorNoMemory;
  }

  uint32_t total = 0;
  int32_t made = 0;
  for (int32_t k = 0; k < h; ++k) {
    index[made++] = total;
    int16_t* line = store + total;
    const int n =
        MapRloLine(source.runs + source.lineIndex[k], line, map, edge, LineShare(source, k));
    total += n;
    for (int c = 1; c < repeat[k % s.yDen]; ++c) {
      index[made++] = total;
      std::memcpy(store + total, line, n * sizeof(int16_t));
      total += n;
    }
  }
  index[made] = total;
  LocalTableFree(repeat);

  // The store is not shrunk: runsLength is its capacity.
  dst->runs = store;
  dst->lineIndex = index;
  dst->runsLength = static_cast<uint32_t>(capacity);
  dst->height = static_cast<uint16_t>(made);
  dst->width = static_cast<uint16_t>(RloLineEdge(store));
  return RloSuccess;
}

}  // namespace rastel

extern "C" RLO_EXPORT int32_t RLO_API Scale(const RloImage* src, RloImage* dst, uint32_t xNum,
                                            uint32_t xDen, uint32_t yNum, uint32_t yDen) {
  if ((yDen & 0xFFFF) >= (yNum & 0xFFFF))
    return rastel::ScaleRowsDown(src, dst, xNum, xDen, yNum, yDen);
  return rastel::ScaleRowsUp(src, dst, xNum, xDen, yNum, yDen);
}
