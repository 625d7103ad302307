// Reduced views in grey: one pass over the source runs counts the black
// source pixels under every target pixel, a table turns each count into the
// screen's grey, and the view reaches the device in one copy.
#include <emmintrin.h>

#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "rastel/geometry/geometry.h"
#include "rastel/image/rlo_lines.h"
#include "rastel/image/rlo_memory.h"
#include "rastel/platform/bitmap_to_fill.h"
#include "rastel/render/grey.h"
#include "rastel/render/run_bits.h"

namespace rastel {

namespace {

// Views are bitmaps of signed 16-bit extent, like the columns of the image.
constexpr int64_t kMaxExtent = kMaxColumn;

// Bitmap rows of a view hold a multiple of 16 pixels (device bitmap rows
// are 16-bit aligned, and 16 pixels are whole words at both depths).
constexpr int64_t kRowAlign = 16;
inline int64_t RowPixels(int64_t pixels) {
  return (pixels + kRowAlign - 1) / kRowAlign * kRowAlign;
}

// Counters beyond the view, for the last group of target columns that a
// table lookup counts to overrun it.
constexpr size_t kCounterSlack = 16;

// Bits a bit row needs beyond the clipped width: the offset of its first
// column (at most 4 / 2) and the last chunk's read past its end (at most
// three bytes), rounded up.
constexpr int64_t kBitRowSlack = 4 + 24;

// A target row is counted by bits when the lines of the row before held at
// least one run per this many target columns per line (measured by
// instruction and branch-miss counts on text, dithered and photo pages: at
// 1/2 a row has more target columns for its source width than at 1/3 or
// 1/4, and the run walk pays for those one by one).
template <int D>
constexpr int32_t kDenseRunsPerColumn = D == 2 ? 16 : 8;
// The same for a row whose lines have kept rows (it costs no expansion).
template <int D>
constexpr int32_t kKeptRunsPerColumn = D == 2 ? 64 : 16;

// Every pixel byte of white, at both depths.
constexpr int kWhiteByte = 0xFF;

// The count tables have an entry for every count 0..kTopCount; a larger
// count shows as the top one (black).
constexpr int kTableEntries = 256;
constexpr int32_t kTopCount = kTableEntries - 1;
inline int32_t TableIndex(int32_t count) { return count > kTopCount ? kTopCount : count; }

// Scale numbers are 16-bit: the higher bits of the arguments are ignored.
constexpr uint32_t kScaleMask = 0xFFFF;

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
  uint64_t carry = 0;
  for (int32_t i = 0; i < words; ++i) row[i] = ParityFromLsb(row[i], &carry);
  return (k + 1) / 2;
}

// Bit rows kept from one view to the next.  A viewer redraws the same page
// at the same scale many times, and turning the runs of dense lines into
// bits is most of what such a view costs.  So the bit rows of the lines
// counted by bits are kept, at the whole width of the image, for the last
// image drawn, each beside a copy of its line's values through the line's
// end pair.  A kept row serves a line only while the line's values are
// still exactly those: the image is found by its blocks' addresses, but
// whatever a host does with its blocks (changes them, frees them and has
// the addresses again for another page), no row serves a line it was not
// made from.  Only lines in order are kept (runs that start at 0 or later,
// each at or after the end of the one before): their rows for any
// rectangle are the whole row cut to it.
//
// Bounded: everything kept lies in one static area of kKeptBytes, like the
// decoder's input window: a table of the image's lines, a row for each,
// then the copies of the values.  An image whose table and rows do not fit
// keeps nothing; lines whose values no longer fit are not kept.  What the
// area holds is forgotten by ForgetKeptGreyRows, which Decompress calls,
// and whenever another image is counted by bits.  Being static, it is
// never allocated and never fails; its pages are only touched as far as
// the largest image kept has needed them.
constexpr size_t kKeptBytes = size_t{16} << 20;
alignas(64) uint64_t gKeptArea[kKeptBytes / sizeof(uint64_t)];

struct KeptLine {
  uint32_t at;     // 1 + where the line's values start in `values`; 0: not kept
  uint32_t count;  // its values through the end pair; not kept: 1 once seen
};

struct KeptRows {
  const int16_t* runs;  // the image the rows are of (its blocks' addresses), or null
  const uint32_t* lineIndex;
  uint32_t height;
  int32_t width;
  int32_t offset;     // column c at bit c + offset, as counting wants it
  int32_t words;      // words per row
  KeptLine* lines;    // one per line of the image
  uint64_t* rows;     // one row per line
  int16_t* values;    // the kept lines' values
  size_t room, used;  // values the area has room for, values kept
};

KeptRows gKept{};
bool gKeepRows = true;

// Index of a line's end pair (the first pair whose start is not below its
// end) when the line is in order, else -1.  Reads no further than the
// end pair and the values after it up to eight, nor past `length` values.
[[gnu::target("sse2")]] [[gnu::force_align_arg_pointer]] int32_t OrderedEnd(const int16_t* line,
                                                                            uint32_t length) {
  uint32_t k = 1;
  // Four pairs at a time while each start lies below its end and each end
  // at or before the next start (the fourth end against the start after
  // the group): no pair of the group is the end pair.
  constexpr uint32_t kStartLanes = 0x3333, kEndLanes = 0xCCCC;
  if (length > 1 && line[1] >= 0) {
    while (k + 9 <= length) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + k));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + k + 1));
      const auto rising = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi16(next, v)));
      const auto falling = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi16(v, next)));
      if (((~rising & kStartLanes) | (falling & kEndLanes)) != 0) break;
      k += 8;
    }
  }
  int32_t before = k > 1 ? line[k - 1] : 0;
  for (; k + 1 < length; k += 2) {
    const int32_t s = line[k], e = line[k + 1];
    if (s >= e) return static_cast<int32_t>(k);
    if (s < before) return -1;
    before = e;
  }
  return -1;
}

// Keep rows for this image, laid out for counting at `offset`: true when
// they can be had (what was kept for another image or another offset is
// forgotten first).
bool BindKeptRows(const int16_t* runs, const uint32_t* lineIndex, uint32_t height, int32_t width,
                  int32_t offset) {
  if (!gKeepRows) return false;
  if (gKept.runs && gKept.runs == runs && gKept.lineIndex == lineIndex && gKept.height == height &&
      gKept.width == width && gKept.offset == offset)
    return true;
  ForgetKeptGreyRows();
  // A toggle at the right edge (bit width + offset) lies inside the row,
  // and so do the reads of counting past it.
  const int32_t words = (width + offset) / 64 + 2;
  const size_t rowWords = static_cast<size_t>(height) * static_cast<size_t>(words);
  const size_t lineWords = (static_cast<size_t>(height) * sizeof(KeptLine) + 7) / 8;
  if ((rowWords + lineWords) * 8 > kKeptBytes) return false;
  gKept.lines = reinterpret_cast<KeptLine*>(gKeptArea);
  gKept.rows = gKeptArea + lineWords;
  gKept.values = reinterpret_cast<int16_t*>(gKeptArea + lineWords + rowWords);
  gKept.room = (kKeptBytes - (rowWords + lineWords) * 8) / sizeof(int16_t);
  std::memset(gKept.lines, 0, lineWords * 8);
  gKept.runs = runs;
  gKept.lineIndex = lineIndex;
  gKept.height = height;
  gKept.width = width;
  gKept.offset = offset;
  gKept.words = words;
  return true;
}

// Copy `count` values of a line into the kept values: false when they do
// not fit.
bool KeepValues(const int16_t* line, uint32_t count, KeptLine* kept) {
  const size_t need = gKept.used + count;
  if (need > gKept.room) return false;
  std::memcpy(gKept.values + gKept.used, line, count * sizeof(int16_t));
  kept->at = static_cast<uint32_t>(gKept.used + 1);
  kept->count = count;
  gKept.used = need;
  return true;
}

// A whole-width row (column c at bit c + offset) cut to columns
// left..right, as ExpandLineBits lays them out: column left + i at bit
// i + offset, every other bit clear.
void CutRow(const uint64_t* from, int32_t fromWords, int32_t left, int32_t right, int32_t offset,
            uint64_t* row, int32_t words) {
  // Row word i is `from` from bit 64 i + left: words q + i and q + i + 1,
  // r bits in.
  const int64_t q = left / 64;
  const int r = left % 64;
  auto word = [&](int64_t j) { return j >= 0 && j < fromWords ? from[j] : uint64_t{0}; };
  auto cut = [&](int32_t i) {
    const uint64_t low = word(q + i);
    return r == 0 ? low : (low >> r) | (word(q + i + 1) << (64 - r));
  };
  const int64_t end = int64_t{offset} + right - left + 1;  // the first bit past the rectangle
  const int32_t used =
      static_cast<int32_t>(end >> 6) + 1 < words ? static_cast<int32_t>(end >> 6) + 1 : words;
  // Words whose two source words both lie in `from`: straight.
  const int64_t safe = fromWords - 1 - q < used ? fromWords - 1 - q : used;
  int32_t i = 0;
  if (r == 0) {
    for (; i < safe; ++i) row[i] = from[q + i];
  } else {
    for (; i < safe; ++i) row[i] = (from[q + i] >> r) | (from[q + i + 1] << (64 - r));
  }
  for (; i < used; ++i) row[i] = cut(i);
  for (; i < words; ++i) row[i] = 0;
  row[0] &= ~((uint64_t{1} << offset) - 1);
  const int32_t last = static_cast<int32_t>(end >> 6);
  if (last < words) row[last] &= (uint64_t{1} << (end & 63)) - 1;
}

// What ExpandLineBits returns for a line in order whose end pair is at
// `end`: the pairs up to the first that ends past right + 1, or to the end
// pair.  The ends of such a line rise.
int32_t RunsReadInOrder(const int16_t* line, int32_t end, int32_t right) {
  int32_t low = 0, high = (end - 1) / 2;  // pairs 0 .. high - 1 before the end pair
  while (low < high) {
    const int32_t mid = (low + high) / 2;
    if (line[2 * mid + 2] > right + 1)
      high = mid;
    else
      low = mid + 1;
  }
  return low + 1;
}

// What CountLine returns for such a line: the pairs before the first that
// starts past `right`, or before the end pair.  Its starts rise too.
int32_t RunsCountedInOrder(const int16_t* line, int32_t end, int32_t right) {
  int32_t low = 0, high = (end - 1) / 2;
  while (low < high) {
    const int32_t mid = (low + high) / 2;
    if (line[2 * mid + 1] > right)
      high = mid;
    else
      low = mid + 1;
  }
  return low;
}

// The index of the end pair of line `number` when its row is kept: while
// the line's values are those the row was made from, or else (when
// `mayKeep`) after its row is made and kept, when the line is in order and
// there is room.  -1 when the line has no kept row.
int32_t KeptLineEnd(const int16_t* line, uint32_t length, uint32_t number, bool mayKeep) {
  KeptLine& kept = gKept.lines[number];
  if (kept.at != 0 && kept.count <= length &&
      std::memcmp(line, gKept.values + (kept.at - 1), kept.count * sizeof(int16_t)) == 0)
    return static_cast<int32_t>(kept.count) - 2;
  kept.at = 0;
  if (!mayKeep) return -1;
  const int32_t end = OrderedEnd(line, length);
  if (end < 0 || !KeepValues(line, static_cast<uint32_t>(end) + 2, &kept)) return -1;
  ExpandLineBits(line, length, 0, gKept.width - 1, gKept.offset,
                 gKept.rows + static_cast<size_t>(number) * static_cast<size_t>(gKept.words),
                 gKept.words);
  return end;
}

// A line of a row counted run by run that would go by bits from kept rows:
// its row is made and kept the second time.
void KeepOnSecondView(const int16_t* line, uint32_t length, uint32_t number) {
  KeptLine& kept = gKept.lines[number];
  if (kept.at != 0) return;
  if (kept.count == 0)
    kept.count = 1;
  else
    KeptLineEnd(line, length, number, true);
}

// A pair table is indexed by two 4-bit counts, the first in the low bits.
constexpr int kPairCountBits = 4;
constexpr int kPairCountMask = (1 << kPairCountBits) - 1;
constexpr int kPairEntries = 1 << (2 * kPairCountBits);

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

// Two pixels in one value, the first in the low half (bit rows and views
// are little-endian).
template <typename Pixel>
using PixelPair = std::conditional_t<sizeof(Pixel) == 1, uint16_t, uint32_t>;

// The source lines of one target row counted by bits: their values, their
// lengths (to where the next line begins), the number of the first, and
// whether their rows are kept.
struct CountedLines {
  const int16_t* lines[3];
  uint32_t lengths[3];
  uint32_t first;
  // Kept: every line has a kept row, cut to the rectangle; ends[r] is the
  // index of line r's end pair.  byRuns: the row stands for one the run
  // walk would count, whose measure of density (the runs read) it returns.
  bool kept, byRuns;
  int32_t ends[3];
};

// Count the n (1 to 3) lines and store the pixels of target columns 0 ..
// w - 1, `step` pixels apart, as CountLine on each line in turn (column 0's
// deficit included), the doubling of a border row and StoreRow would.  No
// column but the first can pass the table here (at most 3 lines of 4
// columns).  `pairs[c0 + 16 * c1]` holds the pixels of counts c0 and c1.
// `rows` has room for three bit rows of `words` words.  Returns the number
// of runs read.
template <int D, int kContiguous, int n, typename Pixel>
int32_t CountAndStoreByBits(const CountedLines& lines, int32_t left, int32_t right, int32_t w,
                            int32_t deficit, uint64_t* rows, int32_t words, const Pixel* look,
                            const PixelPair<Pixel>* pairs, Pixel* out, int64_t step) {
  using C = BitCounting<D>;
  using Pair = PixelPair<Pixel>;
  constexpr int kPixelBits = 8 * sizeof(Pixel);
  if (kContiguous) step = 1;
  int32_t runs = 0, count0 = 0;
  // The lines' bit rows: kept rows as they are for a rectangle from column
  // 0 (no target column reads a bit past `right`: the last one, w - 1,
  // ends at bit w D - 1, and w = (clipped width + D / 2) / D), else cut or
  // expanded into `rows`.
  const uint64_t* rowOf[3];
  const bool whole = left == 0;
  for (int r = 0; r < n; ++r) {
    uint64_t* row = rows + r * words;
    rowOf[r] = row;
    if (lines.kept) {
      const uint32_t number = lines.first + static_cast<uint32_t>(r);
      const uint64_t* kept =
          gKept.rows + static_cast<size_t>(number) * static_cast<size_t>(gKept.words);
      if (whole)
        rowOf[r] = kept;
      else
        CutRow(kept, gKept.words, left, right, D / 2, row, words);
      runs += lines.byRuns ? RunsCountedInOrder(lines.lines[r], lines.ends[r], right)
                           : RunsReadInOrder(lines.lines[r], lines.ends[r], right);
    } else {
      runs += ExpandLineBits(lines.lines[r], lines.lengths[r], left, right, D / 2, row, words);
    }
    // Black pixels among the first D bits, without a call for the count
    // (the build's baseline has no instruction for it).
    count0 += C::kTable[rowOf[r][0] & ((1u << D) - 1)] & kPairCountMask;
    if (count0 != 0) count0 += deficit;
  }
  // The pixels of the chunk of target columns t .. t + kPerChunk - 1 (those
  // before `end` only, for the last chunk).
  auto chunkPixels = [&]<bool kLast>(int32_t t, int32_t at, int32_t end) {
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
        const int32_t col = t + i * C::kPerIndex + j;
        const Pair pair = pairs[(sum >> (C::kLaneBits * j)) & C::kPairMask];
        if (kContiguous && (!kLast || col + 1 < end)) {
          std::memcpy(out + col, &pair, sizeof pair);
        } else {
          if (!kLast || col < end) out[col * step] = static_cast<Pixel>(pair);
          if (!kLast || col + 1 < end)
            out[(col + 1) * step] = static_cast<Pixel>(pair >> kPixelBits);
        }
      }
    }
  };
  int32_t t = 0, at = 0;
  // Eight chunks at a time, and where no line has a black pixel in them
  // (most of a page of text), their target columns white at once.
  constexpr int kBlockBytes = 8 * C::kChunkBytes;
  constexpr int32_t kBlockColumns = 8 * C::kPerChunk;
  const Pixel white = look[0];
  auto storePair = [&](int32_t col, Pair pair) {
    if (kContiguous) {
      std::memcpy(out + col, &pair, sizeof pair);
    } else {
      out[col * step] = static_cast<Pixel>(pair);
      out[(col + 1) * step] = static_cast<Pixel>(pair >> kPixelBits);
    }
  };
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
      for (int32_t i = 0; i < kBlockColumns; ++i) out[(t + i) * step] = white;
      continue;
    }
    if constexpr (D == 2) {
      // A word of each line at once: the black pixels of every 2-bit field
      // (a target column), summed over the lines in 4-bit fields, the even
      // columns' and the odd ones' apart; then the counts of two adjacent
      // columns a byte, the index of their pixel pair.
      uint64_t even = 0, odd = 0;
      for (int r = 0; r < n; ++r) {
        const uint64_t x = words[r][0], c = x - ((x >> 1) & kOdd1);
        even += c & kLow2;
        odd += (c >> 2) & kLow2;
      }
      const uint64_t first = (even & kLow4) | ((odd & kLow4) << 4);    // columns 4m, 4m + 1
      const uint64_t second = ((even >> 4) & kLow4) | (odd & ~kLow4);  // columns 4m + 2, 4m + 3
      for (int m = 0; m < 8; ++m) {
        storePair(t + 4 * m, pairs[(first >> (8 * m)) & 0xFF]);
        storePair(t + 4 * m + 2, pairs[(second >> (8 * m)) & 0xFF]);
      }
      continue;
    } else if constexpr (D == 4) {
      // The same with 4-bit fields: two adjacent columns' counts a byte.
      uint64_t sum = 0;
      for (int r = 0; r < n; ++r) {
        const uint64_t x = words[r][0], c = x - ((x >> 1) & kOdd1);
        sum += (c & kLow2) + ((c >> 2) & kLow2);
      }
      for (int m = 0; m < 8; ++m) storePair(t + 2 * m, pairs[(sum >> (8 * m)) & 0xFF]);
      continue;
    }
    for (int i = 0; i < 8; ++i)
      chunkPixels.template operator()<false>(t + i * C::kPerChunk, at + i * C::kChunkBytes, w);
  }
  for (; t + C::kPerChunk <= w; t += C::kPerChunk, at += C::kChunkBytes)
    chunkPixels.template operator()<false>(t, at, w);
  if (t < w) chunkPixels.template operator()<true>(t, at, w);
  out[0] = look[TableIndex(count0)];
  return runs;
}

// Turn one row of counts into pixels, `step` pixels apart, and clear the
// counters for the next row.  Counts beyond the table show black, as the
// table's own top entries do.  Most of a page is white: four counters of 0
// at once become four white pixels, and where the pixels are adjacent,
// sixteen at once are one copy.
template <int kContiguous, typename Pixel>
inline void StoreRow(uint16_t* counter, int32_t w, const Pixel* table, Pixel* out, int64_t step) {
  if (kContiguous) step = 1;
  const Pixel white = table[0];
  auto four = [&](int32_t c) {
    uint64_t counts;
    std::memcpy(&counts, counter + c, sizeof counts);
    if (counts == 0) {
      for (int i = 0; i < 4; ++i) out[(c + i) * step] = white;
    } else {
      for (int i = 0; i < 4; ++i) {
        const uint16_t n = counter[c + i];
        out[(c + i) * step] = table[TableIndex(n)];
      }
      std::memset(counter + c, 0, sizeof counts);
    }
  };
  int32_t c = 0;
  if constexpr (kContiguous) {
    Pixel whites[16];
    for (Pixel& p : whites) p = white;
    for (; c + 16 <= w; c += 16) {
      uint64_t counts[4];
      std::memcpy(counts, counter + c, sizeof counts);
      if ((counts[0] | counts[1] | counts[2] | counts[3]) == 0) {
        std::memcpy(out + c, whites, sizeof whites);
        continue;
      }
      for (int i = 0; i < 16; i += 4) four(c + i);
    }
  }
  for (; c + 4 <= w; c += 4) four(c);
  for (; c < w; ++c) {
    const uint16_t n = counter[c];
    out[c * step] = table[TableIndex(n)];
    counter[c] = 0;
  }
}

// The drawer's view after its arguments are checked and its rectangle is
// clipped to the image.
struct GreyView {
  uint32_t xNum, xDen, yNum, yDen;   // reduced by their divisors
  int32_t left, top, right, bottom;  // clipped, inclusive
  int32_t outW, outH;                // the unturned view's size
  int32_t p;                         // source rows per target row, rounded
  int32_t turn;                      // the angle, as a signed 16-bit value
  int64_t bitmapW, bitmapH;          // the bitmap's size, turned when asked
  const uint16_t* map;               // the column map across (not owned)
  int32_t deficit;                   // source columns target column 0 lacks
  int32_t width;                     // the image's width, from its first line
  uint32_t height;                   // its lines
};

// Check the scale numbers, clip the rectangle (in place) and size the view.
// 0 with *draw false when nothing is left to draw; 101 or 102 as the
// drawer returns them.
int32_t SetUpView(const int16_t* runs, const uint32_t* lineIndex, uint16_t height, uint32_t xNum,
                  uint32_t xDen, uint32_t yNum, uint32_t yDen, int32_t angle, ClipRect* rect,
                  GreyView* v, bool* draw) {
  *draw = false;
  xNum &= kScaleMask;
  xDen &= kScaleMask;
  yNum &= kScaleMask;
  yDen &= kScaleMask;
  if (xNum == 0 || xDen == 0 || yNum == 0 || yDen == 0) return RloErrorBadArgument;
  const uint32_t gx =
      static_cast<uint32_t>(Gcd(static_cast<int32_t>(xNum), static_cast<int32_t>(xDen)));
  const uint32_t gy =
      static_cast<uint32_t>(Gcd(static_cast<int32_t>(yNum), static_cast<int32_t>(yDen)));
  v->xNum = xNum / gx;
  v->xDen = xDen / gx;
  v->yNum = yNum / gy;
  v->yDen = yDen / gy;
  // An image without lines has nothing to show (and no first line to read).
  if (height == 0 || !runs || !lineIndex) return RloSuccess;

  // The first line read no further than the values in use.
  const uint32_t used = lineIndex[height];
  uint32_t reach = lineIndex[0] < used ? used - lineIndex[0] : 0;
  const int16_t* first = ReadableLine(runs + lineIndex[0], &reach);
  const int32_t width = RloLineEdge(first, reach);
  v->width = width;
  v->height = height;
  if (rect->left < 0) rect->left = 0;
  if (rect->top < 0) rect->top = 0;
  if (rect->right > width - 1) rect->right = width - 1;
  if (rect->bottom > static_cast<int16_t>(height) - 1)
    rect->bottom = static_cast<int16_t>(height) - 1;
  if (rect->bottom <= rect->top || rect->right <= rect->left) return RloSuccess;
  v->left = rect->left;
  v->top = rect->top;
  v->right = rect->right;
  v->bottom = rect->bottom;

  const int64_t clipW = v->right - v->left + 1, clipH = v->bottom - v->top + 1;
  int64_t outW = (clipW * v->xNum + v->xDen / 2) / v->xDen;
  int64_t outH = (clipH * v->yNum + v->yDen / 2) / v->yDen;
  if (outW < 1) outW = 1;
  if (outH < 1) outH = 1;
  // Target columns are 16-bit entries of the column map.
  if (outW > kMaxExtent || outH > kMaxExtent) return RloErrorBadArgument;
  v->outW = static_cast<int32_t>(outW);
  v->outH = static_cast<int32_t>(outH);
  v->p = static_cast<int32_t>((v->yDen + v->yNum / 2) / v->yNum);

  const int slot = GetColumnMap(static_cast<int32_t>(v->xNum), static_cast<int32_t>(v->xDen),
                                static_cast<int32_t>(clipW));
  if (slot < 0) return RloErrorNoMemory;
  v->map = ColumnMapSlotAt(slot).map;
  v->deficit = ColumnMapSlotAt(slot).leftDeficit;

  v->turn = static_cast<int16_t>(angle);
  const bool quarter = v->turn != 0 && v->turn != 180;
  const int64_t s = RowPixels(outW);
  v->bitmapW = quarter ? RowPixels(outH) : s;
  v->bitmapH = quarter ? outW : outH;
  *draw = true;
  return RloSuccess;
}

// The drawer's transient tables.
struct GreyWork {
  uint16_t* counter;  // one count per target column, and slack beyond the view
  size_t counterBytes;
  int32_t* rowMap;  // rowMap[j]: source row of target row j of a group
  int32_t* first;   // first source column (from `left`) of every target column 0..S + 1
  // Reductions of 1/2, 1/3 and 1/4 across count dense rows by bits: three
  // bit rows of the clipped width, its offset and a chunk of slack.
  int bitDen;     // 2, 3 or 4 when they do, else 0
  int32_t words;  // words per bit row
  uint64_t* bitRows;
};

void FreeWork(GreyWork* w) {
  LocalTableFree(w->counter);
  LocalTableFree(w->rowMap);
  LocalTableFree(w->first);
  LocalTableFree(w->bitRows);
}

// Allocate and fill the tables: false, with nothing held, when one cannot
// be had.
bool MakeWork(const GreyView& v, GreyWork* w) {
  const int64_t s = RowPixels(v.outW);
  const int64_t clipW = v.right - v.left + 1;
  const size_t counterCount = static_cast<size_t>(s) + 1 + kCounterSlack;
  w->counterBytes = counterCount * sizeof(uint16_t);
  w->counter = static_cast<uint16_t*>(LocalTableAlloc(w->counterBytes, true));
  w->rowMap = static_cast<int32_t*>(LocalTableAlloc(v.yNum * sizeof(int32_t)));
  w->first = static_cast<int32_t*>(LocalTableAlloc((static_cast<size_t>(s) + 2) * sizeof(int32_t)));
  w->bitDen = v.xNum == 1 && v.xDen >= 2 && v.xDen <= 4 ? static_cast<int>(v.xDen) : 0;
  w->words = static_cast<int32_t>((clipW + kBitRowSlack + 63) / 64 + 1);
  w->bitRows = w->bitDen ? static_cast<uint64_t*>(LocalTableAlloc(
                               3 * static_cast<size_t>(w->words) * sizeof(uint64_t)))
                         : nullptr;
  if (!w->counter || !w->rowMap || !w->first || (w->bitDen && !w->bitRows)) {
    FreeWork(w);
    return false;
  }
  for (uint32_t j = 0; j < v.yNum; ++j)
    w->rowMap[j] = static_cast<int32_t>((static_cast<uint64_t>(j) * v.yDen + v.yNum / 2) / v.yNum);
  int32_t t = 0;
  for (int32_t c = 0; c < static_cast<int32_t>(clipW); ++c)
    while (t <= v.map[c] && t <= s + 1) w->first[t++] = c;
  while (t <= s + 1) w->first[t++] = static_cast<int32_t>(clipW);
  return true;
}

// Where target pixel (col, row i) goes: a start and a step per column,
// advanced by one row step per target row.  Angles other than the four
// quarter turns draw nothing.
struct Placement {
  bool drawn;
  int64_t start, colStep, rowStep;
};

Placement PlaceByAngle(const GreyView& v) {
  const int64_t w = v.bitmapW;
  switch (v.turn) {
    case 0:
      return {true, 0, 1, w};
    case 180:
      return {true, (int64_t{v.outH} - 1) * w + v.outW - 1, -1, -w};
    case 90:
      return {true, (int64_t{v.outW} - 1) * w, -w, 1};
    case 270:
      return {true, v.outH - 1, w, -1};
    default:
      return {false, 0, 1, w};
  }
}

// White (bytes 0xFF at both depths: palette index 255, a 16-bit value with
// every bit set) wherever no target pixel is written: the padding of every
// row, or everything when the angle draws nothing.
template <typename Pixel>
void WhitenUnwritten(const GreyView& v, const Placement& at, Pixel* pixels) {
  if (!at.drawn) {
    std::memset(pixels, kWhiteByte, static_cast<size_t>(v.bitmapW * v.bitmapH) * sizeof(Pixel));
    return;
  }
  const int64_t used = v.turn == 0 || v.turn == 180 ? v.outW : v.outH;
  for (int64_t r = 0; r < v.bitmapH; ++r)
    std::memset(pixels + r * v.bitmapW + used, kWhiteByte,
                static_cast<size_t>(v.bitmapW - used) * sizeof(Pixel));
}

// The table from count to screen value, and the same at twice each count
// for border rows counted alone.
template <typename Pixel>
struct GreyLookup {
  const Pixel* table;
  Pixel twice[kTableEntries];
  // Pixel pairs of counts below 16, for counting by bits (of the table and
  // of the table at twice each count).
  PixelPair<Pixel> pairs[kPairEntries], twicePairs[kPairEntries];
};

// Count n (1 to 3) lines by bits and store the target row: the line count
// becomes a template argument here, once per row.  Kept out of the row loop
// so that the table lookups have the registers to themselves.
template <int D, int kContiguous, typename Pixel>
[[gnu::noinline]] int32_t RowByBits(int n, const CountedLines& lines, bool doubled,
                                    const GreyView& v, const GreyWork& w,
                                    const GreyLookup<Pixel>& look, Pixel* out, int64_t step) {
  switch (n) {
    // A border row counted alone and doubled looks its counts up doubled.
    case 1:
      return doubled ? CountAndStoreByBits<D, kContiguous, 1>(
                           lines, v.left, v.right, v.outW, v.deficit, w.bitRows, w.words,
                           look.twice, look.twicePairs, out, step)
                     : CountAndStoreByBits<D, kContiguous, 1>(lines, v.left, v.right, v.outW,
                                                              v.deficit, w.bitRows, w.words,
                                                              look.table, look.pairs, out, step);
    case 2:
      return CountAndStoreByBits<D, kContiguous, 2>(lines, v.left, v.right, v.outW, v.deficit,
                                                    w.bitRows, w.words, look.table, look.pairs, out,
                                                    step);
    default:
      return CountAndStoreByBits<D, kContiguous, 3>(lines, v.left, v.right, v.outW, v.deficit,
                                                    w.bitRows, w.words, look.table, look.pairs, out,
                                                    step);
  }
}

// Count a target row run by run and store it.  Returns the runs read.
template <int kContiguous, typename Pixel>
inline int32_t RowByRuns(int n, const int16_t* const* lines, bool doubled, const GreyView& v,
                         const GreyWork& w, const GreyLookup<Pixel>& look, Pixel* out,
                         int64_t step) {
  uint16_t* const counter = w.counter;
  const int32_t outW = v.outW, left = v.left, end = v.right + 1, deficit = v.deficit;
  int32_t runs = 0;
  for (int r = 0; r < n; ++r)
    runs += CountLine(lines[r], left, end, v.map, w.first, counter, deficit);
  if (doubled)
    for (int32_t c = 0; c < outW; ++c) counter[c] = static_cast<uint16_t>(counter[c] * 2);
  StoreRow<kContiguous>(counter, outW, look.table, out, step);
  // Counts beyond the view (the map's last columns may reach outW).
  std::memset(counter + outW, 0, w.counterBytes - static_cast<size_t>(outW) * sizeof(uint16_t));
  return runs;
}

// Make every target row in order, group by group of yNum rows per yDen
// source rows.  D is the reduction counted by bits (0: none); kContiguous
// says that target columns are adjacent pixels (angle 0).
template <int D, int kContiguous, typename Pixel>
void MakeRows(const int16_t* runs, const uint32_t* lineIndex, const GreyView& v, const GreyWork& w,
              const GreyLookup<Pixel>& look, const Placement& at, Pixel* pixels) {
  const int64_t step = kContiguous ? 1 : at.colStep, rowStep = at.rowStep;
  const int64_t top = v.top, bottom = v.bottom, outH = v.outH;
  const uint32_t yNum = v.yNum, yDen = v.yDen;
  const int32_t p = v.p, outW = v.outW;
  const int32_t* const rowMap = w.rowMap;
  int64_t start = at.start;
  // Runs in the lines counted for the last target row: the next row goes
  // by bits when they were many for its width (counting by bits costs about
  // a step per word of each line and per group of target columns).
  int32_t lastRuns = 0;
  int64_t made = 0;
  // Rows kept for this image, bound at the first row counted by bits.
  bool bound = false, keep = false;
  for (int64_t base = top; base <= bottom && made < outH; base += yDen) {
    for (uint32_t j = 0; j < yNum && made < outH; ++j, ++made, start += rowStep) {
      int64_t k = base + rowMap[j];
      if (k > bottom) k = bottom;
      const int16_t* lines[3];
      int n = 0;
      bool doubled = false;
      if (k > 0 && k < bottom && p > 1) {
        lines[n++] = runs + lineIndex[k - 1];
        lines[n++] = runs + lineIndex[k];
        if (p > 2) lines[n++] = runs + lineIndex[k + 1];
      } else {
        lines[n++] = runs + lineIndex[k];
        doubled = p > 1 && (k == 0 || k == bottom);
      }
      Pixel* out = pixels + start;
      if constexpr (D != 0) {
        // Dense rows go by bits, the others run by run; but a row whose
        // lines all have kept rows goes by bits from them already at the
        // lower density of kKeptRunsPerColumn (both ways give the same
        // counts for lines in order).  Either way the measure of density
        // is the one the row's own way gives, so that every row goes as it
        // would without kept rows, or gives the same counts.  The rows of
        // a dense row's lines, and of a row run by run that reaches the
        // lower density, are kept the second time they are counted (a view
        // drawn once, as by the tool, pays nothing for them).
        const bool dense = lastRuns * kDenseRunsPerColumn<D> >= outW * n;
        if (!bound) {
          keep = BindKeptRows(runs, lineIndex, v.height, v.width, D / 2);
          bound = true;
        }
        CountedLines counted;
        counted.first = static_cast<uint32_t>(k - (n > 1 ? 1 : 0));
        counted.kept = keep;
        counted.byRuns = !dense;
        int32_t pairs = 0;
        for (int r = 0; r < n; ++r) {
          counted.lines[r] = lines[r];
          // Lines end where the next begins.
          const uint32_t line = counted.first + static_cast<uint32_t>(r);
          counted.lengths[r] = lineIndex[line + 1] - lineIndex[line];
          if (counted.kept) {
            // A dense line's row is kept the second time it is counted.
            const bool seen = gKept.lines[line].count != 0;
            counted.ends[r] = KeptLineEnd(lines[r], counted.lengths[r], line, dense && seen);
            counted.kept = counted.ends[r] >= 0;
            pairs += (counted.ends[r] - 1) / 2;
          }
        }
        if (dense || (counted.kept && pairs * kKeptRunsPerColumn<D> >= outW * n)) {
          lastRuns = RowByBits<D, kContiguous>(n, counted, doubled, v, w, look, out, step);
          if (keep && !counted.kept)
            for (int r = 0; r < n; ++r) {
              KeptLine& kept = gKept.lines[counted.first + static_cast<uint32_t>(r)];
              if (kept.at == 0 && kept.count == 0) kept.count = 1;
            }
          continue;
        }
        lastRuns = RowByRuns<kContiguous>(n, lines, doubled, v, w, look, out, step);
        if (keep && !counted.kept && lastRuns * kKeptRunsPerColumn<D> >= outW * n)
          for (int r = 0; r < n; ++r)
            KeepOnSecondView(lines[r], counted.lengths[r],
                             counted.first + static_cast<uint32_t>(r));
        continue;
      }
      lastRuns = RowByRuns<kContiguous>(n, lines, doubled, v, w, look, out, step);
    }
  }
}

// The row loop of the view's reduction and placement, chosen once.
template <int kContiguous, typename Pixel>
void MakeRowsAt(int bitDen, const int16_t* runs, const uint32_t* lineIndex, const GreyView& v,
                const GreyWork& w, const GreyLookup<Pixel>& look, const Placement& at,
                Pixel* pixels) {
  switch (bitDen) {
    case 2:
      return MakeRows<2, kContiguous>(runs, lineIndex, v, w, look, at, pixels);
    case 3:
      return MakeRows<3, kContiguous>(runs, lineIndex, v, w, look, at, pixels);
    case 4:
      return MakeRows<4, kContiguous>(runs, lineIndex, v, w, look, at, pixels);
    default:
      return MakeRows<0, kContiguous>(runs, lineIndex, v, w, look, at, pixels);
  }
}

// Make the finished pixels a bitmap and copy it to (x, y) of hdc: 0, or
// 102 with the bitmap to fill released when a device object cannot be had
// (or the device cannot take the bitmap).
int32_t BlitView(HDC hdc, BitmapToFill* fill, int32_t x, int32_t y) {
  HDC memory = CreateCompatibleDC(hdc);
  if (!memory) {
    AbandonBitmapToFill(fill);
    return RloErrorNoMemory;
  }
  const int width = fill->width, height = fill->height;
  HBITMAP bitmap = FinishBitmapToFill(fill);
  if (!bitmap) {
    DeleteDC(memory);
    return RloErrorNoMemory;
  }
  // A device of another depth than the probed one takes no such bitmap.
  HGDIOBJ previous = SelectObject(memory, bitmap);
  if (!previous) {
    DeleteObject(bitmap);
    DeleteDC(memory);
    return RloErrorNoMemory;
  }
  BitBlt(hdc, static_cast<int16_t>(x), static_cast<int16_t>(y), width, height, memory, 0, 0,
         SRCCOPY);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return RloSuccess;
}

// Whether every walk of the drawer stays inside the image's values: the
// index rises, every line starts at least three values before the end of
// the values in use, and those end in three equal values (a line's end
// values), which stop every walk that stops at a value not below the next.
// True of every image of the library.
bool WalksStayInside(const int16_t* runs, const uint32_t* lineIndex, uint32_t height) {
  const uint32_t used = lineIndex[height];
  if (!EndsInThreeEqual(runs, used)) return false;
  for (uint32_t i = 0; i < height; ++i)
    if (lineIndex[i] > lineIndex[i + 1] || lineIndex[i] > used - 3) return false;
  return true;
}

template <typename Pixel>
int32_t DrawGrey(HDC hdc, const int16_t* runs, const uint32_t* lineIndex, uint16_t height,
                 uint32_t xNum, uint32_t xDen, uint32_t yNum, uint32_t yDen, int32_t angle,
                 ClipRect* rect, int32_t x, int32_t y) {
  constexpr bool sixteen = sizeof(Pixel) == 2;
  GreyView v;
  bool draw = false;
  const int32_t result =
      SetUpView(runs, lineIndex, height, xNum, xDen, yNum, yDen, angle, rect, &v, &draw);
  if (result != RloSuccess || !draw) return result;
  if (!WalksStayInside(runs, lineIndex, height)) {
    // A host's image whose lines or index lead past its values is drawn
    // from a cut of it as wide as the view's image: its lines all end
    // inside its own values.
    RloImage image{};
    image.runs = const_cast<int16_t*>(runs);
    image.lineIndex = const_cast<uint32_t*>(lineIndex);
    image.height = height;
    image.width = static_cast<uint16_t>(v.width);
    RloImage cut;
    const int32_t made = ClipRlo(&image, &cut, 0, 0, v.width - 1, height - 1);
    if (made != RloSuccess) return made;
    const int32_t drawn = DrawGrey<Pixel>(hdc, cut.runs, cut.lineIndex, cut.height, xNum, xDen,
                                          yNum, yDen, angle, rect, x, y);
    FreeRunBlocks(cut.runs, cut.lineIndex);
    return drawn;
  }

  GreyLookup<Pixel> look;
  if ((sixteen ? BuildGreyTable16(v.xNum, v.xDen, v.p) : BuildGreyTable8(v.xNum, v.xDen, v.p)) != 0)
    return RloErrorBadArgument;
  if constexpr (sixteen)
    look.table = greyTable16;
  else
    look.table = greyTable8;
  for (int c = 0; c < kTableEntries; ++c) look.twice[c] = look.table[TableIndex(2 * c)];
  constexpr int kPixelBits = 8 * sizeof(Pixel);
  for (int i = 0; i < kPairEntries; ++i) {
    using Pair = PixelPair<Pixel>;
    const int first = i & kPairCountMask, second = i >> kPairCountBits;
    look.pairs[i] = static_cast<Pair>(look.table[first] | (Pair{look.table[second]} << kPixelBits));
    look.twicePairs[i] =
        static_cast<Pair>(look.twice[first] | (Pair{look.twice[second]} << kPixelBits));
  }

  BitmapToFill fill;
  if (!StartBitmapToFill(&fill, static_cast<int>(v.bitmapW), static_cast<int>(v.bitmapH),
                         sixteen ? 16 : 8))
    return RloErrorNoMemory;
  GreyWork work;
  if (!MakeWork(v, &work)) {
    AbandonBitmapToFill(&fill);
    return RloErrorNoMemory;
  }
  auto* pixels = static_cast<Pixel*>(fill.pixels);
  const Placement at = PlaceByAngle(v);
  WhitenUnwritten(v, at, pixels);
  if (at.drawn) {
    if (at.colStep == 1)
      MakeRowsAt<1>(work.bitDen, runs, lineIndex, v, work, look, at, pixels);
    else
      MakeRowsAt<0>(work.bitDen, runs, lineIndex, v, work, look, at, pixels);
  }
  FreeWork(&work);
  return BlitView(hdc, &fill, x, y);
}

}  // namespace

void ForgetKeptGreyRows() {
  gKept.runs = nullptr;
  gKept.lineIndex = nullptr;
  gKept.height = 0;
  gKept.used = 0;
}

#ifdef RASTEL_TEST_HOOKS
void RloTestKeepGreyRows(bool keep) {
  ForgetKeptGreyRows();
  gKeepRows = keep;
}
#endif

int32_t DrawGrey8(HDC hdc, const int16_t* runs, const uint32_t* lineIndex, uint16_t height,
                  uint32_t xNum, uint32_t xDen, uint32_t yNum, uint32_t yDen, int32_t angle,
                  ClipRect* rect, int32_t x, int32_t y) {
  return DrawGrey<uint8_t>(hdc, runs, lineIndex, height, xNum, xDen, yNum, yDen, angle, rect, x, y);
}

int32_t DrawGrey16(HDC hdc, const int16_t* runs, const uint32_t* lineIndex, uint16_t height,
                   uint32_t xNum, uint32_t xDen, uint32_t yNum, uint32_t yDen, int32_t angle,
                   ClipRect* rect, int32_t x, int32_t y) {
  return DrawGrey<uint16_t>(hdc, runs, lineIndex, height, xNum, xDen, yNum, yDen, angle, rect, x,
                            y);
}

}  // namespace rastel

extern "C" RLO_EXPORT int32_t RLO_API DrawGreyClipImageAtPoint(HDC hdc, const RloImage* image,
                                                               uint32_t xNum, uint32_t xDen,
                                                               uint32_t yNum, uint32_t yDen,
                                                               int32_t angle, const ClipRect* rect,
                                                               int32_t x, int32_t y) {
  const int depth = rastel::ProbeGreyDevice(hdc);
  if (depth == 0) return RloErrorProbe;
  if (rect->right <= rect->left || rect->bottom <= rect->top) return RloErrorBadArgument;
  ClipRect clip = *rect;
  if (depth == 8)
    return rastel::DrawGrey8(hdc, image->runs, image->lineIndex, image->height, xNum, xDen, yNum,
                             yDen, angle, &clip, x, y);
  if (depth == 16)
    return rastel::DrawGrey16(hdc, image->runs, image->lineIndex, image->height, xNum, xDen, yNum,
                              yDen, angle, &clip, x, y);
  return RloErrorDeviceDepth;
}
