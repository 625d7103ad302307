// Bit rows kept between grey views (grey_rows.h): one view's rows, in
// movable blocks taken as rows are kept, found by their source line.
#include "rastel/render/grey_rows.h"

#include <cstring>

#include "rastel/platform/rlo_memory.h"

namespace rastel {

namespace {

// Rows are placed one after another in blocks of this size (or one of its
// own for a row larger than that).
constexpr size_t kBlockBytes = size_t{1} << 20;

// A block of kept rows: this header, then the rows.
struct alignas(8) RowBlock {
  RowBlock* next;
  size_t used, size;  // bytes, the header's included
};

// A kept row: this header, its line's values (padded to 8 bytes), then
// the view's words of bits.
struct alignas(8) KeptRow {
  uint32_t length;
  int32_t runs;  // negative while the row is being made
};

size_t ValueBytes(uint32_t length) { return (size_t{length} * sizeof(int16_t) + 7) / 8 * 8; }
int16_t* ValuesOf(KeptRow* row) { return reinterpret_cast<int16_t*>(row + 1); }
uint64_t* BitsOf(KeptRow* row) {
  return reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(row + 1) + ValueBytes(row->length));
}

struct KeptRows {
  KeptRowsView view;
  bool started = false;  // `view` holds the view drawn last
  bool keeping = false;  // its rows are kept (from its second drawing)
  KeptRow** byLine = nullptr;
  uint32_t lines = 0;
  RowBlock* blocks = nullptr;
  size_t bytes = 0;
};
KeptRows gKept;

bool SameView(const KeptRowsView& a, const KeptRowsView& b) {
  return a.runs == b.runs && a.lineIndex == b.lineIndex && a.height == b.height &&
         a.left == b.left && a.right == b.right && a.offset == b.offset && a.words == b.words &&
         a.pixels == b.pixels;
}

KeptRow* Found(uint32_t line) {
  if (!gKept.keeping || line >= gKept.lines) return nullptr;
  return gKept.byLine[line];
}

}  // namespace

void ForgetKeptRows() {
  while (gKept.blocks) {
    RowBlock* next = gKept.blocks->next;
    BlockFree(gKept.blocks);
    gKept.blocks = next;
  }
  BlockFree(gKept.byLine);
  gKept = KeptRows{};
}

bool StartKeptRows(const KeptRowsView& view) {
  if (gKept.started && SameView(view, gKept.view)) {
    if (!gKept.keeping && view.pixels >= kKeptRowsMinPixels && view.height > 0) {
      gKept.byLine =
          static_cast<KeptRow**>(BlockAlloc(size_t{view.height} * sizeof(KeptRow*), true));
      gKept.lines = gKept.byLine ? view.height : 0;
      gKept.keeping = gKept.byLine != nullptr;
    }
    return gKept.keeping;
  }
  ForgetKeptRows();
  gKept.view = view;
  gKept.started = true;
  return false;
}

const uint64_t* FindKeptRow(uint32_t line, const int16_t* values, uint32_t length) {
  KeptRow* row = Found(line);
  if (!row || row->runs < 0 || row->length != length ||
      std::memcmp(ValuesOf(row), values, size_t{length} * sizeof(int16_t)) != 0)
    return nullptr;
  return BitsOf(row);
}

uint64_t* KeepRow(uint32_t line, const int16_t* values, uint32_t length) {
  if (!gKept.keeping || line >= gKept.lines) return nullptr;
  const size_t need = sizeof(KeptRow) + ValueBytes(length) +
                      static_cast<size_t>(gKept.view.words) * sizeof(uint64_t);
  RowBlock* block = gKept.blocks;
  if (!block || block->size - block->used < need) {
    const size_t size = sizeof(RowBlock) + (need > kBlockBytes ? need : kBlockBytes);
    if (gKept.bytes + size > kKeptRowsMaxBytes) return nullptr;
    block = static_cast<RowBlock*>(BlockAlloc(size));
    if (!block) return nullptr;
    block->next = gKept.blocks;
    block->used = sizeof(RowBlock);
    block->size = size;
    gKept.blocks = block;
    gKept.bytes += size;
  }
  auto* row = reinterpret_cast<KeptRow*>(reinterpret_cast<char*>(block) + block->used);
  block->used += need;
  row->length = length;
  row->runs = -1;
  std::memcpy(ValuesOf(row), values, size_t{length} * sizeof(int16_t));
  gKept.byLine[line] = row;
  return BitsOf(row);
}

void FinishKeptRow(uint32_t line, int32_t runs) {
  KeptRow* row = Found(line);
  if (!row) return;
  if (int64_t{runs} * 2 < int64_t{row->length})
    row->runs = runs;
  else
    gKept.byLine[line] = nullptr;
}

}  // namespace rastel
