// The tables from a count of black source pixels to a grey, built from probe
// results whose screen values are the ladder positions themselves (value
// 100 + level), so each entry reads back as a level.
#include <gtest/gtest.h>

#include <vector>

#include "rastel/render/grey.h"

namespace {

using Levels = std::vector<int>;

rastel::GreyProbeResult IdentityProbe(bool fullLadder) {
  rastel::GreyProbeResult r{};
  r.probed = true;
  r.depth = 16;
  r.fullLadder = fullLadder;
  for (int k = 0; k < rastel::kLadderLevels; ++k)
    r.ladderLevels[k] = static_cast<uint16_t>(100 + k);
  for (int k = 0; k < rastel::kShortSteps; ++k) r.shortLevels[k] = static_cast<uint16_t>(100 + k);
  return r;
}

// Entries 0..m of both builders as levels; every entry above m must be black.
void Tables(bool fullLadder, uint32_t xNum, uint32_t xDen, int32_t p, Levels* of8, Levels* of16) {
  const int black = 100 + (fullLadder ? 16 : 4);
  rastel::RloTestSetGreyProbe(IdentityProbe(fullLadder));
  ASSERT_EQ(rastel::BuildGreyTable8(xNum, xDen, p), 0);
  rastel::RloTestForgetGreyTableKey();
  ASSERT_EQ(rastel::BuildGreyTable16(xNum, xDen, p), 0);
  const int m = rastel::GreyMaxCount(xNum, xDen, p);
  of8->clear();
  of16->clear();
  for (int c = 0; c < 256; ++c) {
    if (c <= m) {
      of8->push_back(rastel::greyTable8[c] - 100);
      of16->push_back(rastel::greyTable16[c] - 100);
    } else {
      ASSERT_EQ(rastel::greyTable16[c], black) << "count " << c;
    }
  }
  rastel::RloTestForgetGrey();
}

TEST(GreyTables, MaximumCount) {
  struct Case {
    uint32_t xNum, xDen;
    int32_t p, m;
  } cases[] = {
      {1, 2, 2, 4},     {1, 3, 3, 9},    {1, 1, 1, 1},     {2, 5, 3, 9},
      {1, 86, 3, 258},  {1, 85, 3, 255}, {1, 128, 2, 256}, {1, 127, 2, 254},
      {1, 255, 1, 255}, {2, 1, 1, 1},    {1, 4, 4, 12},    {0x10001, 0x10002, 2, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rastel::GreyMaxCount(c.xNum, c.xDen, c.p), c.m)
        << c.xNum << "/" << c.xDen << " P " << c.p;
}

TEST(GreyTables, FullLadderLevelsForEveryLayout) {
  struct Case {
    uint32_t xNum, xDen;
    int32_t p;
    Levels of8, of16;  // of16 empty: the same as of8
  } cases[] = {
      {3, 1, 1, {0}, {}},
      {1, 1, 1, {0, 16}, {}},
      {1, 2, 1, {0, 15, 16}, {}},
      {1, 3, 1, {0, 6, 15, 16}, {}},
      {1, 2, 2, {0, 8, 13, 15, 16}, {}},
      {1, 5, 1, {0, 2, 9, 13, 15, 16}, {}},
      {1, 3, 2, {0, 2, 6, 10, 13, 15, 16}, {}},
      {1, 7, 1, {0, 1, 3, 7, 11, 14, 15, 16}, {}},
      {1, 4, 2, {0, 1, 2, 5, 8, 11, 14, 15, 16}, {}},
      {1, 3, 3, {0, 1, 2, 4, 7, 10, 13, 14, 15, 16}, {}},
      {2, 5, 3, {0, 1, 2, 4, 7, 10, 13, 14, 15, 16}, {}},
      {1, 5, 2, {0, 1, 2, 3, 4, 7, 10, 13, 14, 15, 16}, {}},
      {1, 13, 1, {0, 1, 2, 3, 4, 4, 6, 8, 10, 12, 13, 14, 15, 16}, {}},
      {1, 7, 2, {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}},
      {1,
       8,
       2,
       {0, 1, 2, 3, 3, 6, 7, 8, 9, 10, 11, 12, 13, 13, 14, 15, 16},
       {0, 0, 1, 1, 1, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15, 16, 16}},
      {1,
       10,
       2,
       {0, 1, 2, 3, 4, 4, 4, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12, 13, 14, 15, 16},
       {0, 0, 1, 1, 2, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 14, 15, 15, 16, 16}},
      {1,
       16,
       2,
       {0,  0,  1,  1,  2,  2,  3,  3,  3,  6,  6,  7,  7,  8,  8,  9, 9,
        10, 10, 11, 11, 12, 12, 13, 13, 13, 13, 14, 14, 15, 15, 16, 16},
       {0, 0, 0, 1,  1,  1,  2,  2,  2,  2,  2,  2,  2,  3,  4,  5, 6,
        7, 8, 9, 10, 11, 12, 13, 14, 14, 14, 15, 15, 15, 16, 16, 16}},
  };
  for (const Case& c : cases) {
    Levels of8, of16;
    Tables(true, c.xNum, c.xDen, c.p, &of8, &of16);
    EXPECT_EQ(of8, c.of8) << c.xNum << "/" << c.xDen << " P " << c.p;
    EXPECT_EQ(of16, c.of16.empty() ? c.of8 : c.of16) << c.xNum << "/" << c.xDen << " P " << c.p;
  }
}

TEST(GreyTables, LargeCountsRunMonotonicallyFromWhiteToBlack) {
  // Up to the table's limit every layout starts white, ends black and never
  // gets lighter as the count grows.
  for (bool full : {true, false})
    for (uint32_t den : {17u, 30u, 42u, 64u, 85u}) {
      Levels of8, of16;
      Tables(full, 1, den, 3, &of8, &of16);
      for (const Levels* t : {&of8, &of16}) {
        ASSERT_EQ(t->size(), den * 3 + 1);
        EXPECT_EQ(t->front(), 0);
        EXPECT_EQ(t->back(), full ? 16 : 4);
        for (size_t c = 1; c < t->size(); ++c)
          EXPECT_GE((*t)[c], (*t)[c - 1]) << "1/" << den << " count " << c;
      }
    }
}

TEST(GreyTables, ShortLadderSteps) {
  struct Case {
    uint32_t xDen;
    int32_t p;
    Levels steps;
  } cases[] = {
      {1, 1, {0, 4}},
      {2, 1, {0, 2, 4}},
      // One entry per step: white, the three greys, and black for a pixel
      // whose source pixels are all black.
      {3, 1, {0, 1, 2, 4}},
      {2, 2, {0, 1, 2, 3, 4}},
      {7, 1, {0, 1, 2, 3, 4, 4, 4, 4}},
      {4, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4}},
      {13, 1, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4}},
      {23, 1, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4}},
  };
  for (const Case& c : cases) {
    Levels of8, of16;
    Tables(false, 1, c.xDen, c.p, &of8, &of16);
    EXPECT_EQ(of8, c.steps) << "1/" << c.xDen << " P " << c.p;
    EXPECT_EQ(of16, c.steps) << "1/" << c.xDen << " P " << c.p;
  }
}

TEST(GreyTables, KeyAndLimit) {
  rastel::RloTestSetGreyProbe(IdentityProbe(true));
  ASSERT_EQ(rastel::BuildGreyTable16(1, 2, 2), 0);
  const uint16_t count1 = rastel::greyTable16[1];
  EXPECT_EQ(count1, 108);
  // The same key leaves the table untouched, whatever is in it now.
  rastel::greyTable16[1] = 7;
  EXPECT_EQ(rastel::BuildGreyTable16(1, 2, 2), 0);
  EXPECT_EQ(rastel::greyTable16[1], 7);
  // Only the low 16 bits of the ratio count.
  EXPECT_EQ(rastel::BuildGreyTable16(0x10001, 0x20002, 2), 0);
  EXPECT_EQ(rastel::greyTable16[1], 7);
  // A reduction beyond the table's reach: 101, table and key as they were.
  EXPECT_EQ(rastel::BuildGreyTable16(1, 86, 3), 101);
  EXPECT_EQ(rastel::BuildGreyTable8(1, 128, 2), 101);
  EXPECT_EQ(rastel::greyTable16[1], 7);
  EXPECT_EQ(rastel::BuildGreyTable16(1, 2, 2), 0);
  EXPECT_EQ(rastel::greyTable16[1], 7);
  // At the limit the table is built; 1/256 with one row is the widest.
  EXPECT_EQ(rastel::BuildGreyTable16(1, 85, 3), 0);
  EXPECT_EQ(rastel::greyTable16[255], 116);
  EXPECT_EQ(rastel::BuildGreyTable16(1, 255, 1), 0);
  EXPECT_EQ(rastel::BuildGreyTable16(1, 256, 1), 101);
  rastel::RloTestForgetGrey();
}

}  // namespace
