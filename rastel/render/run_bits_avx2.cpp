// The AVX2 groups of run_bits.h, compiled for AVX2 whatever the build's
// target, and the run-time check that guards them.
#include <immintrin.h>

#include "rastel/platform/cpu.h"
#include "rastel/render/run_bits.h"

namespace rastel {

namespace {

// Values per group: eight runs.
constexpr int32_t kGroupValues = 16;

// Toggles one bit per value of the group at `values` (value + offset is
// its bit in the window of words base / 64 and base / 64 + 1) in the first
// word or the second; bits counted from the most significant one when
// kMsbFirst.  A shift by 64 or more (or by a negative amount) gives no bit,
// so each value's shift for the word it does not fall in clears itself.
template <bool kMsbFirst>
[[gnu::target("avx2")]] [[gnu::always_inline]] inline void ToggleGroup(
    const int16_t* values, int64_t offset, int32_t base, RowToggles<kMsbFirst>& toggles) {
  const __m256i one = _mm256_set1_epi64x(1);
  __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
  // Bit b of a word numbered from the top is its bit 63 - b.
  const __m256i lowAt = _mm256_set1_epi64x(kMsbFirst ? 63 - offset : offset);
  const __m256i highAt = _mm256_set1_epi64x(kMsbFirst ? 127 - offset : offset - 64);
  for (int q = 0; q < kGroupValues; q += 4) {
    const __m256i v =
        _mm256_cvtepi16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + q)));
    const __m256i lowShift = kMsbFirst ? _mm256_sub_epi64(lowAt, v) : _mm256_add_epi64(v, lowAt);
    const __m256i highShift = kMsbFirst ? _mm256_sub_epi64(highAt, v) : _mm256_add_epi64(v, highAt);
    low = _mm256_xor_si256(low, _mm256_sllv_epi64(one, lowShift));
    high = _mm256_xor_si256(high, _mm256_sllv_epi64(one, highShift));
  }
  // Fold the four lanes of each: the first word's toggles in lane 0, the
  // second's in lane 2.
  __m256i both = _mm256_xor_si256(_mm256_permute2x128_si256(low, high, 0x20),
                                  _mm256_permute2x128_si256(low, high, 0x31));
  both = _mm256_xor_si256(both, _mm256_shuffle_epi32(both, 0x4E));
  uint64_t lanes[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), both);
  toggles.ToggleWord(base >> 6, lanes[0]);
  if (lanes[2] != 0) toggles.ToggleWord((base >> 6) + 1, lanes[2]);
}

}  // namespace

bool RunGroupsAvx2() { return CpuAvx2(); }

#ifdef RASTEL_TEST_HOOKS
void RloTestUseRunGroupsAvx2(bool use) {
  RloTestAllowCpuForms(use ? ~0u : ~(kCpuAvx2 | kCpuAvx2Bits));
}
#endif

[[gnu::target("avx2")]] [[gnu::force_align_arg_pointer]] int32_t ToggleRunGroupsAvx2(
    const int16_t* line, int32_t k, uint32_t length, int32_t left, int32_t right, int32_t at,
    RowToggles<false>& toggles) {
  while (static_cast<uint32_t>(k) + kGroupValues <= length) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + k));
    const int32_t first = line[k];
    if (first < left || first > right + 1) break;
    // The group's window: bits base .. base + 127, values from .. from + 127.
    const int32_t base = ((first + at) >> 6) << 6, from = base - at;
    const int32_t lowest = from > left ? from : left;
    const int32_t highest = from + 127 < right + 1 ? from + 127 : right + 1;
    const __m256i outside =
        _mm256_or_si256(_mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>(lowest)), v),
                        _mm256_cmpgt_epi16(v, _mm256_set1_epi16(static_cast<int16_t>(highest))));
    // Each end (odd value) over its start (even value), in the start's lane.
    const __m256i ends = _mm256_srli_epi32(v, 16);
    constexpr uint32_t kStartLanes = 0x33333333;  // mask bits of the even 16-bit lanes
    const uint32_t bad =
        static_cast<uint32_t>(_mm256_movemask_epi8(outside)) |
        (~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(ends, v))) & kStartLanes);
    if (bad != 0) break;
    // One bit per value, in the window's first word or its second.
    ToggleGroup<false>(line + k, static_cast<int64_t>(at) - base, base, toggles);
    k += kGroupValues;
  }
  return k;
}

[[gnu::target("avx2")]] [[gnu::force_align_arg_pointer]] int32_t ToggleOrderedGroupsAvx2(
    const int16_t* line, int32_t k, uint32_t length, int32_t width, int32_t* before,
    RowToggles<true>& toggles) {
  constexpr uint32_t kStartLanes = 0x33333333, kEndLanes = 0xCCCCCCCC;
  const int32_t widest = width < 32767 ? width : 32767;
  // One value past the group is read: the next start, which must not lie
  // before the group's last end.
  while (static_cast<uint32_t>(k) + kGroupValues + 1 <= length) {
    const int32_t first = line[k];
    if (first < *before) break;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + k));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + k + 1));
    // The window: bits (values) base .. base + 127, within the width.
    const int32_t base = first >> 6 << 6;
    const int32_t highest = base + 127 < widest ? base + 127 : widest;
    const __m256i outside =
        _mm256_or_si256(_mm256_cmpgt_epi16(_mm256_setzero_si256(), v),
                        _mm256_cmpgt_epi16(v, _mm256_set1_epi16(static_cast<int16_t>(highest))));
    // Starts below their ends; each end at or before the next start.
    const uint32_t rising =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(next, v)));
    const uint32_t falling =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(v, next)));
    const uint32_t bad = static_cast<uint32_t>(_mm256_movemask_epi8(outside)) |
                         (~rising & kStartLanes) | (falling & kEndLanes);
    if (bad != 0) break;
    ToggleGroup<true>(line + k, -static_cast<int64_t>(base), base, toggles);
    *before = line[k + kGroupValues - 1];
    k += kGroupValues;
  }
  return k;
}

}  // namespace rastel
