// Quarter turns of dense pages through bits, one strip of 64 source columns
// at a time.
//
// A dithered page changes colour every pixel or two, so the run-length
// transposition would append one value per change to a different result
// line each time.  Here the 64 source columns of a strip (the 64 result
// lines it makes) are cut out of every source line as a word of pixels,
// the strip is transposed in 64 x 64 blocks, and the result lines are read
// out of the transposed words with count-trailing-zeros, complete and in
// order, straight into the result store.  White blocks are neither
// transposed nor read.  Working memory is one strip, never the page: a word
// of pixels and a colour per source line (at most 32767 lines, 512 KB in
// all) beside the caller's cursor and change count per line.
#include <bit>
#include <cstring>

#include "rastel/geometry/geometry.h"
#include "rastel/geometry/turn_simd.h"
#include "rastel/image/bit_order.h"
#include "rastel/platform/cpu.h"
#include "rastel/platform/rlo_memory.h"

namespace rastel {

namespace {

// One stage of the transposition (the portable form): swaps the j x j
// sub-blocks off the diagonal of every 2j x 2j block (the bits of `mask` in the upper rows
// with those above them in the lower rows).
template <int j>
inline void TransposeStage(uint64_t* a, uint64_t mask) {
  for (int base = 0; base < 64; base += 2 * j)
    for (int k = base; k < base + j; ++k) {
      const uint64_t t = ((a[k] >> j) ^ a[k + j]) & mask;
      a[k] ^= t << j;
      a[k + j] ^= t;
    }
}

}  // namespace

#if RASTEL_TURN_SSE2

namespace {

// The stages on rows held two to a register (rows 2i and 2i + 1 in r[i]).
// From a distance of 2 on, both rows of a swap sit in the same lane of two
// registers; at distance 1 the lanes are first regrouped.
template <int j>
RASTEL_TURN_TARGET inline void TransposeStage2(__m128i* r, uint64_t m) {
  const __m128i mask = _mm_set1_epi64x(static_cast<long long>(m));
  for (int base = 0; base < 32; base += j)
    for (int i = base; i < base + j / 2; ++i) {
      const __m128i t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi64(r[i], j), r[i + j / 2]), mask);
      r[i] = _mm_xor_si128(r[i], _mm_slli_epi64(t, j));
      r[i + j / 2] = _mm_xor_si128(r[i + j / 2], t);
    }
}

}  // namespace

RASTEL_TURN_TARGET void TransposeBitBlock(uint64_t* a) {
  __m128i r[32];
  for (int i = 0; i < 32; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * i));
  TransposeStage2<32>(r, 0x00000000FFFFFFFFull);
  TransposeStage2<16>(r, 0x0000FFFF0000FFFFull);
  TransposeStage2<8>(r, 0x00FF00FF00FF00FFull);
  TransposeStage2<4>(r, 0x0F0F0F0F0F0F0F0Full);
  TransposeStage2<2>(r, 0x3333333333333333ull);
  const __m128i mask = _mm_set1_epi64x(0x5555555555555555ll);
  for (int i = 0; i < 32; i += 2) {
    __m128i even = _mm_unpacklo_epi64(r[i], r[i + 1]);  // rows 2i and 2i + 2
    __m128i odd = _mm_unpackhi_epi64(r[i], r[i + 1]);   // rows 2i + 1 and 2i + 3
    const __m128i t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi64(even, 1), odd), mask);
    even = _mm_xor_si128(even, _mm_slli_epi64(t, 1));
    odd = _mm_xor_si128(odd, t);
    r[i] = _mm_unpacklo_epi64(even, odd);
    r[i + 1] = _mm_unpackhi_epi64(even, odd);
  }
  for (int i = 0; i < 32; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(a + 2 * i), r[i]);
}

// The stages on rows held four to a register (rows 4i .. 4i + 3 in r[i]).
template <int j>
RASTEL_TURN_AVX2_TARGET inline void TransposeStage4(__m256i* r, uint64_t m) {
  const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(m));
  for (int base = 0; base < 16; base += j / 2)
    for (int i = base; i < base + j / 4; ++i) {
      const __m256i t =
          _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi64(r[i], j), r[i + j / 4]), mask);
      r[i] = _mm256_xor_si256(r[i], _mm256_slli_epi64(t, j));
      r[i + j / 4] = _mm256_xor_si256(r[i + j / 4], t);
    }
}

RASTEL_TURN_AVX2_TARGET void TransposeBitBlockAvx2(uint64_t* a) {
  __m256i r[16];
  for (int i = 0; i < 16; ++i)
    r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 4 * i));
  TransposeStage4<32>(r, 0x00000000FFFFFFFFull);
  TransposeStage4<16>(r, 0x0000FFFF0000FFFFull);
  TransposeStage4<8>(r, 0x00FF00FF00FF00FFull);
  TransposeStage4<4>(r, 0x0F0F0F0F0F0F0F0Full);
  const __m256i m2 = _mm256_set1_epi64x(0x3333333333333333ll);
  const __m256i m1 = _mm256_set1_epi64x(0x5555555555555555ll);
  for (int i = 0; i < 16; i += 2) {
    // Distance 2: rows 8i/2 + (0, 1, 4, 5) against (2, 3, 6, 7).
    __m256i x = _mm256_permute2x128_si256(r[i], r[i + 1], 0x20);
    __m256i y = _mm256_permute2x128_si256(r[i], r[i + 1], 0x31);
    __m256i t = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi64(x, 2), y), m2);
    x = _mm256_xor_si256(x, _mm256_slli_epi64(t, 2));
    y = _mm256_xor_si256(y, t);
    r[i] = _mm256_permute2x128_si256(x, y, 0x20);
    r[i + 1] = _mm256_permute2x128_si256(x, y, 0x31);
    // Distance 1: rows (0, 4, 2, 6) against (1, 5, 3, 7).
    x = _mm256_unpacklo_epi64(r[i], r[i + 1]);
    y = _mm256_unpackhi_epi64(r[i], r[i + 1]);
    t = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi64(x, 1), y), m1);
    x = _mm256_xor_si256(x, _mm256_slli_epi64(t, 1));
    y = _mm256_xor_si256(y, t);
    r[i] = _mm256_unpacklo_epi64(x, y);
    r[i + 1] = _mm256_unpackhi_epi64(x, y);
  }
  for (int i = 0; i < 16; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + 4 * i), r[i]);
}

#endif

#if !RASTEL_TURN_SSE2
void TransposeBitBlock(uint64_t* a) { TransposeBitBlockPortable(a); }
#endif

// The portable form, built on every target: the only one without SSE2, and
// on x86 the one the tests compare the vector forms with.
void TransposeBitBlockPortable(uint64_t* a) {
  TransposeStage<32>(a, 0x00000000FFFFFFFFull);
  TransposeStage<16>(a, 0x0000FFFF0000FFFFull);
  TransposeStage<8>(a, 0x00FF00FF00FF00FFull);
  TransposeStage<4>(a, 0x0F0F0F0F0F0F0F0Full);
  TransposeStage<2>(a, 0x3333333333333333ull);
  TransposeStage<1>(a, 0x5555555555555555ull);
}

namespace {

// The top bit of a word.
constexpr uint64_t kTopBit = uint64_t{1} << 63;

// How many lines ahead of the cut a line's next values are fetched.
constexpr int32_t kAhead = 16;

// The store is indexed by 32-bit offsets and sized in bytes by size_t.
constexpr uint64_t kMaxValues = (sizeof(size_t) > 4 ? 0xFFFFFFF0ull : 0x7FFFFFF0ull);

#if RASTEL_TURN_SSE2
// The toggles of the changes of one line inside a strip that ends at
// `limit`, sixteen values a step, for the AVX2 form: each value in the
// strip becomes the bit of its column, and a value outside gets a shift of
// 64 or more, which leaves no bit.  Clockwise the values rise from p and
// the step ends where one reaches the limit; counter-clockwise they are
// read backwards from p, mirrored about w.  No step reads past `bound` (the
// end of the line's values clockwise, its -1 the other way); the last few
// values before it are left to the plain loop, which the caller runs on
// from the position returned.
template <bool Clockwise>
__attribute__((target("avx2,bmi,bmi2,popcnt"))) inline const int16_t* CutSixteenAtATime(
    const int16_t* p, const int16_t* bound, int32_t w, int32_t limit, uint64_t* toggles) {
  const __m256i low6 = _mm256_set1_epi16(63), outside = _mm256_set1_epi16(64);
  const __m256i one = _mm256_set1_epi64x(1);
  // Clockwise a value is inside when below the limit; counter-clockwise
  // when its mirror w - v is, that is when v is above w - limit.
  const __m256i edge = _mm256_set1_epi16(static_cast<int16_t>(Clockwise ? limit : w - limit));
  const __m256i mirror = _mm256_set1_epi16(static_cast<int16_t>(w));
  __m256i acc = _mm256_setzero_si256();
  bool any = false;
  while (Clockwise ? bound - p >= 16 : p - bound >= 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Clockwise ? p : p - 15));
    const __m256i inside = Clockwise ? _mm256_cmpgt_epi16(edge, v) : _mm256_cmpgt_epi16(v, edge);
    const __m256i column = Clockwise ? v : _mm256_sub_epi16(mirror, v);
    const __m256i shift =
        _mm256_or_si256(_mm256_and_si256(column, low6), _mm256_andnot_si256(inside, outside));
    const __m128i a = _mm256_castsi256_si128(shift), b = _mm256_extracti128_si256(shift, 1);
    acc = _mm256_xor_si256(acc, _mm256_sllv_epi64(one, _mm256_cvtepu16_epi64(a)));
    acc =
        _mm256_xor_si256(acc, _mm256_sllv_epi64(one, _mm256_cvtepu16_epi64(_mm_srli_si128(a, 8))));
    acc = _mm256_xor_si256(acc, _mm256_sllv_epi64(one, _mm256_cvtepu16_epi64(b)));
    acc =
        _mm256_xor_si256(acc, _mm256_sllv_epi64(one, _mm256_cvtepu16_epi64(_mm_srli_si128(b, 8))));
    any = true;
    const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(inside));
    if (mask != 0xFFFFFFFFu) {
      // The values inside come first (clockwise) or last in memory.
      const int taken = std::popcount(mask) / 2;
      p = Clockwise ? p + taken : p - taken;
      break;
    }
    p = Clockwise ? p + 16 : p - 16;
  }
  if (any) {
    const __m128i x = _mm_xor_si128(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    // Stored, not moved to a register: the 32-bit build has no 64-bit move.
    uint64_t folded;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&folded), _mm_xor_si128(x, _mm_srli_si128(x, 8)));
    *toggles ^= folded;
  }
  return p;
}
#endif

// Cuts the strip of columns base .. limit - 1 out of every source line:
// the changes inside it as toggles, turned into colours by a prefix
// exclusive or; strip[c] is result column c.  The cursors and colours move
// on past the strip.
template <bool Clockwise, bool Fast>
[[gnu::always_inline]] inline void CutStrip(const int16_t** cursor, const int16_t* const* bound,
                                            uint64_t* colour, int32_t h, int32_t w, int32_t limit,
                                            uint64_t* strip) {
  for (int32_t c = 0; c < h; ++c) {
    const int32_t y = Clockwise ? h - 1 - c : c;
    // The lines are read 64 columns at a time, each from a place of its
    // own: fetch a line some way ahead so that the fetches overlap
    // instead of each waiting for its own miss.  (Near the end the line
    // fetched is the last one again.)
    const int32_t a = c + kAhead < h ? c + kAhead : h - 1;
    const int16_t* ahead = cursor[Clockwise ? h - 1 - a : a];
    __builtin_prefetch(Clockwise ? ahead : ahead - 16);
    const int16_t* p = cursor[y];
    uint64_t toggles = 0;
#if RASTEL_TURN_SSE2
    if constexpr (Fast) p = CutSixteenAtATime<Clockwise>(p, bound[y], w, limit, &toggles);
#else
    (void)bound;
#endif
    // Two changes a step.  The columns of a strip are base .. base + 63
    // with base a multiple of 64, so a column's bit is its low six bits.
    if (Clockwise) {
      // The values rise up to the edge, which no strip reaches: while the
      // second of two is inside the strip, so is the first.
      while (p[1] < limit) {
        toggles ^= (uint64_t{1} << (p[0] & 63)) ^ (uint64_t{1} << (p[1] & 63));
        p += 2;
      }
      if (p[0] < limit) toggles ^= uint64_t{1} << (p++[0] & 63);
    } else {
      // Backwards the walk ends at the -1, which maps past every strip;
      // no value before it is read.
      for (;;) {
        const int v = w - p[0];
        if (v >= limit) break;
        const int u = w - p[-1];
        toggles ^= uint64_t{1} << (v & 63);
        --p;
        if (u >= limit) break;
        toggles ^= uint64_t{1} << (u & 63);
        --p;
      }
    }
    cursor[y] = p;
    uint64_t pixels = colour[y];
    if (toggles) {
      pixels ^= PrefixXor(toggles);
      colour[y] = 0 - (pixels >> 63);
    }
    strip[c] = pixels;
  }
}

// Transposes the blocks of the strip that hold black and lists them in
// `tiles`; white blocks are neither transposed nor read.  Returns how many
// were listed.
template <bool Fast, bool Vector>
[[gnu::always_inline]] inline int32_t TransposeInkedBlocks(uint64_t* strip, int32_t blocks,
                                                           int32_t* tiles) {
  int32_t inked = 0;
  for (int32_t b = 0; b < blocks; ++b) {
    uint64_t* block = strip + static_cast<size_t>(b) * 64;
    uint64_t any = 0;
    for (int i = 0; i < 64; ++i) any |= block[i];
    if (any) {
#if RASTEL_TURN_SSE2
      if (Fast)
        TransposeBitBlockAvx2(block);
      else if (Vector)
        TransposeBitBlock(block);
      else
#endif
        TransposeBitBlockPortable(block);
      tiles[inked++] = b;
    }
  }
  return inked;
}

// Writes result line k of the strip at o, from its -1 to its three end
// values, out of the transposed words (bit i of word b of line k is its
// column 64 b + i); returns the position after it.
template <bool Fast>
[[gnu::always_inline]] inline int16_t* ReadStripLine(const uint64_t* strip, const int32_t* tiles,
                                                     int32_t inked, int32_t blocks,
                                                     uint64_t lastMask, int32_t k, int16_t edge,
                                                     int16_t* o) {
  *o++ = -1;
  uint64_t carry = 0;  // the colour of the column before block `next`
  int32_t next = 0;    // the block after the last one read
  for (int32_t t = 0; t < inked; ++t) {
    const int32_t b = tiles[t];
    // A line black at the end of a block turns white at a white block.
    if (carry && b != next) {
      *o++ = static_cast<int16_t>(next * 64);
      carry = 0;
    }
    const uint64_t word = strip[static_cast<size_t>(b) * 64 + k];
    uint64_t flips = word ^ ((word << 1) | carry);
    carry = word >> 63;
    if (b == blocks - 1) flips &= lastMask;
    const int at = b * 64;
    if (Fast) {
      // Four columns a step, written whether or not they are there (a
      // column past the last reads as at + 63): the store has room for
      // all of a line's columns and its end values, which overwrite
      // whatever is written past its last column.  The top bit added
      // changes no count of a word that has a bit, and spares the count
      // its test for an empty word.
      int16_t* const end = o + std::popcount(flips);
      while (o < end) {
        o[0] = static_cast<int16_t>(at + std::countr_zero(flips | kTopBit));
        flips &= flips - 1;
        o[1] = static_cast<int16_t>(at + std::countr_zero(flips | kTopBit));
        flips &= flips - 1;
        o[2] = static_cast<int16_t>(at + std::countr_zero(flips | kTopBit));
        flips &= flips - 1;
        o[3] = static_cast<int16_t>(at + std::countr_zero(flips | kTopBit));
        flips &= flips - 1;
        o += 4;
      }
      o = end;
    } else {
      while (flips) {
        *o++ = static_cast<int16_t>(at + std::countr_zero(flips));
        flips &= flips - 1;
      }
    }
    next = b + 1;
  }
  if (carry && next != blocks) *o++ = static_cast<int16_t>(next * 64);
  o[0] = o[1] = o[2] = edge;
  return o + 3;
}

// Grows the store (of *cap values, pos of them used) so that the `lines`
// result lines still to come fit at their longest; false when it cannot.
inline bool StoreFitsLines(int16_t** store, uint64_t* cap, uint32_t pos, uint64_t longest,
                           int32_t lines) {
  uint64_t grown = *cap + *cap / 2;
  const uint64_t need = pos + longest * static_cast<uint64_t>(lines);
  if (grown < need) grown = need;
  if (grown > kMaxValues) grown = kMaxValues;
  auto* moved =
      grown >= pos + longest
          ? static_cast<int16_t*>(BlockResize(*store, static_cast<size_t>(grown) * sizeof(int16_t)))
          : nullptr;
  if (!moved) return false;
  *store = moved;
  *cap = grown;
  return true;
}

// Clockwise: result line x, column c is source column x of line h - 1 - c,
// and the cursors walk the source lines forwards.  Counter-clockwise: result
// line k, column c is source column w - 1 - k of line c; in the mirrored
// columns x' = w - 1 - x a change at v becomes one at w - v, so the cursors
// walk the lines backwards from their last change and the strips run
// through x' = k.
//
// Fast: the form for processors with AVX2, BMI and POPCNT, compiled into
// TransposeStripsAvx2 below; Vector: the SSE2 block transpose (false only
// where a test forces the portable one, or on targets without SSE2); the
// same results every way.
template <bool Clockwise, bool Fast, bool Vector = true>
__attribute__((always_inline)) inline int32_t TransposeStrips(const int16_t** cursor,
                                                              const uint32_t* changes, int32_t h,
                                                              int32_t w, uint32_t firstCap,
                                                              int16_t** runsOut,
                                                              uint32_t** indexOut) {
  const int32_t blocks = (h + 63) / 64;
  const size_t words = static_cast<size_t>(blocks) * 64;
  auto* strip = static_cast<uint64_t*>(LocalTableAlloc(
      (words + h) * sizeof(uint64_t) + h * sizeof(const int16_t*) + blocks * sizeof(int32_t)));
  auto* index = static_cast<uint32_t*>(BlockAlloc((static_cast<size_t>(w) + 4) * sizeof(uint32_t)));
  auto* store = static_cast<int16_t*>(BlockAlloc(static_cast<size_t>(firstCap) * sizeof(int16_t)));
  if (!strip || !index || !store) {
    LocalTableFree(strip);
    BlockFree(index);
    BlockFree(store);
    return 0;
  }
  // The colour of each source line just before the strip, all ones or all
  // zeros.
  uint64_t* colour = strip + words;
  // Then where each line's values end (clockwise) or begin, and the blocks
  // of a band that hold black.
  auto* bound = reinterpret_cast<const int16_t**>(strip + words + h);
  auto* tiles = reinterpret_cast<int32_t*>(bound + h);
  // The first and last change of all lines, and whether any line ends
  // black: outside the columns between, every line keeps the colour it has
  // at the page's left or right edge.
  int32_t first = w, last = -1;
  bool endsBlack = false;
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t n = changes[y];
    if (n) {
      const int16_t* line = cursor[y];
      if (line[1] < first) first = line[1];
      if (line[n] > last) last = line[n];
    }
    // A line ends black when it has an odd number of changes.
    endsBlack |= (n & 1) != 0;
    bound[y] = Clockwise ? cursor[y] + n + 4 : cursor[y];
    if (Clockwise) {
      cursor[y] += 1;
      colour[y] = 0;
    } else {
      cursor[y] += n;
      colour[y] = n & 1 ? ~uint64_t{0} : 0;
    }
  }
  // In the strips' columns (mirrored counter-clockwise) the changes lie
  // from `low` to `high`; before them every line is white, after them
  // every line has its last colour.
  const int32_t low = Clockwise ? first : w - last, high = Clockwise ? last : w - first;
  const bool whiteBefore = Clockwise || !endsBlack, whiteAfter = !Clockwise || !endsBlack;

  uint64_t cap = firstCap;
  uint32_t pos = 0;
  const uint64_t longest = static_cast<uint64_t>(h) + 4;  // the most values a result line can have
  const int tail = h & 63;
  const uint64_t lastMask = tail ? (uint64_t{1} << tail) - 1 : ~uint64_t{0};
  const auto edge = static_cast<int16_t>(h);
  int32_t line = 0;

  for (int32_t base = 0; base < w; base += 64) {
    const int32_t limit = base + 64 < w ? base + 64 : w;
    // A strip of white lines that holds no change (the margins of a page,
    // the white beside a drawing) is neither cut nor transposed: its lines
    // are blank and no cursor moves in it.
    int32_t inked = 0;
    if (!((limit <= low && whiteBefore) || (base > high && whiteAfter))) {
      CutStrip<Clockwise, Fast>(cursor, bound, colour, h, w, limit, strip);
      std::memset(strip + h, 0, (words - h) * sizeof(uint64_t));
      inked = TransposeInkedBlocks<Fast, Vector>(strip, blocks, tiles);
    }
    const int32_t lines = limit - base;
    for (int32_t k = 0; k < lines; ++k) {
      if (cap - pos < longest && !StoreFitsLines(&store, &cap, pos, longest, lines - k)) {
        LocalTableFree(strip);
        BlockFree(index);
        BlockFree(store);
        return 0;
      }
      index[line++] = pos;
      pos = static_cast<uint32_t>(
          ReadStripLine<Fast>(strip, tiles, inked, blocks, lastMask, k, edge, store + pos) - store);
    }
  }
  index[w] = pos;
  LocalTableFree(strip);
  if (auto* shrunk =
          static_cast<int16_t*>(BlockResize(store, static_cast<size_t>(pos) * sizeof(int16_t))))
    store = shrunk;
  *runsOut = store;
  *indexOut = index;
  return w;
}

#if RASTEL_TURN_SSE2
template <bool Clockwise>
__attribute__((target("avx2,bmi,bmi2,popcnt"))) int32_t TransposeStripsAvx2(
    const int16_t** cursor, const uint32_t* changes, int32_t h, int32_t w, uint32_t firstCap,
    int16_t** runsOut, uint32_t** indexOut) {
  return TransposeStrips<Clockwise, true>(cursor, changes, h, w, firstCap, runsOut, indexOut);
}
#endif

}  // namespace

int32_t TransposeBits(const int16_t** lines, const uint32_t* changes, int32_t h, int32_t w,
                      bool clockwise, uint32_t firstCap, int16_t** runsOut, uint32_t** indexOut) {
#if RASTEL_TURN_SSE2
  if (CpuAvx2Bits())
    return clockwise
               ? TransposeStripsAvx2<true>(lines, changes, h, w, firstCap, runsOut, indexOut)
               : TransposeStripsAvx2<false>(lines, changes, h, w, firstCap, runsOut, indexOut);
#endif
  if (!CpuSse2())
    return clockwise ? TransposeStrips<true, false, false>(lines, changes, h, w, firstCap, runsOut,
                                                           indexOut)
                     : TransposeStrips<false, false, false>(lines, changes, h, w, firstCap, runsOut,
                                                            indexOut);
  return clockwise
             ? TransposeStrips<true, false>(lines, changes, h, w, firstCap, runsOut, indexOut)
             : TransposeStrips<false, false>(lines, changes, h, w, firstCap, runsOut, indexOut);
}

}  // namespace rastel
