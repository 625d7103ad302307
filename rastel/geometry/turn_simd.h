// Small vector loops of the turns.  SSE2 is taken as present on every x86
// build (both the 32-bit and the 64-bit one); AVX2 forms are used only
// where the processor reports AVX2 (TurnAvx2); elsewhere the plain loops
// give the same results.
#pragma once

#include <cstdint>

#include "rastel/platform/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RASTEL_TURN_SSE2 1
#define RASTEL_TURN_TARGET __attribute__((target("sse2")))
#define RASTEL_TURN_AVX2_TARGET __attribute__((target("avx2")))
#else
#define RASTEL_TURN_SSE2 0
#define RASTEL_TURN_TARGET
#endif

namespace rastel {

// out[q] = edge - v[-q] for 0 <= q < count: values read backwards from v
// down to v[1 - count], mirrored about edge.  Returns whether they rise
// strictly up to v[1] (v[-q] < v[1 - q] for every q); what is written
// counts only then.
RASTEL_TURN_TARGET inline bool MirrorRisingValues(const int16_t* v, int count, int16_t edge,
                                                  int16_t* out) {
  int q = 0;
  bool rises = true;
#if RASTEL_TURN_SSE2
  const __m128i e = _mm_set1_epi16(edge);
  __m128i rising = _mm_set1_epi16(-1);
  for (; q + 8 <= count; q += 8) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v - q - 7));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v - q - 6));
    rising = _mm_and_si128(rising, _mm_cmplt_epi16(x, next));
    x = _mm_shuffle_epi32(x, 0x4E);  // swap the halves, then reverse each
    x = _mm_shufflelo_epi16(x, 0x1B);
    x = _mm_shufflehi_epi16(x, 0x1B);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + q), _mm_sub_epi16(e, x));
  }
  rises = _mm_movemask_epi8(rising) == 0xFFFF;
#endif
  for (; q < count; ++q) {
    rises &= v[-q] < v[1 - q];
    out[q] = static_cast<int16_t>(edge - v[-q]);
  }
  return rises;
}

#if RASTEL_TURN_SSE2
// MirrorRisingValues sixteen values a step.
RASTEL_TURN_AVX2_TARGET inline bool MirrorRisingValuesAvx2(const int16_t* v, int count,
                                                           int16_t edge, int16_t* out) {
  int q = 0;
  const __m256i e = _mm256_set1_epi16(edge);
  // Reverses the four 16-bit values of each 64-bit quarter.
  const __m256i reverse = _mm256_setr_epi8(6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9, 6,
                                           7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9);
  __m256i rising = _mm256_set1_epi16(-1);
  for (; q + 16 <= count; q += 16) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v - q - 15));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v - q - 14));
    rising = _mm256_and_si256(rising, _mm256_cmpgt_epi16(next, x));
    x = _mm256_permute4x64_epi64(x, 0x1B);  // the quarters reversed, then each
    x = _mm256_shuffle_epi8(x, reverse);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + q), _mm256_sub_epi16(e, x));
  }
  const bool rises = _mm256_movemask_epi8(rising) == -1;
  return MirrorRisingValues(v - q, count - q, edge, out + q) && rises;
}
#endif

// Whether the turns use their AVX2 forms: where the processor has AVX2
// (and BMI, BMI2 and POPCNT), unless a test switched them off (cpu.h).
inline bool TurnAvx2() { return CpuAvx2Bits(); }

}  // namespace rastel
