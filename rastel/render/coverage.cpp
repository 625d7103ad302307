// RloCoverage: the exact share of black under every view pixel, counted
// from the run lines in page pixels times xNum across and yNum down, so
// that every overlap of a run with a view pixel is a whole number.
//
// A view row is counted in three passes.  Every run of the page rows under
// it adds its row's weight at its start column and takes it off at its end
// column (two adds a run, no division, no branch on where it falls); one
// pass over the columns turns that into the black of each page column and
// its running total S; the black of a view pixel is then the difference of
// S at its two edges (with the page column that an edge cuts in two
// shared by its units).  The counts are kept modulo 2^16 where the largest
// view pixel holds fewer units, modulo 2^32 otherwise: only differences
// are read, and each one is the true count.
#include "rastel/render/coverage.h"

#include <algorithm>
#include <cstring>

#include "rastel/image/rlo_lines.h"
#include "rastel/platform/cpu.h"
#include "rastel/platform/rlo_memory.h"
#include "rastel/render/coverage_bits.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RASTEL_COVERAGE_SSE2 1
#define RASTEL_COVERAGE_TARGET __attribute__((target("sse2")))
#else
#define RASTEL_COVERAGE_SSE2 0
#define RASTEL_COVERAGE_TARGET
#endif

namespace {

constexpr uint32_t kScaleMask = 0xFFFF;

// Where view pixel (column j, row i) of the unturned view goes in the
// caller's turned picture: a start and a step per column and per row.
struct Placement {
  int64_t start, colStep, rowStep;
};

Placement Place(int32_t angle, int64_t w, int64_t h, int64_t stride) {
  switch (angle) {
    case 90:  // the view's right edge on top, read downwards
      return {(w - 1) * stride, -stride, 1};
    case 180:
      return {(h - 1) * stride + w - 1, -1, -stride};
    case 270:
      return {h - 1, stride, -1};
    default:
      return {0, 1, stride};
  }
}

// 255 times the white share of `area`, rounded to nearest.
inline uint8_t GreyOf(uint32_t black, uint32_t area) {
  const uint64_t white = area - (black < area ? black : area);
  return static_cast<uint8_t>((uint64_t{510} * white + area) / (uint64_t{2} * area));
}

// Interior pixels all cover the same area; up to this size their greys
// come from a table of every black count.
constexpr uint32_t kTableArea = 1u << 16;

// The steps of a view of the page's whole width: a place for every line
// value read as 0..65535.
constexpr size_t kWholeSteps = size_t{1} << 16;

// Rows of 1/n views with at least one line value for each this many page
// columns are counted by bits.
constexpr uint64_t kDenseColumns = 8;

// The view: the scale in units, the clipped cut-out, its size and the
// view's.
struct View {
  uint32_t xn, xd, yn, yd;
  int64_t left, top, right;
  uint64_t w, h, W, H;
  uint32_t viewUnits;  // where the view's columns end, in units from the cut-out's left
  uint32_t lastW;      // the units across of the last view column
  uint32_t interior;   // the units of a whole view pixel
};

// Checks the arguments and sizes the view; 0 or the refusal.
int32_t SizeView(const RloImage* image, uint32_t xNum, uint32_t xDen, uint32_t yNum, uint32_t yDen,
                 int32_t angle, const ClipRect* rect, View* v) {
  v->xn = xNum & kScaleMask, v->xd = xDen & kScaleMask;
  v->yn = yNum & kScaleMask, v->yd = yDen & kScaleMask;
  if (v->xn == 0 || v->xd == 0 || v->yn == 0 || v->yd == 0) return RloErrorBadArgument;
  if (angle != 0 && angle != 90 && angle != 180 && angle != 270) return RloErrorBadArgument;
  if (!image || !rect || !image->runs || !image->lineIndex) return RloErrorBadArgument;
  v->left = rect->left < 0 ? 0 : rect->left, v->top = rect->top < 0 ? 0 : rect->top;
  v->right = rect->right < image->width - 1 ? rect->right : image->width - 1;
  const int64_t bottom = rect->bottom < image->height - 1 ? rect->bottom : image->height - 1;
  if (v->right < v->left || bottom < v->top) return RloErrorBadArgument;
  v->w = static_cast<uint64_t>(v->right - v->left + 1);
  v->h = static_cast<uint64_t>(bottom - v->top + 1);
  v->W = (v->w * v->xn + v->xd / 2) / v->xd, v->H = (v->h * v->yn + v->yd / 2) / v->yd;
  if (v->W < 1) v->W = 1;
  if (v->H < 1) v->H = 1;
  if (v->W > static_cast<uint64_t>(rastel::kMaxColumn) ||
      v->H > static_cast<uint64_t>(rastel::kMaxColumn))
    return RloErrorBadArgument;
  const uint32_t wUnits = static_cast<uint32_t>(v->w * v->xn);  // below 2^31
  // The view's columns end at W xDen units or at the cut-out's edge,
  // whichever comes first: the last column covers what the cut-out has of
  // it, and a sliver beyond the rounded view is not shown.
  v->viewUnits =
      static_cast<uint64_t>(v->W) * v->xd < wUnits ? static_cast<uint32_t>(v->W) * v->xd : wUnits;
  v->lastW = v->viewUnits - static_cast<uint32_t>(v->W - 1) * v->xd;
  v->interior = v->xd * v->yd;
  return RloSuccess;
}

// The page rows under view row i: row y of the cut-out weighs `weight`
// units down (its overlap with the view row).
template <typename Each>
uint32_t ForEachRowUnder(const View& v, uint64_t i, Each each) {
  const uint64_t hUnits = v.h * v.yn;
  const uint64_t r0 = i * v.yd, r1 = (i + 1) * v.yd < hUnits ? (i + 1) * v.yd : hUnits;
  for (uint64_t y = r0 / v.yn; y * v.yn < r1 && y < v.h; ++y) {
    const uint64_t y0 = y * v.yn > r0 ? y * v.yn : r0,
                   y1 = (y + 1) * v.yn < r1 ? (y + 1) * v.yn : r1;
    if (y1 > y0) each(static_cast<int32_t>(v.top + y), static_cast<uint32_t>(y1 - y0));
  }
  return static_cast<uint32_t>(r1 - r0);
}

#if RASTEL_COVERAGE_SSE2
// Lane 7 of x in every lane.
RASTEL_COVERAGE_TARGET inline __m128i LastLane(__m128i x) {
  x = _mm_shufflehi_epi16(x, 0xFF);
  return _mm_unpackhi_epi64(x, x);
}

// Running sums of the eight lanes (lane k the sum of lanes 0..k).
RASTEL_COVERAGE_TARGET inline __m128i RunningSums(__m128i x) {
  x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
  x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
  return _mm_add_epi16(x, _mm_slli_si128(x, 8));
}

// Accumulate's loop eight columns at a time, for the first n columns
// rounded down to eight: total[c + 1] is the sum up to column c; *column
// and *sum carry on.  Returns the columns done.
RASTEL_COVERAGE_TARGET uint64_t AccumulateSse2(uint16_t* step, uint16_t* total, uint64_t n,
                                               uint16_t* column, uint16_t* sum) {
  __m128i carryColumn = _mm_set1_epi16(static_cast<int16_t>(*column));
  __m128i carrySum = _mm_set1_epi16(static_cast<int16_t>(*sum));
  const __m128i zero = _mm_setzero_si128();
  uint64_t c = 0;
  for (; c + 8 <= n; c += 8) {
    auto* at = reinterpret_cast<__m128i*>(step + c);
    const __m128i columns = _mm_add_epi16(RunningSums(_mm_loadu_si128(at)), carryColumn);
    _mm_storeu_si128(at, zero);
    const __m128i totals = _mm_add_epi16(RunningSums(columns), carrySum);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(total + c + 1), totals);
    carryColumn = LastLane(columns);
    carrySum = LastLane(totals);
  }
  *column = static_cast<uint16_t>(_mm_cvtsi128_si32(carryColumn));
  *sum = static_cast<uint16_t>(_mm_cvtsi128_si32(carrySum));
  return c;
}

// Running sums of the sixteen lanes.
[[gnu::target("avx2")]] inline __m256i RunningSums16(__m256i x) {
  x = _mm256_add_epi16(x, _mm256_slli_si256(x, 2));
  x = _mm256_add_epi16(x, _mm256_slli_si256(x, 4));
  x = _mm256_add_epi16(x, _mm256_slli_si256(x, 8));
  // The low half's last sum added to every lane of the high half.
  __m256i last = _mm256_shufflehi_epi16(x, 0xFF);
  last = _mm256_unpackhi_epi64(last, last);
  return _mm256_add_epi16(x, _mm256_permute2x128_si256(last, last, 0x08));
}

// Lane 15 of x in every lane.
[[gnu::target("avx2")]] inline __m256i LastLane16(__m256i x) {
  x = _mm256_shufflehi_epi16(_mm256_permute4x64_epi64(x, 0xFF), 0xFF);
  return _mm256_unpackhi_epi64(x, x);
}

// AccumulateSse2 sixteen columns at a time, for processors with AVX2.
[[gnu::target("avx2")]] [[gnu::force_align_arg_pointer]] uint64_t AccumulateAvx2(
    uint16_t* step, uint16_t* total, uint64_t n, uint16_t* column, uint16_t* sum) {
  __m256i carryColumn = _mm256_set1_epi16(static_cast<int16_t>(*column));
  __m256i carrySum = _mm256_set1_epi16(static_cast<int16_t>(*sum));
  const __m256i zero = _mm256_setzero_si256();
  uint64_t c = 0;
  for (; c + 16 <= n; c += 16) {
    auto* at = reinterpret_cast<__m256i*>(step + c);
    const __m256i columns = _mm256_add_epi16(RunningSums16(_mm256_loadu_si256(at)), carryColumn);
    _mm256_storeu_si256(at, zero);
    const __m256i totals = _mm256_add_epi16(RunningSums16(columns), carrySum);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(total + c + 1), totals);
    carryColumn = LastLane16(columns);
    carrySum = LastLane16(totals);
  }
  *column = static_cast<uint16_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(carryColumn)));
  *sum = static_cast<uint16_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(carrySum)));
  return c;
}
#endif

#if RASTEL_COVERAGE_SSE2
RASTEL_COVERAGE_TARGET inline __m128i Load(const uint16_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The greys of n whole view columns two page columns across, of `area`
// units each (a power of two up to 128), eight at a time: the black of
// column j is total[2j + 2] - total[2j], and its grey (510 (area - black)
// + area) / (2 area) a shift.  Returns the columns done (n rounded down
// to eight).
RASTEL_COVERAGE_TARGET uint64_t WriteHalvesSse2(const uint16_t* total, uint64_t n, uint32_t area,
                                                uint8_t* out, int64_t colStep) {
  int shift = 1;
  while ((1u << shift) < 2 * area) ++shift;
  const __m128i whole = _mm_set1_epi16(static_cast<int16_t>(511 * area));
  const __m128i times = _mm_set1_epi16(510);
  uint64_t j = 0;
  alignas(16) uint8_t greys[16];
  for (; j + 8 <= n; j += 8) {
    const uint16_t* t = total + 2 * j;
    // The even lanes hold the blacks; each kept in its 32-bit lane.
    const __m128i low = _mm_sub_epi16(Load(t + 2), Load(t));
    const __m128i high = _mm_sub_epi16(Load(t + 10), Load(t + 8));
    const __m128i black = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16),
                                          _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
    const __m128i grey = _mm_srli_epi16(_mm_sub_epi16(whole, _mm_mullo_epi16(black, times)), shift);
    const __m128i bytes = _mm_packus_epi16(grey, grey);
    if (colStep == 1) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), bytes);
    } else {
      _mm_store_si128(reinterpret_cast<__m128i*>(greys), bytes);
      for (int k = 0; k < 8; ++k) out[(static_cast<int64_t>(j) + k) * colStep] = greys[k];
    }
  }
  return j;
}
#endif

// The working memory: the per-column steps and running totals (in T), the
// edges of the view columns, the grey table, and the per-view-column
// counters of the careful count.
struct Work {
  void* step = nullptr;             // w + 1 values of T: weight added at each page column
  void* total = nullptr;            // w + 2 values of T: S, the black left of each page column
  uint32_t* edge = nullptr;         // W + 1: the page column that view column edge j falls in
  uint32_t* cut = nullptr;          // W + 1: the units of that column left of the edge
  uint8_t* table = nullptr;         // interior + 1 greys, or null
  uint32_t* black = nullptr;        // W: the careful count's counters
  uint16_t* startColumn = nullptr;  // w + 1: the view column of a run start
  uint16_t* endColumn = nullptr;    // w + 1: the view column of a run's last unit
  uint64_t* bits = nullptr;         // n bit rows of bitWords words, for 1/n views, or null
  uint8_t* counts = nullptr;        // W + slack: the black of each view column counted by bits
  size_t bitWords = 0;

  ~Work() {
    rastel::LocalTableFree(step);
    rastel::LocalTableFree(total);
    rastel::LocalTableFree(edge);
    rastel::LocalTableFree(cut);
    rastel::LocalTableFree(table);
    rastel::LocalTableFree(black);
    rastel::LocalTableFree(startColumn);
    rastel::LocalTableFree(endColumn);
    rastel::LocalTableFree(bits);
    rastel::LocalTableFree(counts);
  }
};

// The steps hold `steps` values of `unit` bytes.  The table has a grey for
// every count below 2^16 (those past the interior are 0, all black).
bool Prepare(const View& v, size_t unit, size_t steps, Work* work) {
  const bool tabled = v.interior <= kTableArea;
  const size_t greys = v.interior < kTableArea ? kTableArea : v.interior + size_t{1};
  work->step = rastel::LocalTableAlloc(steps * unit, true);
  work->total = rastel::LocalTableAlloc((v.w + 2) * unit);
  work->edge = static_cast<uint32_t*>(rastel::LocalTableAlloc((v.W + 1) * sizeof(uint32_t)));
  work->cut = static_cast<uint32_t*>(rastel::LocalTableAlloc((v.W + 1) * sizeof(uint32_t)));
  work->table = tabled ? static_cast<uint8_t*>(rastel::LocalTableAlloc(greys)) : nullptr;
  work->black = static_cast<uint32_t*>(rastel::LocalTableAlloc(v.W * sizeof(uint32_t), true));
  work->startColumn = static_cast<uint16_t*>(rastel::LocalTableAlloc((v.w + 1) * sizeof(uint16_t)));
  work->endColumn = static_cast<uint16_t*>(rastel::LocalTableAlloc((v.w + 1) * sizeof(uint16_t)));
  if (!work->step || !work->total || !work->edge || !work->cut || (tabled && !work->table) ||
      !work->black || !work->startColumn || !work->endColumn)
    return false;
  if (v.xn == 1 && v.yn == 1 && v.xd == v.yd && rastel::CoverageBitsTake(v.xd)) {
    work->bitWords = rastel::CoverageBitWords(v.xd, v.W, v.w);
    work->bits =
        static_cast<uint64_t*>(rastel::LocalTableAlloc(work->bitWords * v.xd * sizeof(uint64_t)));
    work->counts =
        static_cast<uint8_t*>(rastel::LocalTableAlloc(v.W + rastel::kCoverageCountSlack));
    if (!work->bits || !work->counts) return false;
  }
  for (uint64_t j = 0; j <= v.W; ++j) {
    const uint32_t u = j < v.W ? static_cast<uint32_t>(j) * v.xd : v.viewUnits;
    work->edge[j] = u / v.xn;
    work->cut[j] = u % v.xn;
  }
  for (uint64_t c = 0; c <= v.w; ++c) {
    work->startColumn[c] = static_cast<uint16_t>(c * v.xn / v.xd);
    work->endColumn[c] = static_cast<uint16_t>(c == 0 ? 0 : (c * v.xn - 1) / v.xd);
  }
  if (tabled) {
    for (uint32_t b = 0; b <= v.interior; ++b) work->table[b] = GreyOf(b, v.interior);
    std::memset(work->table + v.interior + 1, 0, greys - v.interior - 1);
  }
  return true;
}

// Writes view columns from..to (inclusive) of view row i from the black of
// each (`blackOf(j)`, asked for each j in turn), in units; `rows` is the
// units down the view row covers.
template <typename BlackOf>
void WriteRow(const View& v, const Work& work, uint32_t rows, uint64_t from, uint64_t to,
              uint8_t* out, int64_t colStep, BlackOf blackOf) {
  const uint64_t inner = v.W - 1;  // every column but the last covers xd
  const uint64_t end = to < inner ? to + 1 : inner;
  if (rows == v.yd && work.table) {
    const uint32_t interior = v.interior;
    for (uint64_t j = from; j < end; ++j) {
      const uint32_t b = blackOf(j);
      out[static_cast<int64_t>(j) * colStep] = work.table[b < interior ? b : interior];
    }
  } else {
    const uint32_t area = v.xd * rows;
    for (uint64_t j = from; j < end; ++j)
      out[static_cast<int64_t>(j) * colStep] = GreyOf(blackOf(j), area);
  }
  if (to == inner)
    out[static_cast<int64_t>(inner) * colStep] = GreyOf(blackOf(inner), v.lastW * rows);
}

// White view columns from..to - 1.
inline void WriteWhite(uint64_t from, uint64_t to, uint8_t* out, int64_t colStep) {
  for (uint64_t j = from; j < to; ++j) out[static_cast<int64_t>(j) * colStep] = 255;
}

// The page columns lo..hi - 1 (from the cut-out's left) that hold the
// runs of a view row; none while hi <= lo.
struct Span {
  int32_t lo = INT32_MAX, hi = 0;
  void Add(int32_t from, int32_t to) {
    lo = from < lo ? from : lo;
    hi = to > hi ? to : hi;
  }
};

// Adds the runs from p (a start) on, while a start is below `stop` and
// below its end, to 2^16 steps; returns where the runs end.  Kept apart so
// that its few values stay in registers.
template <typename T>
[[gnu::noinline]] const int16_t* AddWholeRuns(const int16_t* p, const int16_t* stop, T weight,
                                              T* step) {
  auto add = [&](int16_t s, int16_t e) {
    step[static_cast<uint16_t>(s)] = static_cast<T>(step[static_cast<uint16_t>(s)] + weight);
    step[static_cast<uint16_t>(e)] = static_cast<T>(step[static_cast<uint16_t>(e)] - weight);
  };
  for (; p + 2 < stop; p += 4) {  // two runs a turn
    const int16_t s0 = p[0], e0 = p[1], s1 = p[2], e1 = p[3];
    if (s0 >= e0) return p;
    add(s0, e0);
    if (s1 >= e1) return p + 2;
    add(s1, e1);
  }
  for (; p < stop; p += 2) {
    if (p[0] >= p[1]) break;
    add(p[0], p[1]);
  }
  return p;
}

// Adds the runs of one page row to the steps, `weight` each.  Returns false
// when its runs overlap, come out of order or leave the cut-out (then a
// page pixel may count more than once and the counts may pass the
// modulus); *any is set when the row has a run.
//
// kWhole: the cut-out is the page's whole width and the steps hold 2^16
// values, so that any line value read as 0..65535 is a place in them; the
// order is checked once the runs are added.  Otherwise each run is cut to
// the cut-out.
template <typename T, bool kWhole>
bool AddRowRuns(const int16_t* line, uint32_t reach, const View& v, T weight, T* step, Span* span) {
  const int32_t left = static_cast<int32_t>(v.left), end = static_cast<int32_t>(v.right + 1);
  uint32_t k = 1;
  if (kWhole) {
    if (reach >= 2)
      k += static_cast<uint32_t>(AddWholeRuns(line + 1, line + reach - 1, weight, step) - line - 1);
    if (k == 1) return true;
    span->Add(line[1], line[k - 1]);
    return line[1] >= 0 && line[k - 1] <= end &&
           rastel::Rises<false>(line + 1, static_cast<int>(k) - 2);
  }
  int32_t wrong = 0;  // below 0 once a run starts before the one before it ends
  int32_t before = INT16_MIN, first = -1, last = 0;
  for (; k + 1 < reach; k += 2) {
    int32_t s = line[k], e = line[k + 1];
    if (s >= e) break;
    wrong |= s - before;
    before = e;
    // Cut to the cut-out: a run outside it adds and takes off at one place.
    s = (s < left ? left : (s > end ? end : s)) - left;
    e = (e < left ? left : (e > end ? end : e)) - left;
    step[s] = static_cast<T>(step[s] + weight);
    step[e] = static_cast<T>(step[e] - weight);
    if (first < 0) first = s;
    last = e;
  }
  if (first >= 0 && first < last) span->Add(first, last);
  return wrong >= 0;
}

// Adds the runs of the page rows under view row i to the steps, and their
// columns to *span.  Returns false when a row's runs are not well formed
// (AddRowRuns).
template <typename T, bool kWhole>
bool AddRuns(const RloImage& image, const View& v, uint64_t i, T* step, Span* span) {
  bool ordered = true;
  ForEachRowUnder(v, i, [&](int32_t row, uint32_t weight) {
    uint32_t reach;
    const int16_t* line = rastel::RowLine(image, row, &reach);
    ordered &= AddRowRuns<T, kWhole>(line, reach, v, static_cast<T>(weight), step, span);
  });
  return ordered;
}

// The steps of page columns from..to into running totals: total[c] is the
// black (in units) of page columns from..c-1 of the view row, modulo T
// (the true total where no black lies left of `from`); the steps are left
// at 0.
template <typename T>
void Accumulate(T* step, T* total, uint64_t from, uint64_t to) {
  T column = 0, sum = 0;
  uint64_t c = from;
  total[from] = 0;
#if RASTEL_COVERAGE_SSE2
  if (sizeof(T) == 2) {
    auto* step16 = reinterpret_cast<uint16_t*>(step);
    auto* total16 = reinterpret_cast<uint16_t*>(total);
    auto* column16 = reinterpret_cast<uint16_t*>(&column);
    auto* sum16 = reinterpret_cast<uint16_t*>(&sum);
    if (rastel::CpuAvx2())
      c += AccumulateAvx2(step16 + c, total16 + c, to + 1 - c, column16, sum16);
    if (rastel::CpuSse2())
      c += AccumulateSse2(step16 + c, total16 + c, to + 1 - c, column16, sum16);
  }
#endif
  for (; c <= to; ++c) {
    column = static_cast<T>(column + step[c]);
    step[c] = 0;
    sum = static_cast<T>(sum + column);
    total[c + 1] = sum;
  }
}

// The greys of n whole view columns, xd page columns each, from the
// running totals: out[j colStep] is the grey of total[(j + 1) xd] -
// total[j xd].  Returns where the next column starts in the totals.  Kept
// apart so that its few values stay in registers.
template <typename T>
[[gnu::noinline]] const T* WriteTabled(const T* total, uint64_t n, uint64_t xd,
                                       const uint8_t* table, uint8_t* out, int64_t colStep) {
  T before = *total;
  uint64_t j = 0;
  const int64_t x = static_cast<int64_t>(xd);
  for (; j + 4 <= n; j += 4, out += 4 * colStep, total += 4 * x) {
    const T a = total[x], b = total[2 * x], c = total[3 * x], d = total[4 * x];
    out[0] = table[static_cast<T>(a - before)];
    out[colStep] = table[static_cast<T>(b - a)];
    out[2 * colStep] = table[static_cast<T>(c - b)];
    out[3 * colStep] = table[static_cast<T>(d - c)];
    before = d;
  }
  for (; j < n; ++j, out += colStep) {
    total += xd;
    const T next = *total;
    *out = table[static_cast<T>(next - before)];
    before = next;
  }
  return total;
}

// Counts and writes view row i from the steps, whose runs lie in page
// columns span.lo..span.hi - 1; T is the count's type.
template <typename T>
void CountRow(const View& v, const Work& work, uint32_t rows, const Span& span, uint8_t* out,
              int64_t colStep) {
  // The view columns that hold the runs, and the page columns they read.
  const uint64_t last = v.W - 1, lo = static_cast<uint64_t>(span.lo);
  const uint64_t hi = static_cast<uint64_t>(span.hi);
  const uint64_t jLo = std::min<uint64_t>(lo * v.xn / v.xd, last);
  const uint64_t jHi = std::min<uint64_t>((hi * v.xn - 1) / v.xd, last);
  const uint32_t* edge = work.edge;
  const uint64_t from = edge[jLo];
  const uint64_t to = std::min<uint64_t>(std::max<uint64_t>(edge[jHi + 1], hi), v.w);
  T* total = static_cast<T*>(work.total);
  Accumulate(static_cast<T*>(work.step), total, from, to);
  WriteWhite(0, jLo, out, colStep);
  WriteWhite(jHi + 1, v.W, out, colStep);
  if (v.xn == 1 && rows == v.yd && work.table && sizeof(T) == 2) {
    // Every view column edge falls on a page column edge, xd apart, and
    // the table has a grey for every count.
    const uint64_t xd = v.xd, end = jHi < last ? jHi + 1 : last;
    uint64_t j = jLo;
#if RASTEL_COVERAGE_SSE2
    // Two page columns a view column, whole pixels of a power of two up
    // to 128 units (1/2): the greys by arithmetic, eight at a time.
    if (sizeof(T) == 2 && xd == 2 && v.interior <= 128 && (v.interior & (v.interior - 1)) == 0 &&
        rastel::CpuSse2())
      j += WriteHalvesSse2(reinterpret_cast<const uint16_t*>(total) + j * xd, end - j, v.interior,
                           out + static_cast<int64_t>(j) * colStep, colStep);
#endif
    const T* at = WriteTabled(total + j * xd, end - j, xd, work.table,
                              out + static_cast<int64_t>(j) * colStep, colStep);
    if (jHi == last) {
      const T black = static_cast<T>(total[edge[v.W]] - at[0]);
      out[static_cast<int64_t>(last) * colStep] = GreyOf(black, v.lastW * rows);
    }
    return;
  }
  if (v.xn == 1) {
    WriteRow(v, work, rows, jLo, jHi, out, colStep, [&](uint64_t j) {
      return static_cast<uint32_t>(static_cast<T>(total[edge[j + 1]] - total[edge[j]]));
    });
    return;
  }
  // The black left of an edge in units: the columns wholly left of it, xn
  // units each, and the part of the column it cuts.
  const uint32_t xn = v.xn;
  const uint32_t* cut = work.cut;
  auto left = [&](uint64_t j) {
    const uint32_t c = edge[j], r = cut[j];
    return static_cast<T>((xn - r) * uint32_t{total[c]} + r * uint32_t{total[c + 1]});
  };
  T before = left(jLo);
  WriteRow(v, work, rows, jLo, jHi, out, colStep, [&](uint64_t j) {
    const T next = left(j + 1);
    const T black = static_cast<T>(next - before);
    before = next;
    return uint32_t{black};
  });
}

// The careful count of view row i, for rows whose runs overlap: every run
// adds its overlap with each view column it reaches, as a page pixel
// covered twice counts twice (modulo 2^32, then capped at the area).
void CountRowCarefully(const RloImage& image, const View& v, const Work& work, uint64_t i,
                       uint8_t* out, int64_t colStep) {
  const int64_t cutEnd = v.right + 1;
  const uint32_t xn = v.xn, xd = v.xd, viewUnits = v.viewUnits;
  uint32_t* black = work.black;
  const uint32_t rows = ForEachRowUnder(v, i, [&](int32_t row, uint32_t wy) {
    uint32_t reach;
    const int16_t* line = rastel::RowLine(image, row, &reach);
    for (uint32_t k = 1; k + 1 < reach && line[k] < line[k + 1]; k += 2) {
      // A black run [s, e) of the page row, cut to the view and counted
      // from its left edge.
      const int64_t s = line[k] > v.left ? line[k] : v.left;
      const int64_t e = line[k + 1] < cutEnd ? line[k + 1] : cutEnd;
      if (e <= s) continue;
      const uint32_t s0 = static_cast<uint32_t>(s - v.left) * xn;
      uint32_t e0 = static_cast<uint32_t>(e - v.left) * xn;
      uint32_t je;
      if (e0 > viewUnits) {
        e0 = viewUnits;
        if (e0 <= s0) continue;
        je = (e0 - 1) / xd;
      } else {
        je = work.endColumn[e - v.left];
      }
      uint32_t js = work.startColumn[s - v.left];
      if (js == je) {
        black[js] += (e0 - s0) * wy;
        continue;
      }
      black[js] += ((js + 1) * xd - s0) * wy;
      const uint32_t full = xd * wy;
      for (++js; js < je; ++js) black[js] += full;
      black[je] += (e0 - je * xd) * wy;
    }
  });
  WriteRow(v, work, rows, 0, v.W - 1, out, colStep, [&](uint64_t j) { return black[j]; });
  std::memset(black, 0, v.W * sizeof(uint32_t));
}

// Whether view row i is counted faster run by run (CountRowCarefully)
// than by the steps: where a view column cuts page columns (the greys then
// cost the same either way) and its rows hold fewer than one run for each
// 24 page columns, the steps' pass over the columns costs more than the
// runs save.
bool FewRuns(const RloImage& image, const View& v, uint64_t i) {
  if (v.xn == 1) return false;
  uint64_t values = 0;
  ForEachRowUnder(v, i, [&](int32_t row, uint32_t) { values += rastel::LineShare(image, row); });
  return values * 12 < v.w;
}

// Whether the page rows under view row i of a 1/n view are dense enough
// for the count by bits: a bit row costs a few steps a word of 64 page
// columns wherever its runs lie, the steps a scattered add a run value and
// a pass over the inked columns.
[[gnu::noinline]] bool DenseRows(const RloImage& image, const View& v, uint64_t i) {
  const uint64_t r0 = i * v.yd, rows = v.h - r0 < v.yd ? v.h - r0 : v.yd;
  uint64_t values = 0;
  for (uint64_t r = 0; r < rows; ++r)
    values += rastel::LineShare(image, static_cast<int32_t>(v.top + static_cast<int64_t>(r0 + r)));
  return values * kDenseColumns >= v.w * rows;
}

// Counts and writes view row i of a 1/n view (n = xd: 2 or 4) from bit
// rows of its page rows, made two at a time; false, with nothing written,
// when a line is not tight (TightRloLine): only then are its runs known to
// be in order, none over another, so that the bits hold what the steps
// count.
[[gnu::noinline]] bool CountRowByBits(const RloImage& image, const View& v, const Work& work,
                                      uint64_t i, uint8_t* out, int64_t colStep) {
  constexpr uint32_t kMost = 4;
  const uint32_t n = v.xd;
  const uint64_t r0 = i * n;
  const uint32_t rows = static_cast<uint32_t>(v.h - r0 < n ? v.h - r0 : n);
  const int16_t* vals[kMost] = {};
  uint32_t counts[kMost] = {};
  uint64_t* bitRows[kMost] = {};
  for (uint32_t r = 0; r < rows; ++r) {
    const int32_t row = static_cast<int32_t>(v.top + static_cast<int64_t>(r0 + r));
    uint32_t reach;
    const int16_t* line = rastel::RowLine(image, row, &reach);
    const uint32_t share = rastel::LineShare(image, row);
    if (share < 4 || share > reach || !rastel::TightRloLine(line, share)) return false;
    // The runs: (share - 3) / 2 pairs from value 1 (AddRowRuns).
    vals[r] = line + 1;
    counts[r] = (share - 3) / 2 * 2;
    bitRows[r] = work.bits + r * work.bitWords;
  }
  for (uint32_t r = 0; r < rows; r += 2)
    rastel::CoverageBitRows(vals + r, counts + r, rows - r < 2 ? 1 : 2,
                            static_cast<int32_t>(v.left), static_cast<int32_t>(v.right),
                            bitRows + r, work.bitWords);
  rastel::CountCoverageBits(n, bitRows, rows, v.W, work.counts);
  const uint64_t last = v.W - 1;
  if (rows == n) {
    rastel::CoverageGreys(work.counts, last, work.table, v.interior, out, colStep);
  } else {
    for (uint64_t j = 0; j < last; ++j)
      out[static_cast<int64_t>(j) * colStep] = GreyOf(work.counts[j], n * rows);
  }
  out[static_cast<int64_t>(last) * colStep] = GreyOf(work.counts[last], v.lastW * rows);
  return true;
}

// Every view row, T the count's type.
template <typename T, bool kWhole>
void CountView(const RloImage& image, const View& v, const Work& work, const Placement& at,
               uint8_t* grey) {
  const size_t steps = kWhole ? kWholeSteps : v.w + 1;
  T* step = static_cast<T*>(work.step);
  for (uint64_t i = 0; i < v.H; ++i) {
    uint8_t* out = grey + at.start + static_cast<int64_t>(i) * at.rowStep;
    Span span;
    if (work.bits && DenseRows(image, v, i) && CountRowByBits(image, v, work, i, out, at.colStep))
      continue;
    if (FewRuns(image, v, i)) {
      CountRowCarefully(image, v, work, i, out, at.colStep);
    } else if (!AddRuns<T, kWhole>(image, v, i, step, &span)) {
      std::memset(step, 0, steps * sizeof(T));
      CountRowCarefully(image, v, work, i, out, at.colStep);
    } else if (span.hi <= span.lo) {
      WriteWhite(0, v.W, out, at.colStep);
    } else {
      const uint32_t rows = ForEachRowUnder(v, i, [](int32_t, uint32_t) {});
      CountRow<T>(v, work, rows, span, out, at.colStep);
    }
  }
}

}  // namespace

extern "C" RLO_EXPORT int32_t RloCoverage(const RloImage* image, uint32_t xNum, uint32_t xDen,
                                          uint32_t yNum, uint32_t yDen, int32_t angle,
                                          const ClipRect* rect, uint8_t* grey, size_t stride,
                                          uint32_t* width, uint32_t* height) {
  View v;
  const int32_t sized = SizeView(image, xNum, xDen, yNum, yDen, angle, rect, &v);
  if (sized != RloSuccess) return sized;
  const bool quarter = angle == 90 || angle == 270;
  const uint32_t outW = static_cast<uint32_t>(quarter ? v.H : v.W);
  const uint32_t outH = static_cast<uint32_t>(quarter ? v.W : v.H);
  if (grey && stride < outW) return RloErrorBadArgument;
  *width = outW;
  *height = outH;
  if (!grey) return RloSuccess;

  // A view pixel of fewer than 2^16 units is counted modulo 2^16.
  const bool narrow = v.interior < (1u << 16);
  const bool whole = v.left == 0 && v.right + 1 == image->width;
  Work work;
  if (!Prepare(v, narrow ? sizeof(uint16_t) : sizeof(uint32_t), whole ? kWholeSteps : v.w + 1,
               &work))
    return RloErrorNoMemory;
  const Placement at = Place(angle, static_cast<int64_t>(v.W), static_cast<int64_t>(v.H),
                             static_cast<int64_t>(stride));
  if (narrow && whole)
    CountView<uint16_t, true>(*image, v, work, at, grey);
  else if (narrow)
    CountView<uint16_t, false>(*image, v, work, at, grey);
  else if (whole)
    CountView<uint32_t, true>(*image, v, work, at, grey);
  else
    CountView<uint32_t, false>(*image, v, work, at, grey);
  return RloSuccess;
}
