// Scaling run-line images across and down.
#include <gtest/gtest.h>

#include <random>

#include "geometry_helpers.h"
#include "rastel/geometry/geometry.h"

using namespace geometry_test;

namespace {

// What a test may look at after the result's blocks are gone.
struct Header : RloImage {
  uint32_t lastEntry;  // lineIndex[height]
};

Lines Scaled(const Lines& lines, uint32_t xn, uint32_t xd, uint32_t yn, uint32_t yd,
             Header* header = nullptr) {
  RloImage src = MakeImage(lines), dst{};
  EXPECT_EQ(Scale(&src, &dst, xn, xd, yn, yd), 0) << xn << "/" << xd << " " << yn << "/" << yd;
  EXPECT_TRUE(WellFormed(dst));
  Lines out = LinesOf(dst);
  if (header) {
    static_cast<RloImage&>(*header) = dst;
    header->lastEntry = dst.lineIndex[dst.height];
    header->runs = nullptr;
    header->lineIndex = nullptr;
  }
  FreeImage(dst);
  FreeImage(src);
  return out;
}

Line RunLine(int s, int e, int w) {
  Line l{-1, static_cast<int16_t>(s), static_cast<int16_t>(e)};
  if (e == w) l.pop_back();
  l.insert(l.end(), 3, static_cast<int16_t>(w));
  return l;
}

// Row i of 8 has a two-pixel run starting at column i; width 16.
Lines Diagonal() {
  Lines lines;
  for (int i = 0; i < 8; ++i) lines.push_back(RunLine(i, i + 2, 16));
  return lines;
}

TEST(Scale, RepeatTables) {
  const struct {
    int32_t num, den;
    std::vector<uint16_t> table;
  } cases[] = {
      {3, 2, {2, 1}},
      {5, 3, {2, 2, 1}},
      {7, 5, {2, 1, 1, 1, 2}},
      {9, 7, {2, 1, 1, 1, 1, 2, 1}},
      {10, 7, {2, 1, 1, 2, 1, 1, 2}},
      {11, 7, {2, 2, 1, 2, 2, 1, 1}},
      {13, 5, {3, 3, 3, 2, 2}},
      {17, 10, {2, 2, 2, 1, 2, 2, 2, 1, 2, 1}},
      {23, 10, {3, 2, 2, 2, 3, 2, 2, 2, 3, 2}},
      {16, 9, {2, 2, 2, 2, 2, 1, 2, 2, 1}},
      {25, 7, {4, 4, 3, 4, 4, 3, 3}},
      {2, 1, {2}},
      {65535, 1, {65535}},
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> table(c.den);
    rastel::FillRepeatTable(table.data(), c.num, c.den);
    EXPECT_EQ(table, c.table) << c.num << "/" << c.den;
  }
  // Every table sums to num with entries q and q + 1, for many ratios.
  for (int32_t den = 2; den < 60; ++den)
    for (int32_t num = den + 1; num < 4 * den; ++num) {
      if (rastel::Gcd(num, den) != 1) continue;
      std::vector<uint16_t> table(den);
      rastel::FillRepeatTable(table.data(), num, den);
      int32_t sum = 0;
      for (uint16_t t : table) {
        sum += t;
        ASSERT_TRUE(t == num / den || t == num / den + 1) << num << "/" << den;
      }
      ASSERT_EQ(sum, num) << num << "/" << den;
    }
}

TEST(Scale, RowMapsPickTheRowsOfAGroup) {
  const struct {
    int32_t num, den;
    std::vector<int32_t> rows;
  } cases[] = {{1, 2, {0}}, {3, 4, {0, 1, 3}}, {4, 5, {0, 1, 3, 4}}, {1, 1, {0}}, {2, 3, {0, 2}}};
  for (const auto& c : cases) {
    std::vector<int32_t> map(c.num);
    rastel::FillRowMap(map.data(), c.num, c.den);
    EXPECT_EQ(map, c.rows) << c.num << "/" << c.den;
  }
}

TEST(Scale, ReductionsSelectAndMergeRows) {
  Header header{};
  EXPECT_EQ(Scaled(Diagonal(), 1, 2, 1, 2, &header),
            (Lines{RunLine(0, 1, 8), RunLine(1, 2, 8), RunLine(2, 3, 8), RunLine(3, 4, 8)}));
  EXPECT_EQ(header.width, 8);
  EXPECT_EQ(header.height, 4);
  EXPECT_EQ(header.runsLength, header.lastEntry);
  // 3/4: rows 0, 1, 3 of every four.
  EXPECT_EQ(Scaled(Diagonal(), 3, 4, 3, 4, &header),
            (Lines{RunLine(0, 2, 12), RunLine(1, 2, 12), RunLine(2, 4, 12), RunLine(3, 5, 12),
                   RunLine(4, 5, 12), RunLine(5, 7, 12)}));
  EXPECT_EQ(header.width, 12);
  // 4/5: rows 0, 1, 3 and the union of 4 and 3 of every five.
  const Lines four = Scaled(Diagonal(), 4, 5, 4, 5, &header);
  ASSERT_EQ(four.size(), 6u);
  EXPECT_EQ(four[3], (Line{-1, 2, 5, 13, 13, 13}));
  EXPECT_EQ(header.width, 13);
  // Unreduced ratios give the same.
  EXPECT_EQ(Scaled(Diagonal(), 8, 10, 12, 15), four);
  // 1/1 in any spelling keeps every line value for value.
  EXPECT_EQ(Scaled(Diagonal(), 1, 1, 1, 1), Diagonal());
  EXPECT_EQ(Scaled(Diagonal(), 7, 7, 3, 3), Diagonal());
}

TEST(Scale, EnlargementsRepeatRows) {
  Lines doubled;
  for (int i = 0; i < 8; ++i) doubled.insert(doubled.end(), 2, RunLine(2 * i, 2 * i + 4, 32));
  Header header{};
  EXPECT_EQ(Scaled(Diagonal(), 2, 1, 2, 1, &header), doubled);
  EXPECT_EQ(header.width, 32);
  // 3/2 down: two copies, one, two, one, ...; 8 rows give 12.
  const Lines threeHalves = Scaled(Diagonal(), 1, 1, 3, 2, &header);
  Lines expect;
  for (int i = 0; i < 8; ++i) expect.insert(expect.end(), i % 2 ? 1 : 2, RunLine(i, i + 2, 16));
  EXPECT_EQ(threeHalves, expect);
  // The enlarged store is not shrunk: runsLength is its capacity.
  EXPECT_EQ(header.runsLength, 6u * 12);
  EXPECT_GE(header.runsLength, header.lastEntry);
  // One line at 5/4 down gives two rows (an index of three entries).
  EXPECT_EQ(Scaled({RunLine(1, 3, 4)}, 1, 1, 5, 4), (Lines{RunLine(1, 3, 4), RunLine(1, 3, 4)}));
}

TEST(Scale, BadNumbersAndHeightsBeyondTheLimit) {
  RloImage src = MakeImage(Diagonal()), dst{};
  dst.width = 4242;
  const uint32_t zeros[][4] = {
      {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 0}, {0x10000, 1, 1, 1}};
  for (const auto& z : zeros)
    EXPECT_EQ(Scale(&src, &dst, z[0], z[1], z[2], z[3]), RloErrorBadArgument);
  EXPECT_EQ(dst.width, 4242);
  // Only the low 16 bits count.
  ASSERT_EQ(Scale(&src, &dst, 0x10001, 0x20002, 1, 1), 0);
  EXPECT_EQ(dst.width, 8);
  FreeImage(dst);
  // 8 * 4096 = 32768 lines is too many; 4095.875 rounds to 32767, fine.
  EXPECT_EQ(Scale(&src, &dst, 1, 1, 4096, 1), RloErrorBadArgument);
  // A height that a 16-bit view would wrap to a small number.
  EXPECT_EQ(Scale(&src, &dst, 1, 1, 8200, 1), RloErrorBadArgument);
  // Columns are 16-bit: an enlarged width beyond 32767 is refused too.
  EXPECT_EQ(Scale(&src, &dst, 2048, 1, 1, 1), RloErrorBadArgument);
  EXPECT_EQ(Scale(&src, &dst, 2048, 1, 1, 2), RloErrorBadArgument);
  ASSERT_EQ(Scale(&src, &dst, 2047, 1, 1, 2), 0);
  EXPECT_EQ(dst.width, 32752);
  FreeImage(dst);
  ASSERT_EQ(Scale(&src, &dst, 1, 1, 32767, 8), 0);
  EXPECT_EQ(dst.height, 32767);
  FreeImage(dst);
  FreeImage(src);
  RloImage none = MakeImage({});
  EXPECT_EQ(Scale(&none, &dst, 1, 2, 1, 2), RloErrorBadArgument);
  FreeImage(none);
}

TEST(Scale, SixteenBitExtremes) {
  // The strongest reduction of the widest line leaves no columns.
  const Lines wide = {RunLine(100, 32000, 32767), RunLine(0, 1, 32767)};
  EXPECT_EQ(Scaled(wide, 1, 65535, 1, 65535), (Lines{{-1, 0, 0, 0}}));
  EXPECT_EQ(Scaled(wide, 65534, 65535, 65534, 65535),
            Lines({RunLine(100, 32000, 32767), RunLine(0, 1, 32767)}));
  // Near-one enlargements make tables of 65534 entries; the first row
  // of a group is the one repeated.  Across, the widest line would pass
  // 32767 columns.
  EXPECT_EQ(Scaled(wide, 1, 1, 65535, 65534), (Lines{wide[0], wide[0], wide[1]}));
  RloImage src = MakeImage(wide), dst{};
  EXPECT_EQ(Scale(&src, &dst, 65535, 65534, 1, 1), RloErrorBadArgument);
  FreeImage(src);
}

TEST(Scale, LinesOfDifferentRightEdges) {
  // The map must reach the largest edge, not the first line's.
  const Lines lines = {
      RunLine(1, 2, 4), {-1, 10, 30, 40, 40, 40}, {-1, 0, 40, 40, 40}, RunLine(1, 2, 4)};
  Header header{};
  const Lines half = Scaled(lines, 1, 2, 1, 1, &header);
  EXPECT_EQ(half[1], (Line{-1, 5, 15, 20, 20, 20}));
  EXPECT_EQ(half[2], (Line{-1, 0, 20, 20, 20}));
  EXPECT_EQ(header.width, 2);  // the first target line's edge
  EXPECT_EQ(Scaled(lines, 5, 2, 5, 2)[4], (Line{-1, 25, 75, 100, 100, 100}));
  // A union row of lines of different edges ends at the larger one.
  Lines five = {
      RunLine(0, 1, 9), RunLine(0, 1, 9), RunLine(0, 1, 9), {-1, 2, 3, 3, 3}, RunLine(6, 8, 9)};
  EXPECT_EQ(Scaled(five, 1, 1, 4, 5)[3], (Line{-1, 2, 3, 6, 8, 9, 9, 9}));
}

TEST(Scale, UnionRowsLongerThanTheirSources) {
  // Rows 3 and 4 of each group of five hold interleaved runs: the merged
  // row has as many values as both together, more than an estimate from
  // the source's size allows.
  const int w = 4000;
  Pixels p(10, PixelRow(w, 0));
  for (int x = 0; x < w; x += 4) p[3][x] = p[8][x] = 1;
  for (int x = 2; x < w; x += 4) p[4][x] = p[9][x] = 1;
  const Lines out = Scaled(LinesFromPixels(p), 1, 1, 4, 5);
  ASSERT_EQ(out.size(), 8u);
  PixelRow both(w);
  for (int x = 0; x < w; ++x) both[x] = p[3][x] | p[4][x];
  EXPECT_EQ(out[3], LineFromPixels(both));
  EXPECT_EQ(out[2], LineFromPixels(p[3]));
  EXPECT_EQ(out[7], LineFromPixels(both));
}

TEST(Scale, RowsFollowTheGroupsOnRandomPages) {
  std::mt19937 rng(23);
  for (int round = 0; round < 60; ++round) {
    const int w = 1 + static_cast<int>(rng() % 50), h = 1 + static_cast<int>(rng() % 40);
    const Pixels p = RandomPixels(rng, w, h, 0.3, 0.5);
    const uint32_t yn = 1 + rng() % 9, yd = 1 + rng() % 9, xn = 1 + rng() % 9, xd = 1 + rng() % 9;
    // Across by 1/1: the rows are the source rows the groups pick.
    const Lines rows = Scaled(LinesFromPixels(p), 1, 1, yn, yd);
    const int32_t g = rastel::Gcd(yn, yd), n = yn / g, d = yd / g;
    Pixels expect;
    if (n <= d) {
      const int newH = std::max(1, (h * n + d / 2) / d);
      for (int made = 0; made < newH && made / n * d < h; ++made) {
        const int j = made % n;
        const int t = std::min(h - 1, made / n * d + (j * d + n / 2) / n);
        PixelRow r = p[t];
        if (j == 3 && t >= 1)
          for (int x = 0; x < w; ++x) r[x] |= p[t - 1][x];
        expect.push_back(r);
      }
    } else {
      std::vector<uint16_t> table(d);
      rastel::FillRepeatTable(table.data(), n, d);
      for (int k = 0; k < h; ++k) expect.insert(expect.end(), table[k % d], p[k]);
    }
    ASSERT_EQ(rows, LinesFromPixels(expect)) << yn << "/" << yd << " of " << h << " rows";
    // Any ratio across keeps the row count and maps the width.
    Header header{};
    const Lines both = Scaled(LinesFromPixels(p), xn, xd, yn, yd, &header);
    EXPECT_EQ(both.size(), rows.size());
    const int32_t gx = rastel::Gcd(xn, xd);
    EXPECT_EQ(header.width, (w * (xn / gx) + (xd / gx) / 2) / (xd / gx));
  }
}

TEST(Scale, FailedAllocationsLeaveNoBlock) {
  RloImage src = MakeImage(Diagonal()), dst{};
  // Fresh ratios across, so the column map is allocated within the call.
  SweepFailures([&] { return Scale(&src, &dst, 4, 7001, 4, 5); }, [&] { FreeImage(dst); });
  SweepFailures([&] { return Scale(&src, &dst, 7003, 4, 5, 3); }, [&] { FreeImage(dst); });
  FreeImage(src);
}

}  // namespace
