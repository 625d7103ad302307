// Column maps, their cache, and the run-line routines of the scaler.
#include <gtest/gtest.h>

#include <random>

#include "geometry_helpers.h"
#include "rastel/geometry/geometry.h"
#include "rastel/image/rlo_lines.h"

using namespace geometry_test;
using rastel::ColumnMapSlotAt;
using rastel::GetColumnMap;

namespace {

// Builds a map outside the cache, with entries for columns 0 to columns - 1. The cache tests also
// use it as the reference for what a slot should hold.
std::vector<uint16_t> MapOf(int32_t num, int32_t den, int32_t columns) {
  std::vector<uint16_t> map(columns);
  rastel::FillColumnMap(map.data(), 0, columns, num, den);
  return map;
}

// The right edge is mapped like any other column, so the map needs entries 0 to edge inclusive,
// hence the + 1. The output starts as 99s with four spare values, so a returned count larger than
// what was written shows up as 99s in the comparison.
Line Mapped(const Line& line, int32_t num, int32_t den) {
  const std::vector<uint16_t> map = MapOf(num, den, rastel::RloLineEdge(line.data()) + 1);
  Line out(line.size() + 4, 99);
  out.resize(rastel::MapRloLine(line.data(), out.data(), map.data(),
                                static_cast<int>(map.size()) - 1,
                                static_cast<uint32_t>(line.size())));
  return out;
}

// Entry x is (x * num + den / 2) / den in whole numbers, so halves round up: at 1/2 column 1 gives
// (1 + 1) / 2 = 1, and at 2/3 column 4 gives (8 + 1) / 3 = 3.
TEST(ColumnMap, EntriesRoundToTheNearestColumn) {
  EXPECT_EQ(MapOf(1, 2, 10), (std::vector<uint16_t>{0, 1, 1, 2, 2, 3, 3, 4, 4, 5}));
  EXPECT_EQ(MapOf(2, 3, 10), (std::vector<uint16_t>{0, 1, 1, 2, 3, 3, 4, 5, 5, 6}));
  // Only the entries asked for are written.
  std::vector<uint16_t> part(6, 77);
  // The range is half open and the pointer is the base of the whole map: 2, 4 writes entries 2 and
  // 3 at their own indexes, and the 77s around them must survive.
  rastel::FillColumnMap(part.data(), 2, 4, 1, 2);
  EXPECT_EQ(part, (std::vector<uint16_t>{77, 77, 1, 2, 77, 77}));
  // The widest column at the largest ratio does not overflow.
  std::vector<uint16_t> wide(32768);
  // 32767 * 2 + 32767 = 98301 no longer fits 16 bits, so the sum needs a wider type before the
  // division by 65535 gives 1.
  rastel::FillColumnMap(wide.data(), 32767, 32768, 2, 65535);
  EXPECT_EQ(wide[32767], 1);
}

// Rounding gives column 0 fewer source columns than a full column takes. At 1/4 the map starts 0,
// 0, 1, 1, 1, 1: column 0 gets two of four, a deficit of 2. At 1/1 nothing is lacking.
TEST(ColumnMap, LeftDeficitCountsWhatColumnZeroLacks) {
  const struct {
    int32_t num, den, deficit;
  } cases[] = {{1, 2, 1}, {1, 3, 1}, {1, 4, 2}, {2, 3, 1}, {1, 1, 0}};
  for (const auto& c : cases) {
    const int s = GetColumnMap(c.num, c.den, 40);
    ASSERT_GE(s, 0);
    EXPECT_EQ(ColumnMapSlotAt(s).leftDeficit, c.deficit) << c.num << "/" << c.den;
  }
}

// A run whose two ends map to the same column must not vanish. At 1/2 the run 5-6 maps to 3, 3 and
// comes out as 2-3, grown to the left; at 1/4 the run 0-1 maps to 0, 0 and grows to the right, as
// nothing lies left of column 0. Runs that meet after mapping become one: 4-5 and 6-7 at 1/2 give
// 2-4.
TEST(ColumnMap, LinesMapKeepingThinRunsAndGaps) {
  const struct {
    int32_t num, den;
    Line in, out;
  } cases[] = {
      {1, 2, {-1, 4, 5, 6, 7, 20, 20, 20}, {-1, 2, 4, 10, 10, 10}},
      {1, 2, {-1, 5, 6, 20, 20, 20}, {-1, 2, 3, 10, 10, 10}},
      {1, 2, {-1, 4, 5, 8, 9, 20, 20, 20}, {-1, 2, 3, 4, 5, 10, 10, 10}},
      {1, 2, {-1, 19, 20, 20, 20}, {-1, 9, 10, 10, 10}},
      {1, 2, {-1, 18, 20, 20, 20}, {-1, 9, 10, 10, 10}},
      {1, 3, {-1, 1, 2, 3, 4, 5, 6, 7, 8, 20, 20, 20}, {-1, 0, 1, 2, 3, 7, 7, 7}},
      {1, 4, {-1, 5, 6, 9, 10, 20, 20, 20}, {-1, 1, 3, 5, 5, 5}},
      {3, 2, {-1, 3, 9, 20, 20, 20}, {-1, 5, 14, 30, 30, 30}},
      {1, 4, {-1, 0, 1, 20, 20, 20}, {-1, 0, 1, 5, 5, 5}},
      {1, 2, {-1, 5, 19, 20, 20, 20}, {-1, 3, 9, 10, 10, 10}},
      // Blank, all black, and a line of no columns.
      {1, 2, {-1, 20, 20, 20}, {-1, 10, 10, 10}},
      {1, 3, {-1, 0, 20, 20, 20}, {-1, 0, 7, 7, 7}},
      {1, 2, {-1, 0, 0, 0}, {-1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Mapped(c.in, c.num, c.den), c.out)
        << c.num << "/" << c.den << " of " << Describe(c.in);
    // In place gives the same.
    Line inPlace = c.in;
    // Source and destination are one buffer here, so the routine must not overwrite a value it has
    // yet to read. The last value of a line is its edge, which sizes the map.
    const std::vector<uint16_t> map = MapOf(c.num, c.den, c.in.back() + 1);
    inPlace.resize(rastel::MapRloLine(inPlace.data(), inPlace.data(), map.data(),
                                      static_cast<int>(map.size()) - 1,
                                      static_cast<uint32_t>(inPlace.size())));
    EXPECT_EQ(inPlace, c.out);
  }
}

TEST(ColumnMap, MappedLinesAreWellFormedAndNeverLonger) {
  std::mt19937 rng(5);
  const int32_t ratios[][2] = {{1, 2}, {1, 3}, {2, 3}, {1, 7}, {3, 4},
                               {5, 3}, {7, 2}, {1, 1}, {9, 10}};
  for (int round = 0; round < 300; ++round) {
    const int w = 1 + static_cast<int>(rng() % 90);
    const Pixels p = RandomPixels(rng, w, 1, 0.5, (rng() % 3) * 0.3);
    const Line in = LineFromPixels(p[0]);
    for (const auto& r : ratios) {
      const Line out = Mapped(in, r[0], r[1]);
      RloImage image = MakeImage({out});
      EXPECT_TRUE(WellFormed(image)) << r[0] << "/" << r[1] << " of " << Describe(in);
      FreeImage(image);
      // Holds for enlarging ratios too, since mapping moves values and may join runs but adds
      // none. Mapping in place depends on it.
      EXPECT_LE(out.size(), in.size());
      // The edge rounds like any other column and may reach 0: a width of 1 at 1/7 gives (1 + 3) /
      // 7 = 0, and the line must still be well formed.
      EXPECT_EQ(out.back(), (w * r[0] + r[1] / 2) / r[1]);
    }
  }
}

// Runs that only touch are joined, as 2-5 with 5-8 gives 2-8, because columns in a line must
// strictly increase.
TEST(ColumnMap, UnionOfTwoLines) {
  const struct {
    Line a, b, out;
  } cases[] = {
      {{-1, 2, 5, 10, 12, 20, 20, 20}, {-1, 4, 8, 20, 20, 20}, {-1, 2, 8, 10, 12, 20, 20, 20}},
      {{-1, 2, 5, 20, 20, 20}, {-1, 5, 8, 20, 20, 20}, {-1, 2, 8, 20, 20, 20}},
      {{-1, 20, 20, 20}, {-1, 20, 20, 20}, {-1, 20, 20, 20}},
      {{-1, 0, 20, 20, 20}, {-1, 3, 5, 20, 20, 20}, {-1, 0, 20, 20, 20}},
      {{-1, 3, 5, 20, 20, 20}, {-1, 0, 20, 20, 20}, {-1, 0, 20, 20, 20}},
      {{-1, 15, 20, 20, 20}, {-1, 2, 4, 20, 20, 20}, {-1, 2, 4, 15, 20, 20, 20}},
      // Lines of different edges: white beyond their own edge, the union
      // ends at the larger one.
      {{-1, 6, 10, 10, 10}, {-1, 12, 20, 20, 20}, {-1, 6, 10, 12, 20, 20, 20}},
      {{-1, 2, 4, 10, 10, 10}, {-1, 20, 20, 20}, {-1, 2, 4, 20, 20, 20}},
      {{-1, 8, 10, 10, 10}, {-1, 10, 20, 20, 20}, {-1, 8, 20, 20, 20}},
      {{-1, 0, 0, 0}, {-1, 1, 3, 3, 3}, {-1, 1, 3, 3, 3}},
  };
  for (const auto& c : cases) {
    // The two input lengths together are the room given for the result, which covers runs that do
    // not overlap at all.
    Line out(c.a.size() + c.b.size(), 99);
    out.resize(rastel::OrRloLines(c.a.data(), static_cast<uint32_t>(c.a.size()), c.b.data(),
                                  static_cast<uint32_t>(c.b.size()), out.data()));
    EXPECT_EQ(out, c.out) << Describe(c.a) << " | " << Describe(c.b);
  }
}

// Both rows have the same width, so the reference is a plain OR of the pixels turned back into a
// line. Comparing whole lines also checks that touching runs were joined.
TEST(ColumnMap, UnionMatchesThePixels) {
  std::mt19937 rng(9);
  for (int round = 0; round < 300; ++round) {
    const int w = 1 + static_cast<int>(rng() % 60);
    const Pixels p = RandomPixels(rng, w, 2, 0.4, (rng() % 3) * 0.3);
    const Line a = LineFromPixels(p[0]), b = LineFromPixels(p[1]);
    Line out(a.size() + b.size(), 99);
    out.resize(rastel::OrRloLines(a.data(), static_cast<uint32_t>(a.size()), b.data(),
                                  static_cast<uint32_t>(b.size()), out.data()));
    PixelRow both(w);
    for (int x = 0; x < w; ++x) both[x] = p[0][x] | p[1][x];
    EXPECT_EQ(out, LineFromPixels(both));
  }
}

TEST(ColumnMap, EdgeAndGcd) {
  for (const Line& l : {Line{-1, 20, 20, 20}, Line{-1, 0, 20, 20, 20}, Line{-1, 3, 5, 20, 20, 20}})
    EXPECT_EQ(rastel::RloLineEdge(l.data()), 20);
  // The result ignores the sign, and a zero operand gives 0 rather than the other number, so a
  // caller must check for 0 before dividing by it.
  EXPECT_EQ(rastel::Gcd(12, 18), 6);
  EXPECT_EQ(rastel::Gcd(7, 5), 1);
  EXPECT_EQ(rastel::Gcd(0, 5), 0);
  EXPECT_EQ(rastel::Gcd(5, 0), 0);
  EXPECT_EQ(rastel::Gcd(-12, 18), 6);
  EXPECT_EQ(rastel::Gcd(65535, 65535), 65535);
}

TEST(ColumnMapCache, ReusesExtendsAndEvictsTheLeastRecentlyUsed) {
  // A ratio of its own, so earlier tests do not matter.
  const int s = GetColumnMap(1001, 3001, 10);
  ASSERT_GE(s, 0);
  // Same ratio, larger column: the map grows within its slot, so the slot number stays valid while
  // maxColumn rises from 10 to at least 5000.
  const int again = GetColumnMap(1001, 3001, 5000);
  EXPECT_EQ(again, s);
  const rastel::ColumnMapSlot& slot = ColumnMapSlotAt(s);
  EXPECT_EQ(slot.maxColumn, 5000);
  // 1500 is 3001 / 2, the rounding term: entry 10 is 11510 / 3001 = 3. Checking an old and a new
  // entry shows that both survive the growth.
  EXPECT_EQ(slot.map[10], (10 * 1001 + 1500) / 3001);
  EXPECT_EQ(slot.map[5000], (5000 * 1001 + 1500) / 3001);
  // A smaller request keeps the larger map.
  EXPECT_EQ(GetColumnMap(1001, 3001, 7), s);
  EXPECT_EQ(ColumnMapSlotAt(s).maxColumn, 5000);
  // 2/4 is not 1/2.
  EXPECT_NE(GetColumnMap(2, 4, 10), GetColumnMap(1, 2, 10));
}

// Looks at the slots directly, because asking GetColumnMap would add a missing ratio or renew the
// age of a present one and so disturb the eviction order under test.
bool Cached(int32_t num, int32_t den) {
  for (int i = 0; i < rastel::kColumnMapSlots; ++i)
    if (ColumnMapSlotAt(i).num == num && ColumnMapSlotAt(i).den == den && ColumnMapSlotAt(i).map)
      return true;
  return false;
}

TEST(ColumnMapCache, EvictsTheMapUsedLongestAgo) {
  // 100 new ratios push out whatever earlier tests left.
  for (int i = 0; i < rastel::kColumnMapSlots; ++i) ASSERT_GE(GetColumnMap(5000 + i, 7001, 20), 0);
  for (int i = 0; i < rastel::kColumnMapSlots; ++i) ASSERT_TRUE(Cached(5000 + i, 7001));
  // 5000 is the oldest; using it again makes 5001 the oldest.
  const int kept = GetColumnMap(5000, 7001, 20);
  // Age 0 marks the slot used last; a request that finds its map must reset it just as a new map
  // does.
  EXPECT_EQ(ColumnMapSlotAt(kept).age, 0);
  const int taken = GetColumnMap(9999, 10007, 30);
  ASSERT_GE(taken, 0);
  EXPECT_NE(taken, kept);
  EXPECT_TRUE(Cached(5000, 7001));
  EXPECT_FALSE(Cached(5001, 7001));
  EXPECT_EQ(ColumnMapSlotAt(taken).maxColumn, 30);
  EXPECT_EQ(ColumnMapSlotAt(taken).map[30], (30 * 9999 + 5003) / 10007);
  // The next new ratio takes 5002's slot.
  GetColumnMap(9998, 10007, 30);
  EXPECT_FALSE(Cached(5002, 7001));
  EXPECT_TRUE(Cached(9999, 10007));
}

// A failed growth must leave both the old entries and the old maxColumn. Were maxColumn raised
// first, a later request up to 20000 would be taken as served and read past the 101 entries.
TEST(ColumnMapCache, AFailedResizeLeavesAValidMap) {
  const int s = GetColumnMap(3, 11, 100);
  ASSERT_GE(s, 0);
  RloTestSetFailAt(1);
  EXPECT_EQ(GetColumnMap(3, 11, 20000), -1);
  // Zero turns the forced failure off; the retry below must then succeed in the same slot.
  RloTestSetFailAt(0);
  const rastel::ColumnMapSlot& slot = ColumnMapSlotAt(s);
  EXPECT_EQ(slot.maxColumn, 100);
  EXPECT_EQ(slot.map[100], (100 * 3 + 5) / 11);
  EXPECT_EQ(GetColumnMap(3, 11, 20000), s);
  EXPECT_EQ(ColumnMapSlotAt(s).map[20000], (20000 * 3 + 5) / 11);
}

}  // namespace

namespace {

// Each slot gets a different length, 20 + i, so a slot whose ratio or maxColumn no longer matches
// its entries is noticed.
TEST(ColumnMapCache, AFailedEvictionKeepsEverySlotTrue) {
  for (int i = 0; i < rastel::kColumnMapSlots; ++i)
    ASSERT_GE(GetColumnMap(6000 + i, 7001, 20 + i), 0);
  RloTestSetFailAt(1);
  EXPECT_EQ(GetColumnMap(4, 13, 5000), -1);
  RloTestSetFailAt(0);
  EXPECT_FALSE(Cached(4, 13));
  for (int i = 0; i < rastel::kColumnMapSlots; ++i) {
    const rastel::ColumnMapSlot& slot = ColumnMapSlotAt(i);
    // The expected map is rebuilt from what the slot says about itself, so the test does not
    // depend on which slot was picked for eviction, only on its fields and entries agreeing.
    std::vector<uint16_t> expect = MapOf(slot.num, slot.den, slot.maxColumn + 1);
    ASSERT_TRUE(std::equal(expect.begin(), expect.end(), slot.map)) << "slot " << i;
  }
}

}  // namespace
