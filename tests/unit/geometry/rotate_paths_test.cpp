// The turns against the reference copy of the earlier implementation: the
// same result code, header, line index and values, for every path a turn
// can take (run transposition, bits, the half turn from the line index).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "geometry_helpers.h"
#include "rastel/geometry/geometry.h"
#include "rastel/geometry/turn_simd.h"
#include "rotate_reference.h"

using namespace geometry_test;

namespace {

// The turns under test: Rotate by an angle, or a quarter turn by a chosen path.
struct Turn {
  const char* name;
  int32_t angle;  // what the reference does
  int32_t (*call)(const RloImage*, RloImage*);
};

const Turn kTurns[] = {
    {"Rotate 270", 270, [](const RloImage* s, RloImage* d) { return Rotate(s, d, 270); }},
    {"Rotate 90", 90, [](const RloImage* s, RloImage* d) { return Rotate(s, d, 90); }},
    {"Rotate 180", 180, [](const RloImage* s, RloImage* d) { return Rotate(s, d, 180); }},
    {"runs, clockwise", 270,
     [](const RloImage* s, RloImage* d) {
       return rastel::TurnRlo(s, d, true, rastel::TurnPath::Runs);
     }},
    {"runs, counter-clockwise", 90,
     [](const RloImage* s, RloImage* d) {
       return rastel::TurnRlo(s, d, false, rastel::TurnPath::Runs);
     }},
    {"bits, clockwise", 270,
     [](const RloImage* s, RloImage* d) {
       return rastel::TurnRlo(s, d, true, rastel::TurnPath::Bits);
     }},
    {"bits, counter-clockwise", 90,
     [](const RloImage* s, RloImage* d) {
       return rastel::TurnRlo(s, d, false, rastel::TurnPath::Bits);
     }},
};

// Every turn of `src` gives the reference's code and, on success, its
// record with equal index and values (only the block addresses differ),
// with the AVX2 forms (where the processor has them), with SSE2 only and
// with the portable loops.
constexpr const char* kFormNames[] = {" (AVX2)", " (SSE2)", " (portable)"};

::testing::AssertionResult SameAsReference(const RloImage& src) {
  const bool avx2 = rastel::TurnAvx2();
  struct Restore {
    ~Restore() { rastel::RloTestAllowCpuForms(~0u); }
  } restore;
  // Form 0: every vector form the processor has; 1: SSE2 only; 2: the
  // portable loops.
  static constexpr unsigned kForms[] = {~0u, rastel::kCpuSse2, 0};
  for (int form = 0; form < 3; ++form) {
    rastel::RloTestAllowCpuForms(kForms[form]);
    for (const Turn& t : kTurns) {
      RloImage want{}, got{};
      std::memset(&want, 0x5A, sizeof want);
      std::memset(&got, 0x5A, sizeof got);
      const int32_t r = rotate_reference::Rotate(&src, &want, t.angle);
      const int32_t q = t.call(&src, &got);
      if (r != q)
        return ::testing::AssertionFailure() << t.name << kFormNames[form == 0 && !avx2 ? 1 : form]
                                             << ": result " << q << ", reference " << r;
      if (r != RloSuccess) {
        // A failed quarter turn clears dst.
        if (std::memcmp(&want, &got, sizeof want) != 0)
          return ::testing::AssertionFailure()
                 << t.name << kFormNames[form == 0 && !avx2 ? 1 : form]
                 << ": record after failure differs";
        continue;
      }
      RloImage a = want, b = got;
      a.runs = b.runs = nullptr;
      a.lineIndex = b.lineIndex = nullptr;
      const bool header = std::memcmp(&a, &b, sizeof a) == 0;
      const bool index = header && std::memcmp(want.lineIndex, got.lineIndex,
                                               (want.height + 1) * sizeof(uint32_t)) == 0;
      const bool values = index && std::memcmp(want.runs, got.runs,
                                               want.lineIndex[want.height] * sizeof(int16_t)) == 0;
      const Lines wantLines = LinesOf(want), gotLines = LinesOf(got);
      FreeImage(want);
      FreeImage(got);
      if (!header)
        return ::testing::AssertionFailure()
               << t.name << kFormNames[form == 0 && !avx2 ? 1 : form] << ": header differs";
      if (!index || !values) {
        for (size_t i = 0; i < wantLines.size() && i < gotLines.size(); ++i)
          if (wantLines[i] != gotLines[i])
            return ::testing::AssertionFailure()
                   << t.name << kFormNames[form == 0 && !avx2 ? 1 : form] << ": line " << i
                   << " is " << Describe(gotLines[i]) << ", reference " << Describe(wantLines[i]);
        return ::testing::AssertionFailure()
               << t.name << kFormNames[form == 0 && !avx2 ? 1 : form] << ": index or values differ";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameAsReference(const Lines& lines, int width = -1) {
  RloImage src = MakeImage(lines, width);
  src.xResolution = 204;
  src.yResolution = 98;
  const auto r = SameAsReference(src);
  FreeImage(src);
  return r;
}

// The simplest truth beside the frozen reference: every path and every
// vector form turns a well-formed page into the lines of its pixels turned
// by index arithmetic (the reference repeats the library's own loops, so a
// fault in both would pass it).
::testing::AssertionResult SameAsPixels(const Pixels& p) {
  const Pixels cw = TurnClockwise(p), half = TurnHalf(p), ccw = TurnHalf(cw);
  RloImage src = MakeImage(LinesFromPixels(p), p.empty() ? 0 : static_cast<int>(p[0].size()));
  struct Restore {
    ~Restore() { rastel::RloTestAllowCpuForms(~0u); }
  } restore;
  static constexpr unsigned kForms[] = {~0u, rastel::kCpuSse2, 0};
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  for (int form = 0; form < 3 && result; ++form) {
    rastel::RloTestAllowCpuForms(kForms[form]);
    for (const Turn& t : kTurns) {
      RloImage got{};
      if (t.call(&src, &got) != RloSuccess) {
        result = ::testing::AssertionFailure() << t.name << kFormNames[form] << " failed";
        break;
      }
      const Pixels& want = t.angle == 270 ? cw : t.angle == 90 ? ccw : half;
      const bool same = LinesOf(got) == LinesFromPixels(want);
      FreeImage(got);
      if (!same) {
        result = ::testing::AssertionFailure() << t.name << kFormNames[form] << ": pixels differ";
        break;
      }
    }
  }
  FreeImage(src);
  return result;
}

TEST(RotatePaths, BitBlocksTranspose) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 20; ++round) {
    uint64_t block[64], want[64] = {};
    for (uint64_t& word : block) word = round < 2 ? (round ? ~uint64_t{0} : 0) : rng() & rng();
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < 64; ++c) want[c] |= (block[r] >> c & 1) << r;
    uint64_t wide[64];
    std::memcpy(wide, block, sizeof block);
    uint64_t portable[64];
    std::memcpy(portable, block, sizeof block);
    rastel::TransposeBitBlock(block);
    for (int r = 0; r < 64; ++r)
      ASSERT_EQ(block[r], want[r]) << "round " << round << ", word " << r;
    rastel::TransposeBitBlockPortable(portable);
    for (int r = 0; r < 64; ++r)
      ASSERT_EQ(portable[r], want[r]) << "portable, round " << round << ", word " << r;
#if defined(__x86_64__) || defined(__i386__)
    if (!rastel::TurnAvx2()) continue;
    rastel::TransposeBitBlockAvx2(wide);
    for (int r = 0; r < 64; ++r)
      ASSERT_EQ(wide[r], want[r]) << "AVX2, round " << round << ", word " << r;
#endif
  }
}

TEST(RotatePaths, RandomPagesOfEveryDensity) {
  // Sizes on both sides of the 64-column and 64-line band edges, widths
  // that are no multiple of 64, and densities from text to dither.
  std::mt19937 rng(11);
  const int sizes[] = {1, 2, 63, 64, 65, 127, 128, 129, 200};
  for (int round = 0; round < 120; ++round) {
    const int w = sizes[rng() % 9] + static_cast<int>(rng() % 3),
              h = sizes[rng() % 9] + static_cast<int>(rng() % 3);
    const double black = (rng() % 5) * 0.25, keep = (rng() % 4) * 0.3;
    const Pixels p = RandomPixels(rng, w, h, black, keep);
    ASSERT_TRUE(SameAsReference(LinesFromPixels(p)))
        << w << "x" << h << ", black " << black << ", keep " << keep;
    ASSERT_TRUE(SameAsPixels(p)) << w << "x" << h << ", black " << black << ", keep " << keep;
  }
}

TEST(RotatePaths, LinesThatBeginBlackOrEndAtTheEdge) {
  // Every line black at column 0, at its last column, both, or all black,
  // on pages that fill a band exactly and that spill one column over.
  for (int w : {64, 65, 130})
    for (int h : {64, 65, 3}) {
      Pixels p(h, PixelRow(w, 0));
      for (int y = 0; y < h; ++y) {
        if (y % 4 != 1) p[y][0] = 1;
        if (y % 4 != 2) p[y][w - 1] = 1;
        if (y % 4 == 3) p[y].assign(w, 1);
        if (y % 2) p[y][w / 2] = 1;
      }
      ASSERT_TRUE(SameAsReference(LinesFromPixels(p))) << w << "x" << h;
    }
}

TEST(RotatePaths, ChangesAroundTheVectorSteps) {
  // The bits path cuts a strip sixteen changes a step where it can: lines
  // with every count of changes from 0 to 70 in one strip (a step filled
  // exactly, one short, one over, the strip full), placed at the start,
  // the middle and the end of a strip, and lines that end a few values
  // after them (the last values left to the plain loop), each way.
  for (const int at : {0, 24, 60}) {
    const int w = 200, h = 71;
    Pixels p(h, PixelRow(w, 0));
    for (int y = 0; y < h; ++y) {
      // y changes from column at + 1 on: colours alternating pixel by pixel.
      for (int x = at + 1; x <= at + y && x < w; ++x) p[y][x] = (x - at) % 2;
      if (y % 3 == 0) p[y][w - 1] = 1;  // some lines end black
    }
    ASSERT_TRUE(SameAsReference(LinesFromPixels(p))) << "changes from column " << at + 1;
    ASSERT_TRUE(SameAsPixels(p)) << "changes from column " << at + 1;
  }
}

TEST(RotatePaths, InkInOnePartOfThePage) {
  // Dithered ink in a window of a wider page, so that whole strips of
  // columns on either side are white (or, where one line reaches the left
  // or right edge, not white after all); each way and each path against
  // the reference and the pixels.
  struct Case {
    const char* name;
    int left, right;  // the window's columns, [left, right)
    int edgeLine;     // a line black from column 0 (-1) or to the right edge (+1), or none (0)
  };
  const Case cases[] = {
      {"left part", 0, 100, 0},
      {"right part", 200, 330, 0},
      {"middle", 130, 190, 0},
      {"left, ends black", 0, 100, 1},
      {"right, begins black", 200, 330, -1},
      {"no ink", 0, 0, 0},
  };
  std::mt19937 rng(29);
  for (const Case& c : cases) {
    const int w = 330, h = 150;
    Pixels p(h, PixelRow(w, 0));
    for (int y = 20; y < 110; ++y)
      for (int x = c.left; x < c.right; ++x) p[y][x] = rng() % 2;
    if (c.edgeLine > 0)
      for (int x = 250; x < w; ++x) p[70][x] = 1;
    if (c.edgeLine < 0)
      for (int x = 0; x < 40; ++x) p[70][x] = 1;
    ASSERT_TRUE(SameAsReference(LinesFromPixels(p))) << c.name;
    ASSERT_TRUE(SameAsPixels(p)) << c.name;
  }
}

TEST(RotatePaths, PagesWhoseTurnOutgrowsItsStore) {
  // Stripes across the page turn into many times their own values; a
  // checkerboard into as many; a page of wide-apart dots into white lines.
  const int w = 700, h = 300;
  Pixels stripes(h, PixelRow(w, 0)), checker(h, PixelRow(w, 0)), dots(h, PixelRow(w, 0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      stripes[y][x] = y & 1;
      checker[y][x] = (x + y) & 1;
      dots[y][x] = x % 97 == 5 && y % 89 == 7;
    }
  for (const Pixels* p : {&stripes, &checker, &dots})
    ASSERT_TRUE(SameAsReference(LinesFromPixels(*p)));
}

TEST(RotatePaths, MalformedLines) {
  // What a decoder can hand over: one-dimensional lines that end short of
  // or beyond the width, blank and all-black lines, lines of width 0; and
  // worse, lines whose columns fall back, repeat, go negative or run past
  // the edge, lines with values after their end inside their share of the
  // index, and a line whose index share is shorter than the line.
  const std::vector<std::pair<Lines, int>> cases = {
      {{{-1, 0, 2, 5, 5, 5}, {-1, 1, 3, 3, 3}, {-1, 6, 7, 7, 7}, {-1, 2, 4, 4, 4}}, -1},
      {{{-1, 1, 1, 1}, {-1, 2, 9, 9, 9}, {-1, 0, 9, 9, 9}}, -1},
      {{{-1, 0, 0, 0}, {-1, 0, 0, 0}}, 0},
      {{{-1, 0, 3, 8, 8, 8}, {-1, 5, 6, 2, 3, 8, 8, 8}}, 8},
      {{{-1, 3, -5, 8, 8, 8}, {-1, 1, 2, 8, 8, 8}}, 8},
      {{{-1, 1, 2, 8, 8, 8}, {-1, 6, 30000, 1, 2, 8, 8, 8}}, 8},
      {{{-1, 2, 8, 8, 8}, {-1, -3, 8, 8, 8}}, 8},
      {{{-1, 3, 3, 5, 8, 8, 8}, {-1, 1, 8, 8, 8}}, 8},
      {{{-1, 2, 5, 8, 8, 8, 3, 4}, {-1, 2, 5, 8, 8, 8, 8, 8, 8}, {-1, 7, 8, 8, 8}}, 8},
      {{{-1, 5, 3, 8, 8, 8}, {-1, 0, 1, 8, 8, 8}}, 8},
      {{{7, 1, 2, 8, 8, 8}, {-1, 6, 8, 8, 8}}, 8},
      {{{-1, 1, 2, 8, 8}, {8, -1, 4, 8, 8, 8}}, 8},
      {{{-1, 2, 6, 9, 9, 9}, {-1, 2, 6, 8, 8, 8}, {-1, 1, 4, 8, 8, 8}}, 8},
  };
  for (size_t c = 0; c < cases.size(); ++c)
    EXPECT_TRUE(SameAsReference(cases[c].first, cases[c].second)) << "case " << c;
  // Pages of real size with some lines broken the same ways.
  std::mt19937 rng(5);
  for (int round = 0; round < 12; ++round) {
    const int w = 100 + static_cast<int>(rng() % 100), h = 70 + static_cast<int>(rng() % 70);
    Lines lines = LinesFromPixels(RandomPixels(rng, w, h, 0.5));
    for (int k = 0; k < 3; ++k) {
      Line& l = lines[rng() % h];
      if (l.size() < 6) continue;
      const size_t at = 1 + rng() % (l.size() - 4);  // a change, not an end value
      switch (round % 4) {
        case 0:
          l[at] = static_cast<int16_t>(l[at] - 3);
          break;  // falls back or repeats
        case 1:
          l.insert(l.begin() + at, -2);
          break;  // a negative column
        case 2:
          l.resize(l.size() - 3);
          l.insert(l.end(), {20, 20, 20});
          break;  // a short edge
        case 3:
          l.insert(l.end(), {1, 2});
          break;  // values after the end
      }
    }
    EXPECT_TRUE(SameAsReference(lines, w)) << "round " << round;
  }
}

TEST(RotatePaths, WidestAndTallestImages) {
  const Lines wide = {{-1, 0, 1, 32766, 32767, 32767, 32767},
                      {-1, 100, 30000, 32767, 32767, 32767}};
  EXPECT_TRUE(SameAsReference(wide));
  Lines tall(32767, Line{-1, 3, 3, 3});
  tall[32766] = {-1, 1, 2, 3, 3, 3};
  tall[0] = {-1, 0, 3, 3, 3};
  EXPECT_TRUE(SameAsReference(tall));
  EXPECT_TRUE(SameAsReference(Lines(32768, Line{-1, 0, 1, 2, 2, 2})));
  RloImage none = MakeImage({});
  none.width = 10;
  EXPECT_TRUE(SameAsReference(none));
  FreeImage(none);
}

TEST(RotatePaths, FailedAllocationsLeaveNoBlock) {
  // A dense page through bits (its store grows on the way) and stripes
  // through runs, both ways; and a half turn whose lines outrun their index.
  std::mt19937 rng(2);
  RloImage dense = MakeImage(LinesFromPixels(RandomPixels(rng, 130, 70, 0.5))), dst{};
  Pixels p(60, PixelRow(50, 0));
  for (int y = 0; y < 60; y += 2) p[y].assign(50, 1);
  RloImage stripes = MakeImage(LinesFromPixels(p));
  for (RloImage* src : {&dense, &stripes})
    for (bool clockwise : {true, false})
      for (rastel::TurnPath path : {rastel::TurnPath::Runs, rastel::TurnPath::Bits}) {
        SweepFailures([&] { return rastel::TurnRlo(src, &dst, clockwise, path); },
                      [&] { FreeImage(dst); });
        RloTestSetFailAt(2);
        EXPECT_EQ(rastel::TurnRlo(src, &dst, clockwise, path), RloErrorNoMemory);
        RloTestSetFailAt(0);
        EXPECT_EQ(dst.runs, nullptr);
        EXPECT_EQ(dst.width, 0);
      }
  // Both lines start at the first, which runs on into the second: the
  // mirrors need more room than the index promises.
  RloImage overlapping = MakeImage({{-1, 1, 2, 3, 4, 5, 6}, {-1, 1, 8, 8, 8}}, 8);
  overlapping.lineIndex[1] = 0;
  ASSERT_EQ(Rotate(&overlapping, &dst, 180), 0);
  const Lines twice = LinesOf(dst);
  FreeImage(dst);
  EXPECT_EQ(twice[0], twice[1]);
  EXPECT_EQ(twice[0].size(), 10u);
  SweepFailures([&] { return Rotate(&overlapping, &dst, 180); }, [&] { FreeImage(dst); });
  FreeImage(overlapping);
  FreeImage(stripes);
  FreeImage(dense);
}

}  // namespace
