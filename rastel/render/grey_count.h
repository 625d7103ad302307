// Counting kernels of grey views: the black source pixels under every
// target column of one target row, from the lines' runs (any reduction) or
// from bit rows made of them (1/2, 1/3 and 1/4 across, for dense rows).
// Both give the same counts.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "rastel/render/run_bits.h"

namespace rastel {

// Count the black pixels of one source line that lie in columns
// left..end - 1 into the target columns the map gives them.  `first[t]` is
// the first source column (from `left`) of target column t, so a run costs
// one step per target column it covers, not one per pixel.  Then, if target
// column 0 got any, add the source columns it lacks against column 1.
// Returns the number of runs read, the measure of the line's density.
inline int32_t CountLine(const int16_t* line, int32_t left, int32_t end, const uint16_t* map,
                         const int32_t* first, uint16_t* counter, int32_t deficit) {
  int k = 1;
  for (;; k += 2) {
    int32_t s = line[k], e = line[k + 1];
    if (s >= e) break;  // the end mark
    if (s < left) s = left;
    if (e > end) e = end;
    if (s >= e) {
      if (line[k + 1] >= end) break;  // every further run lies beyond the rectangle
      continue;
    }
    s -= left;
    e -= left;
    const int32_t ts = map[s], te = map[e - 1];
    if (ts == te) {
      counter[ts] = static_cast<uint16_t>(counter[ts] + (e - s));
      continue;
    }
    counter[ts] = static_cast<uint16_t>(counter[ts] + (first[ts + 1] - s));
    for (int32_t t = ts + 1; t < te; ++t)
      counter[t] = static_cast<uint16_t>(counter[t] + (first[t + 1] - first[t]));
    counter[te] = static_cast<uint16_t>(counter[te] + (e - first[te]));
  }
  if (counter[0] != 0) counter[0] = static_cast<uint16_t>(counter[0] + deficit);
  return k / 2;
}

// Dense rows (dithered greys, halftones) have many short runs, and walking
// them run by run costs a mispredicted branch or two each.  At 1/2, 1/3 and
// 1/4 across such rows are instead expanded into bits and counted through
// tables, a group of target columns per lookup.  The counts are those the
// run walk gives.
//
// A bit row holds source column left + i at bit i + D/2 (least significant
// bit first, 64 a word), so that target column t, whose source columns map
// to t = (i + D/2) / D, is exactly bits tD .. tD + D - 1.  Bits of columns
// beyond `right` stay clear.
static_assert(std::endian::native == std::endian::little,
              "bit rows are read a byte at a time and as words");

// A row of `words` words of toggles (a bit where a run starts or ends) to
// the colours of its pixels, as ParityFromLsb word by word, with AVX2 (call
// only where CpuAvx2() is true).
void ColoursOfTogglesAvx2(uint64_t* row, int32_t words);

// Black columns left..right of one line of `length` values as bits of
// `row` (`words` words, all written), from bit `offset`, by toggles at
// every run start and end (run_bits.h), eight runs at a time with AVX2
// where the processor has it.  Returns the number of runs read.
inline int32_t ExpandLineBits(const int16_t* line, uint32_t length, int32_t left, int32_t right,
                              int32_t offset, uint64_t* row, int32_t words) {
  std::memset(row, 0, static_cast<size_t>(words) * sizeof(uint64_t));
  RowToggles<false> toggles(row);
  const int32_t at = offset - left;
  // Runs wholly left of the rectangle count nothing; one that starts left
  // of it starts at `left`; then the runs that end within it.
  int k = 1;
  int32_t s = line[1], e = line[2];
  while (s < e && e <= left) {
    k += 2;
    s = line[k];
    e = line[k + 1];
  }
  // Every run is cut at `left`: in order only the first can start left of
  // it, but a damaged line may go back, and its toggles must stay in the row
  // (a run wholly left of `left` toggles one bit twice).
  const bool groups = RunGroupsAvx2();
  int32_t retry = k;  // after a group is refused, eight runs one by one
  while (s < e && e <= right + 1) {
    if (groups && k >= retry) {
      const int32_t after = ToggleRunGroupsAvx2(line, k, length, left, right, at, toggles);
      if (after != k) {
        k = after;
        s = line[k];
        e = line[k + 1];
        continue;
      }
      retry = k + 16;
    }
    toggles.Toggle((s < left ? left : s) + at);
    toggles.Toggle((e < left ? left : e) + at);
    k += 2;
    s = line[k];
    e = line[k + 1];
  }
  // A run that reaches beyond the right edge of the rectangle ends there.
  if (s < e && s <= right) {
    toggles.Toggle((s < left ? left : s) + at);
    toggles.Toggle(right + 1 + at);
  }
  toggles.Finish();
  if (groups) {
    ColoursOfTogglesAvx2(row, words);
  } else {
    uint64_t carry = 0;
    for (int32_t i = 0; i < words; ++i) row[i] = ParityFromLsb(row[i], &carry);
  }
  return (k + 1) / 2;
}

// Counts by bits come as 4-bit lanes.
constexpr int kPairCountBits = 4;
constexpr int kPairCountMask = (1 << kPairCountBits) - 1;

// For a reduction of 1/D across: a lookup takes kIndexBits bits, the
// columns of kPerIndex target columns, and gives their counts as 4-bit
// lanes of one value (no sum of three lines passes 3 x 4 = 12).  A chunk
// of kChunkBytes whole bytes holds whole groups.  Two adjacent lanes, one
// byte, index a table of pixel pairs.
template <int D>
struct BitCounting {
  static constexpr int kIndexBits = D == 3 ? 12 : 8;
  static constexpr int kPerIndex = kIndexBits / D;  // 4, 4 or 2: always whole pairs
  static constexpr int kChunkBytes = D == 3 ? 3 : 1;
  static constexpr int kIndexes = kChunkBytes * 8 / kIndexBits;
  static constexpr int kPerChunk = kIndexes * kPerIndex;
  using Lanes = uint16_t;  // at most four lanes
  static constexpr int kLaneBits = kPairCountBits;
  static constexpr uint32_t kPairMask = (1u << (2 * kLaneBits)) - 1;
  static_assert(kPerIndex % 2 == 0);
  static constexpr std::array<Lanes, (1 << kIndexBits)> kTable = [] {
    std::array<Lanes, (1 << kIndexBits)> table{};
    for (int v = 0; v < (1 << kIndexBits); ++v) {
      Lanes lanes = 0;
      for (int j = 0; j < kPerIndex; ++j)
        lanes |= static_cast<Lanes>(
                     std::popcount(static_cast<unsigned>((v >> (j * D)) & ((1 << D) - 1))))
                 << (kLaneBits * j);
      table[v] = lanes;
    }
    return table;
  }();
};

// The source lines of one target row counted by bits: their numbers, their
// values and their lengths (to where the next line begins).
struct CountedLines {
  uint32_t numbers[3];
  const int16_t* lines[3];
  uint32_t lengths[3];
};

// Black pixels among bits from .. from + count - 1 of a bit row.
inline int32_t BitsSet(const uint64_t* row, int64_t from, int count) {
  int32_t c = 0;
  for (int64_t bit = from; bit < from + count; ++bit)
    c += static_cast<int32_t>((row[bit >> 6] >> (bit & 63)) & 1);
  return c;
}

// The counts of the first target column of a row counted by bits (its
// deficit included) and of the last: those between go straight to pixels.
struct BitCounts {
  int32_t first, last;
};

// The pixels of counts 0..15 of one table as bytes: byte[b][c] is byte b
// of the pixel of count c (no count by bits passes 12).
struct PixelLanes {
  uint8_t byte[4][16];
};

// Target columns 0 .. t - 1 of a row counted by bits at 1/d across (d 2,
// 3 or 4) from its n (2 or 3) bit rows, stored at `out` as pixels of
// `bytes` bytes through `lanes`, with AVX2 (call only where CpuAvx2() is
// true): the pixels the portable loop stores.  Returns t, the columns of
// the whole steps of 64 (1/2) or 32 (1/3, 1/4) columns that fit in w.
int32_t CountPixelsAvx2(int d, int n, const uint64_t* const* rows, int32_t w,
                        const PixelLanes& lanes, int bytes, void* out);

// The counts of the first and the last target column of the n (1 to 3)
// bit rows of a target row (ExpandLineBits, from bit D / 2), as CountLine
// on each line in turn gives them, column 0's deficit included.  No target
// column reads a bit past `right`: the last one, w - 1, ends at bit
// w D - 1, and w = (clipped width + D / 2) / D.
inline void EndCounts(const uint64_t* const* rows, int n, int32_t w, int d, int32_t deficit,
                      BitCounts* out) {
  int32_t count0 = 0, countLast = 0;
  for (int r = 0; r < n; ++r) {
    count0 += BitsSet(rows[r], 0, d);
    if (count0 != 0) count0 += deficit;
    countLast += BitsSet(rows[r], int64_t{w - 1} * d, d);
  }
  out->first = count0;
  out->last = countLast;
}

// Count the n (2 or 3) bit rows of a target row (ExpandLineBits, from bit
// D / 2) of target columns 0 .. w - 1, as CountLine on each line in turn
// would (a row of one line is counted with a blank row).
//
// The pairs go to `sink`: sink.Pair(k, byte) takes the counts of columns 2k
// and 2k + 1 (k below w / 2 rounded down), sink.TailPair(k, byte) those of
// the last chunk, which may reach past w, and sink.Clear(k, bytes) a run of
// pairs of count 0.  The sink of pixels (PixelPairs, grey_store.h) turns
// them into pixels in the same pass.
template <int D, int n, typename Sink>
void CountByBits(const uint64_t* const* rows, int32_t w, Sink& sink) {
  using C = BitCounting<D>;
  const uint64_t* rowOf[n];
  for (int r = 0; r < n; ++r) rowOf[r] = rows[r];
  // The counts of the chunk of target columns t .. t + kPerChunk - 1 (t
  // even; the last chunk may reach past w, into the pairs' slack).
  auto chunkCounts = [&]<bool kTail>(int32_t t, int32_t at) {
    uint32_t chunk[3] = {0, 0, 0};
    for (int r = 0; r < n; ++r) {
      const uint8_t* b = reinterpret_cast<const uint8_t*>(rowOf[r]) + at;
      if constexpr (C::kChunkBytes == 1) {
        chunk[r] = b[0];
      } else {
        // The byte after the chunk lies in the row too.
        uint32_t four;
        std::memcpy(&four, b, sizeof four);
        chunk[r] = four & 0xFFFFFF;
      }
    }
    for (int i = 0; i < C::kIndexes; ++i) {
      constexpr uint32_t mask = (1u << C::kIndexBits) - 1;
      const int shift = i * C::kIndexBits;
      uint32_t sum = C::kTable[(chunk[0] >> shift) & mask];
      if (n > 1) sum += C::kTable[(chunk[1] >> shift) & mask];
      if (n > 2) sum += C::kTable[(chunk[2] >> shift) & mask];
      for (int j = 0; j < C::kPerIndex; j += 2) {
        const int32_t k = (t + i * C::kPerIndex + j) / 2;
        const auto pair = static_cast<uint8_t>(sum >> (C::kLaneBits * j));
        if constexpr (kTail)
          sink.TailPair(k, pair);
        else
          sink.Pair(k, pair);
      }
    }
  };
  int32_t t = 0, at = 0;
  // Straight to pixels with AVX2, where the sink stores pixels (the rest
  // of the row, and every row elsewhere, below).
  if constexpr (Sink::kPixelBytes > 0) {
    if (sink.lanes) {
      t = CountPixelsAvx2(D, n, rowOf, w, *sink.lanes, Sink::kPixelBytes, sink.out);
      at = t * D / 8;
    }
  }
  // Eight chunks at a time; where no line has a black pixel in them (most
  // of a page of text), their counts are 0 at once.
  constexpr int kBlockBytes = 8 * C::kChunkBytes;
  constexpr int32_t kBlockColumns = 8 * C::kPerChunk;
  constexpr uint64_t kOdd1 = 0x5555555555555555, kLow2 = 0x3333333333333333;
  constexpr uint64_t kLow4 = 0x0F0F0F0F0F0F0F0F;
  for (; t + kBlockColumns <= w; t += kBlockColumns, at += kBlockBytes) {
    uint64_t any = 0, words[3][C::kChunkBytes] = {};
    for (int r = 0; r < n; ++r) {
      for (int q = 0; q < C::kChunkBytes; ++q) {
        std::memcpy(&words[r][q], reinterpret_cast<const uint8_t*>(rowOf[r]) + at + 8 * q,
                    sizeof words[r][q]);
        any |= words[r][q];
      }
    }
    if (any == 0) {
      sink.Clear(t / 2, kBlockColumns / 2);
      continue;
    }
    if constexpr (D == 2) {
      // A word of each line at once: the black pixels of every 2-bit field
      // (a target column), summed over the lines in 4-bit fields, the even
      // columns' and the odd ones' apart; then two adjacent columns' counts
      // a byte, in order.
      uint64_t even = 0, odd = 0;
      for (int r = 0; r < n; ++r) {
        const uint64_t x = words[r][0], c = x - ((x >> 1) & kOdd1);
        even += c & kLow2;
        odd += (c >> 2) & kLow2;
      }
      const uint64_t first = (even & kLow4) | ((odd & kLow4) << 4);    // columns 4m, 4m + 1
      const uint64_t second = ((even >> 4) & kLow4) | (odd & ~kLow4);  // columns 4m + 2, 4m + 3
      for (int m = 0; m < 8; ++m) {
        sink.Pair(t / 2 + 2 * m, static_cast<uint8_t>(first >> (8 * m)));
        sink.Pair(t / 2 + 2 * m + 1, static_cast<uint8_t>(second >> (8 * m)));
      }
      continue;
    } else if constexpr (D == 4) {
      // The same with 4-bit fields: two adjacent columns' counts a byte.
      uint64_t sum = 0;
      for (int r = 0; r < n; ++r) {
        const uint64_t x = words[r][0], c = x - ((x >> 1) & kOdd1);
        sum += (c & kLow2) + ((c >> 2) & kLow2);
      }
      for (int m = 0; m < 8; ++m) sink.Pair(t / 2 + m, static_cast<uint8_t>(sum >> (8 * m)));
      continue;
    }
    for (int i = 0; i < 8; ++i)
      chunkCounts.template operator()<false>(t + i * C::kPerChunk, at + i * C::kChunkBytes);
  }
  for (; t < w; t += C::kPerChunk, at += C::kChunkBytes)
    chunkCounts.template operator()<true>(t, at);
}

}  // namespace rastel
