// Counting by bits straight to pixels with AVX2's byte shuffles
// (grey_count.h), compiled for AVX2 whatever the build's target; used only
// where the processor has it (CpuAvx2).  Gives the counts and pixels of the
// portable loop of CountByBits.
#include <immintrin.h>

#include "rastel/render/grey_count.h"

namespace rastel {

namespace {

// Sixteen counts (bytes) to sixteen pixels of `bytes` bytes at `out`.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline void Store16(__m128i counts,
                                                                   const __m128i* lanes, int bytes,
                                                                   uint8_t* out) {
  const __m128i b0 = _mm_shuffle_epi8(lanes[0], counts);
  if (bytes == 1) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), b0);
    return;
  }
  const __m128i b1 = _mm_shuffle_epi8(lanes[1], counts);
  const __m128i w0 = _mm_unpacklo_epi8(b0, b1), w1 = _mm_unpackhi_epi8(b0, b1);
  if (bytes == 2) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), w0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), w1);
    return;
  }
  const __m128i b2 = _mm_shuffle_epi8(lanes[2], counts);
  const __m128i b3 = _mm_shuffle_epi8(lanes[3], counts);
  const __m128i h0 = _mm_unpacklo_epi8(b2, b3), h1 = _mm_unpackhi_epi8(b2, b3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(w0, h0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(w0, h0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_unpacklo_epi16(w1, h1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_unpackhi_epi16(w1, h1));
}

// The four six-bit fields of every 32-bit lane (bits 0, 6, 12, 18 on),
// each as a byte of its own.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline __m128i FieldBytes(__m128i v, __m128i six) {
  __m128i b = _mm_and_si128(v, six);
  b = _mm_or_si128(b, _mm_and_si128(_mm_slli_epi32(v, 2), _mm_slli_epi32(six, 8)));
  b = _mm_or_si128(b, _mm_and_si128(_mm_slli_epi32(v, 4), _mm_slli_epi32(six, 16)));
  return _mm_or_si128(b, _mm_and_si128(_mm_slli_epi32(v, 6), _mm_slli_epi32(six, 24)));
}

// At 1/3: twelve bytes of each line (32 target columns of 3 bits) a step,
// eight columns in every 32-bit lane.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline int32_t CountThirds(
    int n, const uint64_t* const* rows, int32_t w, const __m128i* table, int bytes, uint8_t* to) {
  // Three bytes a lane, the fourth clear.
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i fieldHalf = _mm_set1_epi32(0x6DB6DB), fieldQuarter = _mm_set1_epi32(0x249249);
  const __m128i alternate = _mm_set1_epi32(0x1C71C7), six = _mm_set1_epi32(0x3F);
  int32_t t = 0;
  for (; t + 32 <= w; t += 32) {
    const int32_t at = t / 8 * 3;
    __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
    for (int r = 0; r < n; ++r) {
      const __m128i x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                             reinterpret_cast<const uint8_t*>(rows[r]) + at)),
                                         spread);
      // The black pixels of every 3-bit field: v - v / 2 - v / 4.
      const __m128i c =
          _mm_sub_epi32(_mm_sub_epi32(x, _mm_and_si128(_mm_srli_epi32(x, 1), fieldHalf)),
                        _mm_and_si128(_mm_srli_epi32(x, 2), fieldQuarter));
      // Fields 0, 2, 4, 6 and 1, 3, 5, 7 apart, six bits each (no sum
      // passes 9).
      even = _mm_add_epi32(even, _mm_and_si128(c, alternate));
      odd = _mm_add_epi32(odd, _mm_and_si128(_mm_srli_epi32(c, 3), alternate));
    }
    // Each six-bit field to a byte of its own, then the columns in order.
    const __m128i e = FieldBytes(even, six), o = FieldBytes(odd, six);
    uint8_t* px = to + static_cast<size_t>(t) * bytes;
    Store16(_mm_unpacklo_epi8(e, o), table, bytes, px);
    Store16(_mm_unpackhi_epi8(e, o), table, bytes, px + 16 * bytes);
  }
  return t;
}

}  // namespace

[[gnu::target("avx2")]] [[gnu::force_align_arg_pointer]] int32_t CountPixelsAvx2(
    int d, int n, const uint64_t* const* rows, int32_t w, const PixelLanes& lanes, int bytes,
    void* out) {
  __m128i table[4];
  for (int b = 0; b < bytes; ++b)
    table[b] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.byte[b]));
  auto* to = static_cast<uint8_t*>(out);
  if (d == 3) return CountThirds(n, rows, w, table, bytes, to);
  const __m128i odd1 = _mm_set1_epi8(0x55), low2 = _mm_set1_epi8(0x33);
  const __m128i low4 = _mm_set1_epi8(0x0F);
  // Sixteen bytes of each line a step: 64 target columns at 1/2, 32 at 1/4.
  const int32_t step = d == 2 ? 64 : 32;
  int32_t t = 0;
  for (; t + step <= w; t += step) {
    const int32_t at = t * d / 8;
    __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
    for (int r = 0; r < n; ++r) {
      const __m128i x = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(reinterpret_cast<const uint8_t*>(rows[r]) + at));
      // The black pixels of every 2-bit field.
      const __m128i c = _mm_sub_epi8(x, _mm_and_si128(_mm_srli_epi16(x, 1), odd1));
      even = _mm_add_epi8(even, _mm_and_si128(c, low2));
      odd = _mm_add_epi8(odd, _mm_and_si128(_mm_srli_epi16(c, 2), low2));
    }
    if (d == 2) {
      // Per byte m: columns 4m (even, low), 4m + 1 (odd, low), 4m + 2
      // (even, high), 4m + 3 (odd, high).
      const __m128i eLo = _mm_and_si128(even, low4);
      const __m128i eHi = _mm_and_si128(_mm_srli_epi16(even, 4), low4);
      const __m128i oLo = _mm_and_si128(odd, low4);
      const __m128i oHi = _mm_and_si128(_mm_srli_epi16(odd, 4), low4);
      const __m128i a0 = _mm_unpacklo_epi8(eLo, oLo), b0 = _mm_unpacklo_epi8(eHi, oHi);
      const __m128i a1 = _mm_unpackhi_epi8(eLo, oLo), b1 = _mm_unpackhi_epi8(eHi, oHi);
      uint8_t* px = to + static_cast<size_t>(t) * bytes;
      Store16(_mm_unpacklo_epi16(a0, b0), table, bytes, px);
      Store16(_mm_unpackhi_epi16(a0, b0), table, bytes, px + 16 * bytes);
      Store16(_mm_unpacklo_epi16(a1, b1), table, bytes, px + 32 * bytes);
      Store16(_mm_unpackhi_epi16(a1, b1), table, bytes, px + 48 * bytes);
    } else {
      // Per byte m: columns 2m (low 4 bits) and 2m + 1 (high).
      const __m128i sum = _mm_add_epi8(even, odd);
      const __m128i lo = _mm_and_si128(sum, low4);
      const __m128i hi = _mm_and_si128(_mm_srli_epi16(sum, 4), low4);
      uint8_t* px = to + static_cast<size_t>(t) * bytes;
      Store16(_mm_unpacklo_epi8(lo, hi), table, bytes, px);
      Store16(_mm_unpackhi_epi8(lo, hi), table, bytes, px + 16 * bytes);
    }
  }
  return t;
}

namespace {

// The four 64-bit lanes moved up by one and by two, zeros shifted in.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline __m256i LanesUp1(__m256i x) {
  return _mm256_blend_epi32(_mm256_permute4x64_epi64(x, _MM_SHUFFLE(2, 1, 0, 0)),
                            _mm256_setzero_si256(), 0x03);
}
[[gnu::target("avx2")]] [[gnu::always_inline]] inline __m256i LanesUp2(__m256i x) {
  return _mm256_blend_epi32(_mm256_permute4x64_epi64(x, _MM_SHUFFLE(1, 0, 0, 0)),
                            _mm256_setzero_si256(), 0x0F);
}

}  // namespace

// A row of toggles to its colours, four words at a time: each word's
// prefix within itself, then the parities of the words before it (and of
// the rows' words before the four) added as all-ones masks.
[[gnu::target("avx2")]] [[gnu::force_align_arg_pointer]] void ColoursOfTogglesAvx2(uint64_t* row,
                                                                                   int32_t words) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i carry = zero;  // every lane: the parity of the words before, as a mask
  int32_t i = 0;
  for (; i + 4 <= words; i += 4) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
    v = _mm256_xor_si256(v, _mm256_slli_epi64(v, 1));
    v = _mm256_xor_si256(v, _mm256_slli_epi64(v, 2));
    v = _mm256_xor_si256(v, _mm256_slli_epi64(v, 4));
    v = _mm256_xor_si256(v, _mm256_slli_epi64(v, 8));
    v = _mm256_xor_si256(v, _mm256_slli_epi64(v, 16));
    v = _mm256_xor_si256(v, _mm256_slli_epi64(v, 32));
    // Each word's parity (its top bit) as a mask, then the parities of the
    // words before it within the four.
    __m256i p = _mm256_cmpgt_epi64(zero, v);
    p = _mm256_xor_si256(p, LanesUp1(p));
    p = _mm256_xor_si256(p, LanesUp2(p));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i),
                        _mm256_xor_si256(_mm256_xor_si256(v, LanesUp1(p)), carry));
    carry = _mm256_xor_si256(carry, _mm256_permute4x64_epi64(p, _MM_SHUFFLE(3, 3, 3, 3)));
  }
  uint64_t c;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&c), _mm256_castsi256_si128(carry));
  for (; i < words; ++i) row[i] = ParityFromLsb(row[i], &c);
}

}  // namespace rastel
