// The turns as they were before the band transposition and the half turn
// from the line index: the reference the faster turns must equal value for
// value (lines, runsLength, result codes), kept here for the tests only.
#include "rotate_reference.h"

#include <bit>
#include <cstring>

#include "rastel/image/rlo_lines.h"
#include "rastel/platform/rlo_memory.h"

namespace rotate_reference {
using rastel::BlockAlloc;
using rastel::BlockFree;
using rastel::BlockResize;
using rastel::LocalTableAlloc;
using rastel::LocalTableFree;
using rastel::RloLineEdge;
using rastel::RloLineLength;

namespace {

void MirrorRloLine(const int16_t* line, int length, int16_t** out) {
  int16_t* o = *out;
  const int16_t edge = line[length - 1];
  *o++ = -1;
  // An odd length means the last run reaches the edge: the mirror starts black.
  if (length & 1) *o++ = 0;
  for (int p = length - 4; p >= 1 && line[p] > 0; --p) *o++ = static_cast<int16_t>(edge - line[p]);
  *o++ = edge;
  *o++ = edge;
  *o++ = edge;
  *out = o;
}

int32_t HalfTurnRlo(const RloImage* src, RloImage* dst) {
  const RloImage source = *src;
  *dst = source;
  // Lines are counted in 32 bits, so every 16-bit height turns.
  const uint32_t h = source.height;
  const size_t values = static_cast<size_t>(source.lineIndex[h]) + 2 * static_cast<size_t>(h) + 2;
  auto* index = static_cast<uint32_t*>(BlockAlloc((h + 1) * sizeof(uint32_t)));
  auto* store = index ? static_cast<int16_t*>(BlockAlloc(values * sizeof(int16_t))) : nullptr;
  if (!store) {
    BlockFree(index);
    return RloErrorNoMemory;
  }
  int16_t* out = store;
  for (uint32_t n = 0; n < h; ++n) {
    index[n] = static_cast<uint32_t>(out - store);
    const int16_t* line = source.runs + source.lineIndex[h - 1 - n];
    MirrorRloLine(line, RloLineLength(line), &out);
  }
  const auto total = static_cast<uint32_t>(out - store);
  index[h] = total;
  if (auto* shrunk = static_cast<int16_t*>(BlockResize(store, total * sizeof(int16_t))))
    store = shrunk;
  dst->runs = store;
  dst->lineIndex = index;
  dst->runsLength = total;
  return RloSuccess;
}

namespace {

// Working state of one quarter turn.  Positions are offsets into the store,
// so growing the store moves nothing but the store itself.
struct TurnState {
  int32_t h;           // source lines: the result's width
  int32_t w;           // source right edge: the number of result lines
  uint32_t cap;        // store capacity in values
  int16_t* store;      // result values under construction
  uint32_t* region;    // w + 4 entries: where each result line's region begins; [w] = cap
  uint32_t* write;     // w + 2 entries: where each result line's next value goes
  uint32_t* newStart;  // w + 2 entries: targets of a relocation
};

TurnState gTurn;

// The change columns of two neighbouring source lines as bit sets, one bit
// per column (at most 32767): their exclusive or is the set of columns where
// exactly one of the lines changes colour, found word by word without the
// chain of dependent loads and unpredictable steps of a merge.
constexpr int kChangeWords = 32768 / 64 + 1;
uint64_t gChanges[2][kChangeWords];

// The words of a line's bit set that hold its changes: [lo, hi), empty for
// a blank line.
struct ChangeSpan {
  int lo, hi;
};

// Sets the bits of the change columns of `line` (after its -1, up to its
// edge w) in `bits`.  The walk stops at the first value that is not above
// the one before it or not below w (the edge, for a well-formed line), so
// no bit outside the returned span is touched whatever the line holds, and
// clearing the span leaves the set empty for the next line.
ChangeSpan MarkChanges(const int16_t* line, int w, uint64_t* bits) {
  const int16_t* p = line + 1;
  int v = *p;
  if (v < 0 || v >= w) return {0, 0};
  const int lo = v >> 6;
  int before;
  do {
    bits[v >> 6] |= uint64_t{1} << (v & 63);
    before = v;
    v = *++p;
  } while (v > before && v < w);
  return {lo, (before >> 6) + 1};
}

// The store is indexed by 32-bit offsets and sized in bytes by size_t.
constexpr uint64_t kMaxStoreValues = (sizeof(size_t) > 4 ? 0xFFFFFFF0ull : 0x7FFFFFF0ull);

void FreeTurnBlocks() {
  BlockFree(gTurn.store);
  BlockFree(gTurn.region);
  LocalTableFree(gTurn.write);
  LocalTableFree(gTurn.newStart);
  gTurn.store = nullptr;
  gTurn.region = gTurn.write = gTurn.newStart = nullptr;
}

void MoveLine(int32_t k) {
  TurnState& t = gTurn;
  const uint32_t count = t.write[k] - t.region[k];
  if (count != 0 && t.newStart[k] != t.region[k])
    std::memmove(t.store + t.newStart[k], t.store + t.region[k], count * sizeof(int16_t));
  t.region[k] = t.newStart[k];
  t.write[k] = t.newStart[k] + count;
}

}  // namespace

// Spreads the result lines over the store again: in proportion to their
// sizes while columns remain (done > 0 of them made), or packed with exactly
// four free slots after each line for the final form (done = 0).  Grows the
// store when the projected need exceeds it; fails (freeing every working
// block) only when growth fails.
bool RelocateLines(int32_t done) {
  TurnState& t = gTurn;
  uint64_t used = 0;
  for (int32_t k = 0; k < t.w; ++k) used += t.write[k] - t.region[k];
  const uint64_t fixed = 4 * static_cast<uint64_t>(t.w);
  const uint64_t need = done > 0 ? static_cast<uint64_t>(t.h) * used / done + fixed : used + fixed;
  if (t.cap < need) {
    // Grow by threes until the need is met: one growth may not be enough
    // for a page whose result is many times its source.
    uint64_t grown = t.cap;
    while (grown < need) grown *= 3;
    if (grown > kMaxStoreValues) grown = kMaxStoreValues;
    if (grown < need) {
      FreeTurnBlocks();
      return false;
    }
    auto* store =
        static_cast<int16_t*>(BlockResize(t.store, static_cast<size_t>(grown) * sizeof(int16_t)));
    if (!store) {
      FreeTurnBlocks();
      return false;
    }
    t.store = store;
    t.cap = static_cast<uint32_t>(grown);
    t.region[t.w] = t.cap;
  }

  const uint64_t total = used + fixed;
  uint64_t before = 0;  // values written plus four, summed over the lines before k
  if (done > 0) {
    // before * cap / total with cap / total in 32.32 fixed point instead of
    // a division per line.  The fraction rounds down, so no start moves
    // past its exact place: the lines keep at least their values plus
    // four slots each (cap >= total here) and the last ends inside the
    // store.  before < total, so the product stays below cap * 2^32.
    const uint64_t scale = (static_cast<uint64_t>(t.cap) << 32) / total;
    for (int32_t k = 0; k < t.w; ++k) {
      t.newStart[k] = static_cast<uint32_t>(1 + (before * scale >> 32));
      before += t.write[k] - t.region[k] + 4;
    }
  } else {
    for (int32_t k = 0; k < t.w; ++k) {
      t.newStart[k] = static_cast<uint32_t>(1 + before);
      before += t.write[k] - t.region[k] + 4;
    }
  }

  // Lines moving towards the end go from the highest down, runs of lines
  // moving towards the start from their lowest up: each destination is free
  // by the time it is written.  Line 0 never moves.
  int32_t k = t.w - 1;
  for (;;) {
    while (k >= 1 && t.region[k] <= t.newStart[k]) MoveLine(k--);
    if (k < 1) break;
    int32_t m = k - 1;
    while (t.region[m] > t.newStart[m]) --m;
    for (int32_t i = m + 1; i <= k; ++i) MoveLine(i);
    k = m;
  }
  return true;
}

// The transposition of the lines in `lines` (null-terminated, all with the
// right edge of the last one).  On success hands out the new store and line
// index and returns W; on failure frees everything and returns 0.
int32_t TransposeRuns(const int16_t* const* lines, int16_t** runsOut, uint32_t** indexOut) {
  TurnState& t = gTurn;
  int32_t h = 0;
  while (lines[h]) ++h;
  t.h = h;
  const int16_t* last = lines[h - 1];
  t.w = RloLineEdge(last);
  const int32_t w = t.w;
  const int64_t n = (last + RloLineLength(last)) - lines[0];
  // A turned page has about as many changes as its source (n less the four
  // fixed values of each source line), plus four fixed values per result
  // line.  Twice the changes leaves room to spread the lines out with few
  // relocations and no growth on ordinary pages, while touching less memory
  // than a multiple of n.  Lines that are not stored in order fall back to
  // a fixed start; the store grows from there as needed.
  int64_t cap = (n - 4 * static_cast<int64_t>(h)) * 2 + 8 * static_cast<int64_t>(w) + 64;
  if (n < 4 * static_cast<int64_t>(h) || cap > (int64_t{1} << 24)) cap = 100000;
  t.cap = static_cast<uint32_t>(cap);

  t.region = static_cast<uint32_t*>(BlockAlloc((static_cast<size_t>(w) + 4) * sizeof(uint32_t)));
  t.write =
      static_cast<uint32_t*>(LocalTableAlloc((static_cast<size_t>(w) + 2) * sizeof(uint32_t)));
  t.newStart =
      static_cast<uint32_t*>(LocalTableAlloc((static_cast<size_t>(w) + 2) * sizeof(uint32_t)));
  t.store = static_cast<int16_t*>(BlockAlloc(static_cast<size_t>(t.cap) * sizeof(int16_t)));
  if (!t.region || !t.write || !t.newStart || !t.store) {
    FreeTurnBlocks();
    return 0;
  }

  const uint32_t d = t.cap / static_cast<uint32_t>(w);
  for (int32_t k = 0; k < w; ++k) t.region[k] = t.write[k] = 1 + static_cast<uint32_t>(k) * d;
  t.region[w] = t.cap;

  // Each pair (a = line h - j, result column j - 1; b = line h - j - 1,
  // result column j) differs between consecutive columns of the exclusive
  // or of their change sets; every result line there changes colour at j.
  // Result column 0 is the last line against a white line.
  uint64_t* setA = gChanges[0];
  uint64_t* setB = gChanges[1];
  ChangeSpan spanA = {0, 0};
  for (int32_t j = 0; j < h; ++j) {
    const ChangeSpan spanB = MarkChanges(lines[h - j - 1], w, setB);
    int lo = spanA.lo < spanB.lo ? spanA.lo : spanB.lo;
    int hi = spanA.hi > spanB.hi ? spanA.hi : spanB.hi;
    if (spanA.lo == spanA.hi) lo = spanB.lo;
    if (spanB.lo == spanB.hi) hi = spanA.hi;
    if (spanA.lo == spanA.hi && spanB.lo == spanB.hi) lo = hi = 0;
    // The store moves when it grows, so its address is taken after each
    // relocation.
    const auto value = static_cast<int16_t>(j);
    int16_t* const s = t.store;
    uint32_t* const wr = t.write;
    const uint32_t* const rs = t.region;
    bool full = false;
    int open = -1;  // first column of the current difference, or -1
    for (int word = lo; word < hi; ++word) {
      uint64_t d = setA[word] ^ setB[word];
      while (d) {
        const int x = word * 64 + std::countr_zero(d);
        d &= d - 1;
        if (open < 0) {
          open = x;
          continue;
        }
        for (int k = open; k < x; ++k) {
          s[wr[k]++] = value;
          full |= wr[k] == rs[k + 1];
        }
        open = -1;
      }
    }
    // An odd count: the lines differ from the last change to the edge.
    if (open >= 0)
      for (int k = open; k < w; ++k) {
        s[wr[k]++] = value;
        full |= wr[k] == rs[k + 1];
      }
    // Line a is done with: clear its bits, and b takes its place.
    if (spanA.hi > spanA.lo)
      std::memset(setA + spanA.lo, 0, (spanA.hi - spanA.lo) * sizeof(uint64_t));
    uint64_t* const done = setA;
    setA = setB;
    setB = done;
    spanA = spanB;
    // The first regions hold at least three values, so column 0 fills none.
    if (full && !RelocateLines(j > 0 ? j : 1)) {
      if (spanA.hi > spanA.lo)
        std::memset(setA + spanA.lo, 0, (spanA.hi - spanA.lo) * sizeof(uint64_t));
      return 0;
    }
  }
  if (spanA.hi > spanA.lo)
    std::memset(setA + spanA.lo, 0, (spanA.hi - spanA.lo) * sizeof(uint64_t));
  if (!RelocateLines(0)) return 0;

  // Close every line: its -1 goes in the slot before it, its three end
  // values after it; the region starts become the line index.
  const auto edge = static_cast<int16_t>(h);
  for (int32_t k = 0; k < w; ++k) {
    t.store[t.region[k] - 1] = -1;
    int16_t* e = t.store + t.write[k];
    e[0] = e[1] = e[2] = edge;
    t.region[k] -= 1;
  }
  const uint32_t total = t.write[w - 1] + 3;
  t.region[w] = total;
  LocalTableFree(t.write);
  LocalTableFree(t.newStart);
  t.write = t.newStart = nullptr;
  if (auto* shrunk = static_cast<int16_t*>(BlockResize(t.store, total * sizeof(int16_t))))
    t.store = shrunk;
  *runsOut = t.store;
  *indexOut = t.region;
  t.store = nullptr;
  t.region = nullptr;
  return w;
}

int32_t QuarterTurnRlo(const RloImage* src, RloImage* dst) {
  const RloImage source = *src;
  *dst = source;
  const int32_t h = source.height;
  // The result's width is the source's line count, which must fit a column.
  if (h == 0 || h > 32767) {
    std::memset(dst, 0, sizeof *dst);
    return RloErrorBadArgument;
  }
  auto** list = static_cast<const int16_t**>(LocalTableAlloc((h + 1) * sizeof(const int16_t*)));
  if (!list) {
    std::memset(dst, 0, sizeof *dst);
    return RloErrorNoMemory;
  }

  // The transposition takes every line to end at one right edge.  Lines of
  // other edges (short or long one-dimensional lines) are copied, white
  // beyond their own edge, to end at the largest.
  int32_t w = 0;
  bool uniform = true;
  size_t values = 0;
  for (int32_t i = 0; i < h; ++i) {
    const int16_t* line = source.runs + source.lineIndex[i];
    list[i] = line;
    // One walk gives the edge and the length (as RloLineEdge and
    // RloLineLength would).
    const int16_t* q = line;
    while (q[0] < q[1]) q += 2;
    const auto e = static_cast<int>(q - line);
    if (e == 0) {
      // Not even the -1 rises: no line of any width, and no value before
      // the edge to tell its length by.
      LocalTableFree(list);
      std::memset(dst, 0, sizeof *dst);
      return RloErrorBadArgument;
    }
    const int edge = line[e];
    if (i > 0 && edge != w) uniform = false;
    if (edge > w) w = edge;
    values += (line[e - 1] < edge ? e + 3 : e + 2) + 1;
  }
  list[h] = nullptr;
  if (w == 0) {
    LocalTableFree(list);
    std::memset(dst, 0, sizeof *dst);
    return RloErrorBadArgument;
  }
  int16_t* even = nullptr;
  if (!uniform) {
    even = static_cast<int16_t*>(LocalTableAlloc(values * sizeof(int16_t)));
    if (!even) {
      LocalTableFree(list);
      std::memset(dst, 0, sizeof *dst);
      return RloErrorNoMemory;
    }
    int16_t* o = even;
    for (int32_t i = 0; i < h; ++i) {
      const int16_t* line = list[i];
      const int length = RloLineLength(line);
      const int16_t edge = line[length - 1];
      list[i] = o;
      std::memcpy(o, line, (length - 3) * sizeof(int16_t));
      o += length - 3;
      if ((length & 1) && edge < w) *o++ = edge;  // close a run that reaches its own edge
      o[0] = o[1] = o[2] = static_cast<int16_t>(w);
      o += 3;
    }
  }

  int16_t* runs = nullptr;
  uint32_t* index = nullptr;
  const int32_t turned = TransposeRuns(list, &runs, &index);
  LocalTableFree(list);
  LocalTableFree(even);
  if (turned == 0) {
    std::memset(dst, 0, sizeof *dst);
    return RloErrorNoMemory;
  }
  dst->runs = runs;
  dst->lineIndex = index;
  dst->width = static_cast<uint16_t>(h);
  dst->height = static_cast<uint16_t>(turned);
  dst->xResolution = source.yResolution;
  dst->yResolution = source.xResolution;
  dst->runsLength = index[turned];
  return RloSuccess;
}

}  // namespace
}  // namespace rotate_reference

int32_t rotate_reference::Rotate(const RloImage* src, RloImage* dst, int32_t angle) {
  const int64_t quarters = (static_cast<int64_t>(angle) + 45) / 90;
  switch (quarters) {
    case 1: {
      // Counter-clockwise: a half turn, then the clockwise quarter turn.
      RloImage half;
      const int32_t r = rotate_reference::HalfTurnRlo(src, &half);
      if (r != RloSuccess) return r;
      const int32_t q = rotate_reference::QuarterTurnRlo(&half, dst);
      rastel::BlockFree(half.lineIndex);
      rastel::BlockFree(half.runs);
      return q;
    }
    case 2:
      return rotate_reference::HalfTurnRlo(src, dst);
    case 3:
      return rotate_reference::QuarterTurnRlo(src, dst);
    default:
      // No turn: nothing is written.
      return RloErrorBadArgument;
  }
}
