// The kernels of coverage_bits.h: bit rows from the run values, and the
// set bits of every n-bit field of n bit rows summed, as one byte a view
// column; portable loops of 64-bit words, and AVX2 and SSE2 twins that
// give the same words and bytes.
#include "rastel/render/coverage_bits.h"

#include <cstring>

#include "rastel/platform/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RASTEL_COVERAGE_BITS_SSE2 1
#define RASTEL_COVERAGE_BITS_TARGET __attribute__((target("sse2")))
#else
#define RASTEL_COVERAGE_BITS_SSE2 0
#define RASTEL_COVERAGE_BITS_TARGET
#endif

namespace rastel {

namespace {

constexpr uint64_t kOdd1 = 0x5555555555555555, kLow2 = 0x3333333333333333;
constexpr uint64_t kLow4 = 0x0F0F0F0F0F0F0F0F;

// Every 2-bit field of x holds the set bits it had.
inline uint64_t PairCounts(uint64_t x) { return x - ((x >> 1) & kOdd1); }

// Word q of each row gives view columns 32q .. 32q + 31: the even 2-bit
// fields of each nibble and the odd ones summed apart (at most 4 each).
void CountHalves(const uint64_t* const* rows, uint32_t rowCount, uint64_t words, uint64_t q,
                 uint8_t* counts) {
  for (; q < words; ++q) {
    uint64_t even = 0, odd = 0;
    for (uint32_t r = 0; r < rowCount; ++r) {
      const uint64_t c = PairCounts(rows[r][q]);
      even += c & kLow2;
      odd += (c >> 2) & kLow2;
    }
    uint8_t* out = counts + 32 * q;
    for (int m = 0; m < 8; ++m) {
      const auto e = static_cast<uint8_t>(even >> (8 * m)),
                 o = static_cast<uint8_t>(odd >> (8 * m));
      out[4 * m] = e & 15;
      out[4 * m + 1] = o & 15;
      out[4 * m + 2] = static_cast<uint8_t>(e >> 4);
      out[4 * m + 3] = static_cast<uint8_t>(o >> 4);
    }
  }
}

// Every 4-bit field of x holds the set bits it had.
inline uint64_t NibbleCounts(uint64_t x) {
  const uint64_t c = PairCounts(x);
  return (c & kLow2) + ((c >> 2) & kLow2);
}

// Word q gives view columns 16q .. 16q + 15: nibble counts, the even
// nibbles of each byte and the odd ones summed apart as bytes.
void CountQuarters(const uint64_t* const* rows, uint32_t rowCount, uint64_t words, uint64_t q,
                   uint8_t* counts) {
  for (; q < words; ++q) {
    uint64_t low = 0, high = 0;
    for (uint32_t r = 0; r < rowCount; ++r) {
      const uint64_t c = NibbleCounts(rows[r][q]);
      low += c & kLow4;
      high += (c >> 4) & kLow4;
    }
    uint8_t* out = counts + 16 * q;
    for (int m = 0; m < 8; ++m) {
      out[2 * m] = static_cast<uint8_t>(low >> (8 * m));
      out[2 * m + 1] = static_cast<uint8_t>(high >> (8 * m));
    }
  }
}

#if RASTEL_COVERAGE_BITS_SSE2
RASTEL_COVERAGE_BITS_TARGET inline __m128i Words(const uint64_t* row, uint64_t q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * q));
}

RASTEL_COVERAGE_BITS_TARGET inline __m128i PairCounts(__m128i x) {
  return _mm_sub_epi64(x, _mm_and_si128(_mm_srli_epi64(x, 1), _mm_set1_epi8(0x55)));
}

RASTEL_COVERAGE_BITS_TARGET inline __m128i NibbleCounts(__m128i x) {
  const __m128i c = PairCounts(x), low2 = _mm_set1_epi8(0x33);
  return _mm_add_epi64(_mm_and_si128(c, low2), _mm_and_si128(_mm_srli_epi64(c, 2), low2));
}

RASTEL_COVERAGE_BITS_TARGET inline void Store(uint8_t* at, __m128i x) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), x);
}

// CountHalves two words at a time; returns the words done.
RASTEL_COVERAGE_BITS_TARGET uint64_t CountHalvesSse2(const uint64_t* const* rows, uint32_t rowCount,
                                                     uint64_t words, uint8_t* counts) {
  const __m128i low2 = _mm_set1_epi8(0x33), low4 = _mm_set1_epi8(0x0F);
  uint64_t q = 0;
  for (; 2 * q + 2 <= words; ++q) {
    __m128i even = _mm_setzero_si128(), odd = even;
    for (uint32_t r = 0; r < rowCount; ++r) {
      const __m128i c = PairCounts(Words(rows[r], q));
      even = _mm_add_epi64(even, _mm_and_si128(c, low2));
      odd = _mm_add_epi64(odd, _mm_and_si128(_mm_srli_epi64(c, 2), low2));
    }
    // Byte m: column 4m in even's low nibble, 4m + 1 in odd's, 4m + 2 and
    // 4m + 3 in their high nibbles.
    const __m128i a = _mm_and_si128(even, low4), b = _mm_and_si128(odd, low4);
    const __m128i c = _mm_and_si128(_mm_srli_epi16(even, 4), low4);
    const __m128i d = _mm_and_si128(_mm_srli_epi16(odd, 4), low4);
    const __m128i abLow = _mm_unpacklo_epi8(a, b), cdLow = _mm_unpacklo_epi8(c, d);
    const __m128i abHigh = _mm_unpackhi_epi8(a, b), cdHigh = _mm_unpackhi_epi8(c, d);
    uint8_t* out = counts + 64 * q;
    Store(out, _mm_unpacklo_epi16(abLow, cdLow));
    Store(out + 16, _mm_unpackhi_epi16(abLow, cdLow));
    Store(out + 32, _mm_unpacklo_epi16(abHigh, cdHigh));
    Store(out + 48, _mm_unpackhi_epi16(abHigh, cdHigh));
  }
  return 2 * q;
}

// CountQuarters two words at a time.
RASTEL_COVERAGE_BITS_TARGET uint64_t CountQuartersSse2(const uint64_t* const* rows,
                                                       uint32_t rowCount, uint64_t words,
                                                       uint8_t* counts) {
  const __m128i low4 = _mm_set1_epi8(0x0F);
  uint64_t q = 0;
  for (; 2 * q + 2 <= words; ++q) {
    __m128i low = _mm_setzero_si128(), high = low;
    for (uint32_t r = 0; r < rowCount; ++r) {
      const __m128i c = NibbleCounts(Words(rows[r], q));
      low = _mm_add_epi8(low, _mm_and_si128(c, low4));
      high = _mm_add_epi8(high, _mm_and_si128(_mm_srli_epi16(c, 4), low4));
    }
    Store(counts + 32 * q, _mm_unpacklo_epi8(low, high));
    Store(counts + 32 * q + 16, _mm_unpackhi_epi8(low, high));
  }
  return 2 * q;
}

// CoverageGreys for columns of one byte apart, sixteen at a time: the grey
// of a count b of an area of 2^(shift - 1) is (511 area - 510 b) >> shift.
// Returns the columns done.
RASTEL_COVERAGE_BITS_TARGET uint64_t GreysSse2(const uint8_t* counts, uint64_t columns,
                                               uint32_t area, uint8_t* out) {
  int shift = 1;
  while ((1u << shift) < 2 * area) ++shift;
  const __m128i whole = _mm_set1_epi16(static_cast<int16_t>(511 * area));
  const __m128i times = _mm_set1_epi16(510), zero = _mm_setzero_si128();
  uint64_t j = 0;
  for (; j + 16 <= columns; j += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + j));
    const __m128i low = _mm_sub_epi16(whole, _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), times));
    const __m128i high = _mm_sub_epi16(whole, _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), times));
    Store(out + j, _mm_packus_epi16(_mm_srli_epi16(low, shift), _mm_srli_epi16(high, shift)));
  }
  return j;
}
#endif

// Word q of a bit row: the parity of the values before vals[*k] (the
// first at or past `base`, bit 0 of the word), turned by each value up to
// base + 63 from its bit on; *k moves past them.
inline uint64_t RowWord(const int16_t* vals, uint32_t count, int32_t base, uint32_t* k,
                        uint64_t word) {
  uint32_t at = *k;
  for (; at < count && vals[at] < base + 64; ++at) word ^= ~uint64_t{0} << (vals[at] - base);
  *k = at;
  return word;
}

// The bits past `right` (page column) of word q cleared.
inline uint64_t CutWord(uint64_t word, int32_t base, int32_t right) {
  const int32_t bits = right + 1 - base;
  return bits >= 64 ? word : word & ((uint64_t{1} << bits) - 1);
}

#if RASTEL_COVERAGE_BITS_SSE2
// One batch of sixteen values from vals[*at] (every one at or past `from`,
// sixteen of them readable) into the word's halves: each value inside the
// word (below `limit`) turns its bit and those above.  *at moves past
// them; true when all sixteen were inside (the word may hold more).
[[gnu::target("avx2")]] [[gnu::always_inline]] inline bool Batch(const int16_t* vals, uint32_t* at,
                                                                 __m256i from, __m256i limit,
                                                                 __m256i* low, __m256i* high) {
  const __m256i ones = _mm256_set1_epi32(-1), zero = _mm256_setzero_si256();
  const __m256i thirtyTwo = _mm256_set1_epi32(32);
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(vals + *at));
  // The values inside the word: a prefix, the values rising.
  const uint32_t inside = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(limit, v)));
  const uint32_t taken = static_cast<uint32_t>(__builtin_ctzll(~static_cast<uint64_t>(inside))) / 2;
  const __m256i a = _mm256_sub_epi32(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(v)), from);
  const __m256i b = _mm256_sub_epi32(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1)), from);
  // Bit s of the word and up: its low half from s (none past 31), its
  // high half from s - 32 (all below 32, none past 63); values past the
  // word give no bit.
  *low = _mm256_xor_si256(*low,
                          _mm256_xor_si256(_mm256_sllv_epi32(ones, a), _mm256_sllv_epi32(ones, b)));
  const __m256i ha = _mm256_max_epi32(_mm256_sub_epi32(a, thirtyTwo), zero);
  const __m256i hb = _mm256_max_epi32(_mm256_sub_epi32(b, thirtyTwo), zero);
  *high = _mm256_xor_si256(
      *high, _mm256_xor_si256(_mm256_sllv_epi32(ones, ha), _mm256_sllv_epi32(ones, hb)));
  *at += taken;
  return taken == 16;
}

// The word of the halves: their eight lanes folded, the low half in the
// low 32 bits, turned where an odd number of values lies before it (the
// first of the word is value `first`).
[[gnu::target("avx2")]] [[gnu::always_inline]] inline uint64_t Fold(__m256i low, __m256i high,
                                                                    uint32_t first) {
  const __m256i both =
      _mm256_xor_si256(_mm256_unpacklo_epi32(low, high), _mm256_unpackhi_epi32(low, high));
  __m128i fold = _mm_xor_si128(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
  fold = _mm_xor_si128(fold, _mm_shuffle_epi32(fold, 0x4E));
  uint64_t word;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&word), fold);
  return (first & 1) ? ~word : word;
}

// The words of CoverageBitRows from word q on while sixteen values can be
// read; returns the next word.  right + 64 stays below 2^15.
[[gnu::target("avx2")]] [[gnu::force_align_arg_pointer]] size_t BitRowAvx2(
    const int16_t* vals, uint32_t count, int32_t left, int32_t right, uint64_t* row, size_t words,
    size_t q, uint32_t* k) {
  uint32_t at = *k;
  for (; q < words; ++q) {
    const int32_t base = left + static_cast<int32_t>(64 * q);
    if (base > right) break;
    const uint32_t first = at;
    const __m256i from = _mm256_set1_epi32(base);
    const __m256i limit = _mm256_set1_epi16(static_cast<int16_t>(base + 64));
    __m256i low = _mm256_setzero_si256(), high = low;
    bool more = true;
    while (more && at + 16 <= count) more = Batch(vals, &at, from, limit, &low, &high);
    uint64_t word = Fold(low, high, first);
    if (more) {  // too few values left to read sixteen: the rest one by one
      row[q] = CutWord(RowWord(vals, count, base, &at, word), base, right);
      ++q;
      break;
    }
    row[q] = CutWord(word, base, right);
  }
  *k = at;
  return q;
}

// BitRowAvx2 for two rows at once, word by word, so that the one's wait
// for where its next word starts overlaps the other's work; while both
// have 32 values left to read.  Returns the next word.
[[gnu::target("avx2")]] [[gnu::force_align_arg_pointer]] size_t BitRowPairAvx2(
    const int16_t* const* vals, const uint32_t* count, int32_t left, int32_t right,
    uint64_t* const* row, size_t words, uint32_t* k) {
  uint32_t at0 = k[0], at1 = k[1];
  size_t q = 0;
  for (; q < words; ++q) {
    const int32_t base = left + static_cast<int32_t>(64 * q);
    if (base > right || at0 + 32 > count[0] || at1 + 32 > count[1]) break;
    const uint32_t first0 = at0, first1 = at1;
    const __m256i from = _mm256_set1_epi32(base);
    const __m256i limit = _mm256_set1_epi16(static_cast<int16_t>(base + 64));
    __m256i low0 = _mm256_setzero_si256(), high0 = low0, low1 = low0, high1 = low0;
    // Two batches each whatever the first holds (a second past the word
    // adds nothing), so that no branch waits on how many values it holds.
    Batch(vals[0], &at0, from, limit, &low0, &high0);
    Batch(vals[1], &at1, from, limit, &low1, &high1);
    bool more0 = Batch(vals[0], &at0, from, limit, &low0, &high0);
    bool more1 = Batch(vals[1], &at1, from, limit, &low1, &high1);
    while (more0 && at0 + 16 <= count[0]) more0 = Batch(vals[0], &at0, from, limit, &low0, &high0);
    while (more1 && at1 + 16 <= count[1]) more1 = Batch(vals[1], &at1, from, limit, &low1, &high1);
    uint64_t word0 = Fold(low0, high0, first0), word1 = Fold(low1, high1, first1);
    // Too few values left to read sixteen: the rest one by one.
    if (more0) word0 = RowWord(vals[0], count[0], base, &at0, word0);
    if (more1) word1 = RowWord(vals[1], count[1], base, &at1, word1);
    row[0][q] = CutWord(word0, base, right);
    row[1][q] = CutWord(word1, base, right);
  }
  k[0] = at0;
  k[1] = at1;
  return q;
}
#endif

}  // namespace

void CoverageBitRows(const int16_t* const* vals, const uint32_t* count, uint32_t rowCount,
                     int32_t left, int32_t right, uint64_t* const* rows, size_t words) {
  uint32_t k[2] = {0, 0};
  for (uint32_t r = 0; r < rowCount; ++r)
    while (k[r] < count[r] && vals[r][k[r]] < left) ++k[r];
  size_t start = 0;
#if RASTEL_COVERAGE_BITS_SSE2
  const bool avx2 = CpuAvx2() && right < kCoverageAvx2Right;
  if (avx2 && rowCount == 2) start = BitRowPairAvx2(vals, count, left, right, rows, words, k);
#endif
  for (uint32_t r = 0; r < rowCount; ++r) {
    uint64_t* row = rows[r];
    size_t q = start;
#if RASTEL_COVERAGE_BITS_SSE2
    if (avx2) q = BitRowAvx2(vals[r], count[r], left, right, row, words, q, &k[r]);
#endif
    for (; q < words; ++q) {
      const int32_t base = left + static_cast<int32_t>(64 * q);
      if (base > right) break;
      row[q] = CutWord(RowWord(vals[r], count[r], base, &k[r], (k[r] & 1) ? ~uint64_t{0} : 0), base,
                       right);
    }
    for (; q < words; ++q) row[q] = 0;
  }
}

void CountCoverageBits(uint32_t n, const uint64_t* const* rows, uint32_t rowCount, uint64_t columns,
                       uint8_t* counts) {
  // The words that hold the view's columns.
  const uint64_t words = (columns * n + 63) / 64;
  uint64_t q = 0;
#if RASTEL_COVERAGE_BITS_SSE2
  if (CpuSse2()) {
    if (n == 2) q = CountHalvesSse2(rows, rowCount, words, counts);
    if (n == 4) q = CountQuartersSse2(rows, rowCount, words, counts);
  }
#endif
  if (n == 2) CountHalves(rows, rowCount, words, q, counts);
  if (n == 4) CountQuarters(rows, rowCount, words, q, counts);
}

void CoverageGreys(const uint8_t* counts, uint64_t columns, const uint8_t* table, uint32_t area,
                   uint8_t* out, int64_t colStep) {
  uint64_t j = 0;
#if RASTEL_COVERAGE_BITS_SSE2
  if (colStep == 1 && area <= 64 && (area & (area - 1)) == 0 && CpuSse2())
    j = GreysSse2(counts, columns, area, out);
#else
  (void)area;
#endif
  for (; j < columns; ++j) out[static_cast<int64_t>(j) * colStep] = table[counts[j]];
}

}  // namespace rastel
