// The combined transform against its plain composition: clip (unless the
// rectangle has the image's size), scale, turn.  Reductions down cut only
// the rows the scaler reads; the lines, header and results must stay those
// of the composition, on clean and malformed pages alike.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "geometry_helpers.h"
#include "rastel/geometry/geometry.h"

using namespace geometry_test;

namespace {

// A result of -1 marks a view nothing has filled in yet. The image holds a block to free only when
// the result is 0.
struct View {
  int32_t result = -1;
  RloImage image{};
};

// Builds the reference one step at a time: clip, scale, turn. Each temporary is freed as soon as
// the next step has used it, so on return only v.image is left to the caller, and only with result
// 0.
View Composed(const RloImage& src, uint32_t xNum, uint32_t xDen, uint32_t yNum, uint32_t yDen,
              int32_t angle, const ClipRect& r) {
  View v;
  if (r.right <= r.left || r.bottom <= r.top) {
    v.result = RloErrorBadArgument;
    return v;
  }
  // Only the size counts, not the place: on a 60-wide page, left 4 and right 63 give 63 - 4 + 1 =
  // 60, the full width. The 64-bit sum keeps extreme corners from overflowing.
  const bool whole = static_cast<int64_t>(r.right) - r.left + 1 == src.width &&
                     static_cast<int64_t>(r.bottom) - r.top + 1 == src.height;
  // A plain struct copy that shares the source's runs when no clip is made. That is why clipped is
  // freed below only if ClipRlo filled it; freeing it otherwise would take the caller's page.
  RloImage clipped = src;
  if (!whole) {
    v.result = ClipRlo(&src, &clipped, r.left, r.top, r.right, r.bottom);
    if (v.result != 0) return v;
  }
  RloImage scaled{};
  v.result = Scale(&clipped, &scaled, xNum, xDen, yNum, yDen);
  if (!whole) FreeImage(clipped);
  if (v.result != 0) return v;
  // The angle counts by its low 16 bits, so 65536 is no turn and 65626 is a turn by 90.
  if (static_cast<int16_t>(angle & 0xFFFF) == 0) {
    v.image = scaled;
    return v;
  }
  // Whatever Rotate reports on failure becomes 102, the single code expected of the combined call
  // for a failed turn.
  v.result = Rotate(&scaled, &v.image, static_cast<int16_t>(angle & 0xFFFF)) == 0 ? 0 : 102;
  FreeImage(scaled);
  return v;
}

// Runs 9 rectangles by 17 scales by 4 angles on one page, 612 comparisons. It returns void because
// ASSERT_EQ leaves the function with a plain return; the calling test then goes on to its next
// page.
void ExpectSameAsComposed(const RloImage& src, const std::string& what) {
  const int w = src.width, h = src.height;
  // The second rectangle has the page's size at another place and so counts as the whole page.
  // Others reach past an edge, and one is just two columns wide.
  const std::vector<ClipRect> rects = {
      {0, 0, w - 1, h - 1},   {4, 2, w + 3, h + 1},
      {-5, -5, w / 2, h / 2}, {w / 3, h / 4, w + 9, h + 9},
      {1, 3, w - 2, h - 4},   {0, h - 3, w - 1, h + 40},
      {2, 0, w - 3, 4},       {w / 2, 1, w / 2 + 1, h - 1},
      {0, 0, w - 1, h - 2},
  };
  // Reductions down are mixed with enlargements, unreduced fractions such as 2/2 and 3/6, and zero
  // numerators or denominators, where the two sides must agree on the result code.
  const std::vector<std::array<uint32_t, 4>> scales = {
      {1, 3, 1, 3},  {1, 2, 1, 2}, {2, 3, 3, 4}, {3, 5, 5, 8}, {1, 1, 1, 4},
      {4, 5, 4, 5},  {7, 9, 7, 9}, {1, 2, 2, 7}, {2, 2, 3, 6}, {3, 2, 1, 3},
      {0, 1, 1, 3},  {1, 3, 0, 3}, {1, 1, 1, 1}, {2, 1, 2, 1}, {1, 0x10003, 1, 0x10003},
      {5, 7, 9, 11}, {1, 1, 1, 0},
  };
  for (size_t r = 0; r < rects.size(); ++r)
    for (const auto& s : scales)
      for (const int32_t angle : {0, 90, 180, 270}) {
        const std::string where = what + " rect " + std::to_string(r) + " scale " +
                                  std::to_string(s[0]) + "/" + std::to_string(s[1]) + " " +
                                  std::to_string(s[2]) + "/" + std::to_string(s[3]) + " angle " +
                                  std::to_string(angle);
        View old = Composed(src, s[0], s[1], s[2], s[3], angle, rects[r]);
        RloImage now{};
        const int32_t result =
            ScaleRotateAndClipImage(&src, &now, s[0], s[1], s[2], s[3], angle, &rects[r]);
        ASSERT_EQ(result, old.result) << where;
        // Equal failures have no image to compare or to free.
        if (result != 0) continue;
        EXPECT_EQ(now.width, old.image.width) << where;
        EXPECT_EQ(now.height, old.image.height) << where;
        EXPECT_EQ(now.runsLength, old.image.runsLength) << where;
        EXPECT_TRUE(LinesOf(now) == LinesOf(old.image)) << where;
        FreeImage(now);
        FreeImage(old.image);
      }
}

TEST(TransformPaths, RandomPagesAreTheComposition) {
  std::mt19937 rng(41);
  for (int round = 0; round < 8; ++round) {
    // Widths run from 30 to 229 and heights from 9 to 88. The two densities below repeat after 5
    // and 3 rounds, so the eight rounds get eight different pairs.
    const int w = 30 + static_cast<int>(rng() % 200), h = 9 + static_cast<int>(rng() % 80);
    RloImage image = MakeImage(
        LinesFromPixels(RandomPixels(rng, w, h, (round % 5) * 0.25, (round % 3) * 0.4)), w);
    ExpectSameAsComposed(image, "round " + std::to_string(round));
    FreeImage(image);
  }
}

TEST(TransformPaths, MalformedPagesAreTheComposition) {
  // Lines ending short of or beyond the width, values after the end, and
  // lines that fall back or repeat: what a one-dimensional decoder hands
  // over.  (Negative columns are left out: the scaler cannot map them.)
  std::mt19937 rng(43);
  for (int round = 0; round < 8; ++round) {
    const int w = 60 + static_cast<int>(rng() % 100), h = 20 + static_cast<int>(rng() % 40);
    Lines lines = LinesFromPixels(RandomPixels(rng, w, h, 0.5, 0.3));
    for (int k = 0; k < 4; ++k) {
      Line& l = lines[rng() % h];
      if (l.size() < 6) continue;
      // Picks a change column, never the leading -1 or the three end values: with 6 values, at is
      // 1 or 2. Shorter lines were skipped above.
      const size_t at = 1 + rng() % (l.size() - 4);
      // Over the four values of k each kind of damage comes up once a round, unless its line was
      // too short.
      switch ((round + k) % 4) {
        case 0:
          // Moving a column back by 3, but not below 0, can put it on or before its predecessor.
          l[at] = static_cast<int16_t>(l[at] > 3 ? l[at] - 3 : 0);
          break;
        case 1:
          l.resize(l.size() - 3);
          l.insert(l.end(), {static_cast<int16_t>(w + 20), static_cast<int16_t>(w + 20),
                             static_cast<int16_t>(w + 20)});
          break;
        case 2:
          // The width is at least 60, so an end at 20 falls short of it, and earlier columns may
          // now lie beyond the line's end.
          l.resize(l.size() - 3);
          l.insert(l.end(), {20, 20, 20});
          break;
        case 3:
          l.insert(l.end(), {1, 2});
          break;
      }
    }
    RloImage image = MakeImage(lines, w);
    ExpectSameAsComposed(image, "round " + std::to_string(round));
    FreeImage(image);
  }
}

TEST(TransformPaths, ReductionsOfClipsFailWithoutLeavingBlocks) {
  std::mt19937 rng(47);
  RloImage image = MakeImage(LinesFromPixels(RandomPixels(rng, 150, 90, 0.5, 0.3)), 150);
  // 116 by 78 of 150 by 90 pixels, so a real clip comes before the scale; the angle of 90 adds the
  // turn.
  const ClipRect rect{5, 3, 120, 80};
  for (const int32_t angle : {0, 90}) {
    RloImage out{};
    SweepFailures([&] { return ScaleRotateAndClipImage(&image, &out, 1, 3, 1, 3, angle, &rect); },
                  [&] { FreeImage(out); });
  }
  FreeImage(image);
}

}  // namespace
