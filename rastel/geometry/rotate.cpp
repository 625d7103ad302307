// Turning run-line images by quarter turns without expanding the page.
//
// The half turn reverses the line order and mirrors every line.  A quarter
// turn takes one of two ways, chosen by how many runs the page has per
// pixel.  Text pages take the run-length transposition: result line k
// (source column k) changes colour at result column j wherever the source
// lines turned into result columns j - 1 and j differ at column k, so
// merging each pair of neighbouring source lines appends one value to every
// result line in the columns where they differ.  A first pass counts the
// values of every result line, so each is written straight into its place
// in a store of the result's size.  Dense pages, whose runs are a pixel or two long, would send
// almost every value to a different result line that way; they are turned
// through bits, one band of 64 result lines at a time (turn_bits.cpp).
// Both ways give the same lines, value for value.
#include <bit>
#include <cstring>

#include "rastel/geometry/geometry.h"
#include "rastel/geometry/turn_simd.h"
#include "rastel/image/rlo_lines.h"
#include "rastel/platform/rlo_memory.h"

namespace rastel {

void MirrorRloLine(const int16_t* line, int length, int16_t** out) {
  int16_t* o = *out;
  const int16_t edge = line[length - 1];
  *o++ = -1;
  // An odd length means the last run reaches the edge: the mirror starts black.
  if (length & 1) *o++ = 0;
  for (int p = length - 4; p >= 1 && line[p] > 0; --p) *o++ = static_cast<int16_t>(edge - line[p]);
  o += FinishRloLine(o, 0, edge);
  *out = o;
}

namespace {

// Mirrors a line of `length` values whose values from the -1 up to its
// first end value rise strictly and whose last three values are equal: then
// only its second value can be 0 (a line that starts black) and the walk
// that finds a line's length would stop exactly at its end, so the mirror
// is one plain reversed loop.  Returns false, writing nothing that counts,
// for any other line.
template <bool Avx2>
bool MirrorCleanLine(const int16_t* line, int length, int16_t** out) {
  const int16_t edge = line[length - 1];
  if (line[length - 2] != edge || line[length - 3] != edge || line[0] != -1) return false;
  const int last = length - 4;  // position of the last change
  // Strictly rising from the -1 to the first end value: the pairs from
  // position 2 on are checked as they are mirrored, the first two here.
  if (line[0] >= line[1] || (last >= 1 && line[1] >= line[2])) return false;
  int16_t* o = *out;
  *o++ = -1;
  // An odd length means the last run reaches the edge: the mirror starts black.
  if (length & 1) *o++ = 0;
  // Changes at positions last .. 2 mirror unconditionally; position 1 only
  // when it is not a start at column 0 (whose mirror is the edge itself).
  const int inner = last - 1;
  if (inner > 0) {
#if RASTEL_TURN_SSE2
    if (!(Avx2 ? MirrorRisingValuesAvx2(line + last, inner, edge, o)
               : MirrorRisingValues(line + last, inner, edge, o)))
      return false;
#else
    if (!MirrorRisingValues(line + last, inner, edge, o)) return false;
#endif
    o += inner;
  }
  if (last >= 1 && line[1] > 0) *o++ = static_cast<int16_t>(edge - line[1]);
  FinishRloLine(o, 0, edge);
  *out = o + 3;
  return true;
}

}  // namespace

int32_t HalfTurnRlo(const RloImage* src, RloImage* dst) {
  const RloImage source = *src;
  *dst = source;
  // Lines are counted in 32 bits, so every 16-bit height turns.
  const uint32_t h = source.height;
  const uint32_t used = source.lineIndex[h];
  size_t values = static_cast<size_t>(used) + 2 * static_cast<size_t>(h) + 2;
  auto* index = static_cast<uint32_t*>(BlockAlloc((h + 1) * sizeof(uint32_t)));
  auto* store = index ? static_cast<int16_t*>(BlockAlloc(values * sizeof(int16_t))) : nullptr;
  if (!store) {
    BlockFree(index);
    return RloErrorNoMemory;
  }
  size_t pos = 0;
  const bool avx2 = TurnAvx2();
  for (uint32_t n = 0; n < h; ++n) {
    index[n] = static_cast<uint32_t>(pos);
    const uint32_t i = h - 1 - n;
    const int16_t* line = source.runs + source.lineIndex[i];
    // The line index gives the length in constant time; it is trusted for a
    // line that lies inside the values in use and checks out as a clean line.
    const uint32_t from = source.lineIndex[i], to = source.lineIndex[i + 1];
    const bool inUse = from < to && to - from >= 4 && to - from <= 32772 && to <= used;
    int length = inUse ? static_cast<int>(to - from) : 0;
    // Any other line is walked for its length and mirrored as the walk sees it.
    const bool clean = inUse && values - pos >= static_cast<size_t>(length) + 1;
    int16_t* out = store + pos;
    if (!clean || !(avx2 ? MirrorCleanLine<true>(line, length, &out)
                         : MirrorCleanLine<false>(line, length, &out))) {
      // Read no further than the values in use; a line that starts beyond
      // them is a blank line of width 0.
      uint32_t reach = LineReach(source, static_cast<int32_t>(i));
      line = ReadableLine(line, &reach);
      length = RloLineLength(line, reach);
      // The mirror of a line shorter than four values is still five long.
      if (values - pos < static_cast<size_t>(length) + 5) {
        // Only lines that overlap or outrun their share of the index get
        // here: grow the store rather than write past it.
        const size_t grown = values * 2 + static_cast<size_t>(length) + 5;
        auto* moved = static_cast<int16_t*>(BlockResize(store, grown * sizeof(int16_t)));
        if (!moved) {
          BlockFree(store);
          BlockFree(index);
          return RloErrorNoMemory;
        }
        store = moved;
        values = grown;
      }
      out = store + pos;
      MirrorRloLine(line, length, &out);
    }
    pos = static_cast<size_t>(out - store);
  }
  const auto total = static_cast<uint32_t>(pos);
  index[h] = total;
  if (auto* shrunk = static_cast<int16_t*>(BlockResize(store, total * sizeof(int16_t))))
    store = shrunk;
  dst->runs = store;
  dst->lineIndex = index;
  dst->runsLength = total;
  return RloSuccess;
}

namespace {

// The change columns of two neighbouring source lines as bit sets, one bit
// per column (at most 32767): their exclusive or is the set of columns where
// exactly one of the lines changes colour, found word by word without the
// chain of dependent loads and unpredictable steps of a merge.
constexpr int kChangeWords = kColumnLimit / 64 + 1;
uint64_t gChanges[2][kChangeWords];

// The words of a line's bit set that hold its changes, [lo, hi) (empty for
// a blank line), and how many changes were marked.
struct ChangeSpan {
  int lo, hi;
  uint32_t marked;
};

// Sets the bits of the change columns of `line` (after its -1, up to its
// edge w) in `bits`.  The walk stops at the first value that is not above
// the one before it or not below w (the edge, for a well-formed line), so
// no bit outside the returned span is touched whatever the line holds, and
// clearing the span leaves the set empty for the next line.
[[gnu::always_inline]] inline ChangeSpan MarkChanges(const int16_t* line, int w, uint64_t* bits) {
  const int16_t* p = line + 1;
  int v = *p;
  if (v < 0 || v >= w) return {0, 0, 0};
  const int lo = v >> 6;
  int before;
  do {
    bits[v >> 6] |= uint64_t{1} << (v & 63);
    before = v;
    v = *++p;
  } while (v > before && v < w);
  return {lo, (before >> 6) + 1, static_cast<uint32_t>(p - (line + 1))};
}

// The same for a line known to be clean, whose `n` changes rise strictly
// below the edge: no test on the values.
[[gnu::always_inline]] inline ChangeSpan MarkCleanChanges(const int16_t* line, uint32_t n,
                                                          uint64_t* bits) {
  if (n == 0) return {0, 0, 0};
  // The values are columns, not negative: taken unsigned they need no sign.
  const auto* p = reinterpret_cast<const uint16_t*>(line) + 1;
  const uint16_t* const end = p + n;
  // Four a step: the loop's own count and test are most of the cost of one.
  for (; end - p >= 4; p += 4) {
    const unsigned a = p[0], b = p[1], c = p[2], d = p[3];
    bits[a >> 6] |= uint64_t{1} << (a & 63);
    bits[b >> 6] |= uint64_t{1} << (b & 63);
    bits[c >> 6] |= uint64_t{1} << (c & 63);
    bits[d >> 6] |= uint64_t{1} << (d & 63);
  }
  for (; p < end; ++p) {
    const unsigned v = *p;
    bits[v >> 6] |= uint64_t{1} << (v & 63);
  }
  return {line[1] >> 6, (line[n] >> 6) + 1, n};
}

inline void ClearChanges(uint64_t* bits, ChangeSpan span) {
  if (span.hi > span.lo) std::memset(bits + span.lo, 0, (span.hi - span.lo) * sizeof(uint64_t));
}

// The stretches [from, to) of result lines that change colour at each
// result column, in column order: `at` holds them two values each, and
// perColumn[j] tells how many belong to result column j.
struct Stretches {
  int16_t* at;
  size_t cap;  // in stretches
  uint32_t* perColumn;
};

// The most stretches a list holds, sized in bytes by size_t.
constexpr size_t kMaxStretches = sizeof(size_t) > 4 ? size_t{1} << 34 : 0x7FFFFFF0u / 4;

// Makes room for `more` stretches after the first `used`; false when the
// list cannot grow.
bool StretchesHold(Stretches* s, size_t used, size_t more) {
  if (s->cap - used >= more) return true;
  size_t grown = s->cap * 2;
  if (grown < used + more) grown = used + more;
  if (grown > kMaxStretches) grown = kMaxStretches;
  if (grown - used < more) return false;
  auto* moved = static_cast<int16_t*>(BlockResize(s->at, grown * 2 * sizeof(int16_t)));
  if (!moved) return false;
  s->at = moved;
  s->cap = grown;
  return true;
}

// Lists the stretches of every result column, as stretches of source
// columns, and counts in line[c] (w + 1 entries, zero on entry) the changes
// the result line of source column c gets less those of column c - 1:
// summed from the left, the values of each source column's result line.
// Clockwise, result column j is source line h - 1 - j and result line k
// source column k; counter-clockwise (Mirrored), result column j is source
// line j and result line k source column w - 1 - k: the same merges with
// the lines taken in order (the caller mirrors the columns).  Each pair
// (a = result column j - 1, b = result column j) differs between
// consecutive columns of the exclusive or of their change sets; result
// column 0 is its line against a white line.  Clean: every line is clean,
// with changes[y] changes.  False when memory runs out.
template <bool Mirrored, bool Clean>
[[gnu::always_inline]] inline bool ListStretches(const int16_t* const* lines,
                                                 const uint32_t* changes, int32_t h, int32_t w,
                                                 Stretches* out, uint32_t* line) {
  uint64_t* setA = gChanges[0];
  uint64_t* setB = gChanges[1];
  ChangeSpan spanA = {0, 0, 0};
  size_t used = 0;
  for (int32_t j = 0; j < h; ++j) {
    const int32_t y = Mirrored ? j : h - j - 1;
    const ChangeSpan spanB =
        Clean ? MarkCleanChanges(lines[y], changes[y], setB) : MarkChanges(lines[y], w, setB);
    // Every stretch begins at a change of one of the two lines.
    if (!StretchesHold(out, used, static_cast<size_t>(spanA.marked) + spanB.marked)) {
      ClearChanges(setA, spanA);
      ClearChanges(setB, spanB);
      return false;
    }
    int lo = spanA.lo < spanB.lo ? spanA.lo : spanB.lo;
    int hi = spanA.hi > spanB.hi ? spanA.hi : spanB.hi;
    if (spanA.lo == spanA.hi) lo = spanB.lo;
    if (spanB.lo == spanB.hi) hi = spanA.hi;
    if (spanA.lo == spanA.hi && spanB.lo == spanB.hi) lo = hi = 0;
    int16_t* o = out->at + 2 * used;
    int16_t* const first = o;
    // Lists the stretch [x, y) of source columns.
    const auto list = [&o, line](int x, int y) {
      ++line[x];
      --line[y];
      o[0] = static_cast<int16_t>(x);
      o[1] = static_cast<int16_t>(y);
      o += 2;
    };
    // The changes pair up: each stretch runs from one to the next.  A
    // stretch that a word leaves open ends in a later one.
    int open = -1;  // first column of a stretch left open, or -1
    // The words run over all of line a's span: each is cleared as it is
    // read, since line a is done with after this pair.
    for (int word = lo; word < hi; ++word) {
      uint64_t d = setA[word] ^ setB[word];
      setA[word] = 0;
      if (!d) continue;
      const int at = word * 64;
      if (open >= 0) {
        list(open, at + std::countr_zero(d));
        d &= d - 1;
        open = -1;
      }
      while (d) {
        const int x = at + std::countr_zero(d);
        d &= d - 1;
        if (!d) {
          open = x;
          break;
        }
        list(x, at + std::countr_zero(d));
        d &= d - 1;
      }
    }
    // An odd count: the lines differ from the last change to the edge.
    if (open >= 0) list(open, w);
    const auto listed = static_cast<uint32_t>((o - first) / 2);
    out->perColumn[j] = listed;
    used += listed;
    // Line a's bits are clear; b takes its place.
    uint64_t* const done = setA;
    setA = setB;
    setB = done;
    spanA = spanB;
  }
  ClearChanges(setA, spanA);
  return true;
}

// The store is indexed by 32-bit offsets and sized in bytes by size_t.
constexpr uint64_t kMaxStoreValues = (sizeof(size_t) > 4 ? 0xFFFFFFF0ull : 0x7FFFFFF0ull);

}  // namespace

// The transposition of the lines in `lines` (null-terminated, all with the
// right edge of the last one; changes[i] the changes of line i, a first
// guess of the room the merges need; `clean` when every line is clean, of
// exactly changes[i] changes, and its values need no test), clockwise or (Mirrored) counter-
// clockwise as ListStretches tells.  On success hands out the new store
// and line index and returns W; on failure frees everything and returns 0.
//
// The merges of neighbouring lines are made once and their stretches
// listed, with the number of values each result line gets counted on the
// way (a difference table, summed once).  Then every result line starts
// where it ends in the result and the values go straight into place:
// nothing is moved, and the store is allocated once at its size.
//
// Built twice, as the bits path is: plainly, and for processors with AVX2,
// BMI and POPCNT (TransposeRunsAvx2), whose shifts by a register and
// trailing-zero counts take fewer instructions; the same code and results.
template <bool Mirrored>
[[gnu::always_inline]] inline int32_t TransposeRunsOf(const int16_t* const* lines,
                                                      const uint32_t* changes, bool clean,
                                                      int16_t** runsOut, uint32_t** indexOut) {
  int32_t h = 0;
  while (lines[h]) ++h;
  const int32_t w = RloLineEdge(lines[h - 1]);
  // Each pair of lines has at most as many stretches as the two have
  // changes together, half of them each: clean lines need no more than
  // their changes and one stretch for each line.
  size_t guess = static_cast<size_t>(h) + 16;
  for (int32_t i = 0; i < h; ++i) guess += changes[i];
  if (guess > kMaxStretches) guess = kMaxStretches;

  Stretches list = {
      static_cast<int16_t*>(BlockAlloc(guess * 2 * sizeof(int16_t))), guess,
      static_cast<uint32_t*>(LocalTableAlloc(static_cast<size_t>(h) * sizeof(uint32_t)))};
  // One more entry than lines: a stretch that ends at the edge marks w.
  auto* write = static_cast<uint32_t*>(
      LocalTableAlloc((static_cast<size_t>(w) + 2) * sizeof(uint32_t), true));
  auto* region =
      static_cast<uint32_t*>(BlockAlloc((static_cast<size_t>(w) + 4) * sizeof(uint32_t)));
  int16_t* store = nullptr;
  const auto freeWork = [&] {
    BlockFree(list.at);
    LocalTableFree(list.perColumn);
    LocalTableFree(write);
  };
  bool ready = list.at && list.perColumn && write && region &&
               (clean ? ListStretches<Mirrored, true>(lines, changes, h, w, &list, write)
                      : ListStretches<Mirrored, false>(lines, changes, h, w, &list, write));
  // Line k's values start at region[k]: one slot after the -1, and four
  // after the end of line k - 1 (its three end values and the -1).
  uint64_t at = 1;
  // write[c] is kept by source column c, whose result line is k = c
  // clockwise and k = w - 1 - c counter-clockwise.
  if (ready) {
    uint32_t count = 0;
    if (Mirrored) {
      for (int32_t c = 0; c < w; ++c) {
        count += write[c];
        write[c] = count;
      }
      for (int32_t k = 0; k < w; ++k) {
        const uint32_t values = write[w - 1 - k];
        region[k] = write[w - 1 - k] = static_cast<uint32_t>(at);
        at += values + 4;
      }
    } else {
      for (int32_t k = 0; k < w; ++k) {
        count += write[k];
        region[k] = write[k] = static_cast<uint32_t>(at);
        at += count + 4;
      }
    }
    // Not cleared: every value of the store is written below.
    if (at - 1 <= kMaxStoreValues)
      store = static_cast<int16_t*>(BlockAlloc(static_cast<size_t>(at - 1) * sizeof(int16_t)));
  }
  if (!store) {
    freeWork();
    BlockFree(region);
    return 0;
  }
  const auto total = static_cast<uint32_t>(at - 1);

  const int16_t* p = list.at;
  for (int32_t j = 0; j < h; ++j) {
    const auto value = static_cast<int16_t>(j);
    // Every stretch holds at least one result line.
    for (const int16_t* const end = p + 2 * list.perColumn[j]; p < end; p += 2) {
      int c = p[0];
      const int to = p[1];
      do store[write[c]++] = value;
      while (++c < to);
    }
  }

  // Close every line: its -1 goes in the slot before it, its three end
  // values after it; the region starts become the line index.
  const auto edge = static_cast<int16_t>(h);
  for (int32_t k = 0; k < w; ++k) {
    store[region[k] - 1] = -1;
    FinishRloLine(store + write[Mirrored ? w - 1 - k : k], 0, edge);
    region[k] -= 1;
  }
  region[w] = total;
  freeWork();
  *runsOut = store;
  *indexOut = region;
  return w;
}

namespace {

// Kept out of TurnRlo, as the AVX2 form is, so that the turn's own code
// stays small.
template <bool Mirrored>
[[gnu::noinline]] int32_t TransposeRunsPlain(const int16_t* const* lines, const uint32_t* changes,
                                             bool clean, int16_t** runsOut, uint32_t** indexOut) {
  return TransposeRunsOf<Mirrored>(lines, changes, clean, runsOut, indexOut);
}

#if RASTEL_TURN_SSE2
template <bool Mirrored>
__attribute__((target("avx2,bmi,bmi2,popcnt"))) int32_t TransposeRunsAvx2(
    const int16_t* const* lines, const uint32_t* changes, bool clean, int16_t** runsOut,
    uint32_t** indexOut) {
  return TransposeRunsOf<Mirrored>(lines, changes, clean, runsOut, indexOut);
}
#endif

// The run transposition either way, in the form the processor runs.
int32_t TransposeRuns(const int16_t* const* lines, const uint32_t* changes, bool clean,
                      bool clockwise, int16_t** runsOut, uint32_t** indexOut) {
#if RASTEL_TURN_SSE2
  if (TurnAvx2())
    return clockwise ? TransposeRunsAvx2<false>(lines, changes, clean, runsOut, indexOut)
                     : TransposeRunsAvx2<true>(lines, changes, clean, runsOut, indexOut);
#endif
  return clockwise ? TransposeRunsPlain<false>(lines, changes, clean, runsOut, indexOut)
                   : TransposeRunsPlain<true>(lines, changes, clean, runsOut, indexOut);
}

}  // namespace

namespace {

// A page with at least this many black runs per million pixels is turned
// through bits: text pages have well under it, dithered and photographic
// pages several times more.
constexpr uint64_t kBitsRunsPerMegapixel = 20000;
// The same over the blocks that hold ink: a drawing in one part of a page
// (some 50 000), not the text of a page (below 20 000 even there).
constexpr uint64_t kBitsRunsPerInkedMegapixel = 30000;

// Whether the 64 x 64 blocks that hold a black pixel, of h clean lines of
// right edge w (changes[i]: line i's transitions), seen on every eighth
// line (a measure of where the ink is, cheap beside the turn), cover at
// most `limit` pixels.  The blocks are counted band by band, and the count
// stops as soon as it passes the limit: on a page of text, whose ink is
// spread over most of its blocks, well before the last band.  Yes when the
// blocks cannot be counted.  Kept out of line: inlined into TurnRlo its
// loops took 10 % more instructions (callgrind, text200).
[[gnu::noinline]] bool InkedWithin(const int16_t* const* lines, const uint32_t* changes, int32_t h,
                                   int32_t w, uint64_t limit) {
  const int32_t across = (w + 63) / 64;
  auto* row = static_cast<uint8_t*>(LocalTableAlloc(static_cast<size_t>(across) + 1, true));
  if (!row) return true;
  uint64_t blocks = 0;
  for (int32_t band = 0; band < h; band += 64) {
    const int32_t end = band + 64 < h ? band + 64 : h;
    for (int32_t i = band; i < end; i += 8) {
      const int16_t* line = lines[i];
      const uint32_t n = changes[i];
      for (uint32_t k = 1; k <= n; k += 2) {
        // A run that reaches the right edge ends there.
        const int32_t s = line[k], e = k + 1 <= n ? line[k + 1] : w;
        row[s >> 6] = 1;
        row[(e - 1) >> 6] = 1;
        for (int32_t b = (s >> 6) + 1; b < (e - 1) >> 6; ++b) row[b] = 1;
      }
    }
    for (int32_t c = 0; c < across; ++c) {
      blocks += row[c];
      row[c] = 0;
    }
    if (blocks * 64 * 64 > limit) break;
  }
  LocalTableFree(row);
  return blocks * 64 * 64 <= limit;
}

int32_t Fail(RloImage* dst, int32_t code) {
  std::memset(dst, 0, sizeof *dst);
  return code;
}

// The working tables of one quarter turn, freed together whatever way the
// turn ends: the lines as the transposition reads them (list, h + 1 entries
// closed by a null), their change counts, and the copy of the lines made to
// end at one edge when they do not.
struct TurnTables {
  const int16_t** list = nullptr;
  uint32_t* changes = nullptr;
  int16_t* even = nullptr;
  void Free() {
    LocalTableFree(even);
    LocalTableFree(changes);
    LocalTableFree(list);
    list = nullptr;
    changes = nullptr;
    even = nullptr;
  }
  ~TurnTables() { Free(); }
};

// What reading the source's lines found.
struct TurnLines {
  int32_t w;      // the largest right edge
  bool uniform;   // every line ends at w
  bool clean;     // every line is clean
  bool readable;  // false: a line that no width or length can be read of
  size_t values;  // the lines' values, one more for each
};

// Reads the h lines of `source` into t.list and t.changes.  A clean line
// (its -1, strictly rising columns, its edge three times) is read in one
// walk; any other as the pair walk of RloLineLength and RloLineEdge sees
// it.  Walks go no further than the values in use.  A line that cannot be
// read stops the reading: clockwise the lines are then unreadable;
// counter-clockwise they are not clean, and the half turn reads them its
// own way.
[[gnu::always_inline]] inline TurnLines ReadTurnLines(const RloImage source, bool clockwise,
                                                      bool tight, TurnTables& t) {
  const int32_t h = source.height;
  // Kept in locals, not in t or the result, so that the stores into the
  // tables do not make the loop read them again.
  const int16_t** const list = t.list;
  uint32_t* const changes = t.changes;
  int32_t w = 0;
  bool uniform = true, clean = true;
  size_t values = 0;
  const uint32_t used = source.lineIndex[h];
  for (int32_t i = 0; i < h; ++i) {
    const uint32_t from = source.lineIndex[i], to = source.lineIndex[i + 1];
    uint32_t reach = LineReach(source, i);
    const int16_t* line = ReadableLine(source.runs + from, &reach);
    const int16_t* const end = line + reach;
    list[i] = line;
    int e, length;
    if (tight || (from < to && to - from >= 4 && to <= used && TightRloLine(line, to - from))) {
      // Clean at the length the index gives, found without a walk.
      length = static_cast<int>(to - from);
      e = length - 3;
    } else {
      const int16_t* q = line;
      while (q + 1 < end && q[0] < q[1]) ++q;
      e = static_cast<int>(q - line);  // the first end value of a clean line
      length = e + 3;
    }
    if (!tight && (e == 0 || line + e + 2 >= end || line[0] != -1 || line[e + 1] != line[e] ||
                   line[e + 2] != line[e])) {
      clean = false;
      const int16_t* q = line;
      while (q + 1 < end && q[0] < q[1]) q += 2;
      e = static_cast<int>(q - line);
      length = e == 0 || q + 1 >= end ? 0 : (line[e - 1] < line[e] ? e + 3 : e + 2);
      if (length == 0 || line + length > end) {
        // Not even the -1 rises: no line of any width, and no value before
        // the edge to tell its length by; or the line's end values would
        // lie beyond the values in use.  (The half turn takes the first as
        // four values and the second as far as it reaches, so the other way
        // round has no such line.)
        return {w, uniform, false, !clockwise, values};
      }
    }
    changes[i] = static_cast<uint32_t>(length - 4);
    const int edge = line[e];
    if (i > 0 && edge != w) uniform = false;
    if (edge > w) w = edge;
    values += length + 1;
  }
  list[h] = nullptr;
  return {w, uniform, clean, true, values};
}

// Copies the h lines of t.list, white beyond their own edge, to end at the
// largest edge w, and points t.list at the copies; false when memory runs
// out.
[[gnu::always_inline]] inline bool EvenLines(int32_t h, int32_t w, size_t values, TurnTables& t) {
  t.even = static_cast<int16_t*>(LocalTableAlloc(values * sizeof(int16_t)));
  if (!t.even) return false;
  int16_t* o = t.even;
  for (int32_t i = 0; i < h; ++i) {
    const int16_t* line = t.list[i];
    const int length = t.changes[i] + 4;
    const int16_t edge = line[length - 1];
    t.list[i] = o;
    std::memcpy(o, line, (length - 3) * sizeof(int16_t));
    o += length - 3;
    if ((length & 1) && edge < w) *o++ = edge;  // close a run that reaches its own edge
    o[0] = o[1] = o[2] = static_cast<int16_t>(w);
    o += 3;
  }
  return true;
}

// Whether the lines turn through bits.  Black runs per megapixel, of the
// page and of the part of it that holds ink: half the changes of all
// lines, over all pixels and over the 64 x 64 blocks with a black pixel.
// A drawing in one part of a page is as dense there as a dithered page all
// over, and turns as fast through bits.  Only lines that are clean and of
// one edge go that way: the bits are read straight off their columns.
[[gnu::always_inline]] inline bool TurnsThroughBits(const TurnTables& t, const TurnLines& found,
                                                    int32_t h, TurnPath path) {
  if (!found.uniform || !found.clean || path == TurnPath::Runs) return false;
  if (path == TurnPath::Bits) return true;
  const int32_t w = found.w;
  const uint64_t runs = (found.values - 5 * static_cast<uint64_t>(h)) / 2;
  return runs * 1000000 >=
             kBitsRunsPerMegapixel * static_cast<uint64_t>(h) * static_cast<uint64_t>(w) ||
         InkedWithin(t.list, t.changes, h, w, runs * 1000000 / kBitsRunsPerInkedMegapixel);
}

}  // namespace

int32_t QuarterTurnRlo(const RloImage* src, RloImage* dst) {
  return TurnRlo(src, dst, true, TurnPath::Chosen);
}

// The form of a quarter turn's source: its lines are not read at all when
// the turn refuses it for its height.
RloLinesForm QuarterTurnForm(const RloImage* src) {
  const int32_t h = src->height;
  return h == 0 || h > kMaxColumn ? RloLinesForm::kOther : ClassifyRloLines(*src);
}

int32_t TurnRlo(const RloImage* src, RloImage* dst, bool clockwise, TurnPath path) {
  return TurnRlo(src, dst, clockwise, path, QuarterTurnForm(src));
}

int32_t TurnRlo(const RloImage* src, RloImage* dst, bool clockwise, TurnPath path,
                RloLinesForm form) {
  const RloImage source = *src;
  const int32_t h = source.height;
  // The result's width is the source's line count, which must fit a column.
  if (h == 0 || h > kMaxColumn) return Fail(dst, RloErrorBadArgument);
  TurnTables t;
  t.list = static_cast<const int16_t**>(LocalTableAlloc((h + 1) * sizeof(const int16_t*)));
  t.changes = t.list ? static_cast<uint32_t*>(LocalTableAlloc(h * sizeof(uint32_t))) : nullptr;
  if (!t.changes) return Fail(dst, RloErrorNoMemory);

  // The transposition takes every line to end at one right edge.  Lines of
  // other edges (short or long one-dimensional lines) are copied, white
  // beyond their own edge, to end at the largest.
  const TurnLines found = ReadTurnLines(source, clockwise, form == RloLinesForm::kTight, t);
  if (!found.readable) return Fail(dst, RloErrorBadArgument);
  if (!clockwise && !(found.uniform && found.clean)) {
    // Counter-clockwise is the half turn followed by the clockwise turn;
    // made directly only where the two agree line for line by
    // construction, which is every clean page of one right edge.
    t.Free();
    RloImage half;
    const int32_t r = HalfTurnRlo(src, &half);
    if (r != RloSuccess) return r;
    // The mirrors of tight lines are tight; of other lines, they are read
    // line by line.
    const int32_t q =
        TurnRlo(&half, dst, true, path, form == RloLinesForm::kTight ? form : RloLinesForm::kOther);
    FreeRunBlocks(half.runs, half.lineIndex);
    return q;
  }
  const int32_t w = found.w;
  if (w == 0) return Fail(dst, RloErrorBadArgument);
  if (!found.uniform && !EvenLines(h, w, found.values, t)) return Fail(dst, RloErrorNoMemory);

  int16_t* runsOut = nullptr;
  uint32_t* index = nullptr;
  int32_t turned;
  if (TurnsThroughBits(t, found, h, path)) {
    // Most pages turn into about as many values as they hold, plus the four
    // fixed values of each result line.
    const uint64_t cap = found.values + found.values / 4 + 4 * static_cast<uint64_t>(w) + 64;
    turned =
        TransposeBits(t.list, t.changes, h, w, clockwise,
                      static_cast<uint32_t>(cap < (1u << 30) ? cap : (1u << 30)), &runsOut, &index);
  } else {
    const bool clean = found.uniform && found.clean;
    turned = TransposeRuns(t.list, t.changes, clean, clockwise, &runsOut, &index);
  }
  t.Free();
  if (turned == 0) return Fail(dst, RloErrorNoMemory);
  *dst = source;
  dst->runs = runsOut;
  dst->lineIndex = index;
  dst->width = static_cast<uint16_t>(h);
  dst->height = static_cast<uint16_t>(turned);
  dst->xResolution = source.yResolution;
  dst->yResolution = source.xResolution;
  dst->runsLength = index[turned];
  return RloSuccess;
}

}  // namespace rastel

extern "C" RLO_EXPORT int32_t RLO_API Rotate(const RloImage* src, RloImage* dst, int32_t angle) {
  const int64_t quarters = (static_cast<int64_t>(angle) + 45) / 90;
  // A quarter turn checks the source's lines once, here, and trusts the
  // outcome.  The half turn checks each line as it mirrors it, at almost
  // no cost: the check as a pass of its own before a mirror that trusts it
  // took 18 % (text pages) to 60 % (dense pages) more instructions.
  switch (quarters) {
    case 1:
      return rastel::TurnRlo(src, dst, false, rastel::TurnPath::Chosen,
                             rastel::QuarterTurnForm(src));
    case 2:
      return rastel::HalfTurnRlo(src, dst);
    case 3:
      return rastel::TurnRlo(src, dst, true, rastel::TurnPath::Chosen,
                             rastel::QuarterTurnForm(src));
    default:
      // No turn: nothing is written.
      return RloErrorBadArgument;
  }
}
