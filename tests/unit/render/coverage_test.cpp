// RloCoverage against the share of black counted pixel by pixel: every
// page pixel split into xNum x yNum parts, each part given to the view
// pixel it falls in.
#include "rastel/render/coverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "rastel/platform/cpu.h"
#include "support/images.h"

using namespace testing_rastel;

namespace {

struct Ratio {
  uint32_t xNum, xDen, yNum, yDen;
};

// The unturned view of pixels[top..bottom][left..right], by parts (a
// pixel of 2 counts twice, its view pixel capped at all black).
std::vector<std::vector<int>> ReferenceCoverage(const Pixels& pixels, const ClipRect& r,
                                                const Ratio& q) {
  const int w = r.right - r.left + 1, h = r.bottom - r.top + 1;
  const int W = std::max<int>(
      1, (w * static_cast<int>(q.xNum) + static_cast<int>(q.xDen) / 2) / static_cast<int>(q.xDen));
  const int H = std::max<int>(
      1, (h * static_cast<int>(q.yNum) + static_cast<int>(q.yDen) / 2) / static_cast<int>(q.yDen));
  std::vector<std::vector<uint64_t>> black(H, std::vector<uint64_t>(W)), area = black;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (uint32_t b = 0; b < q.yNum; ++b)
        for (uint32_t a = 0; a < q.xNum; ++a) {
          const uint32_t i = (static_cast<uint32_t>(y) * q.yNum + b) / q.yDen;
          const uint32_t j = (static_cast<uint32_t>(x) * q.xNum + a) / q.xDen;
          if (i >= static_cast<uint32_t>(H) || j >= static_cast<uint32_t>(W)) continue;
          ++area[i][j];
          black[i][j] += pixels[r.top + y][r.left + x];
        }
  std::vector<std::vector<int>> grey(H, std::vector<int>(W, 255));
  for (int i = 0; i < H; ++i)
    for (int j = 0; j < W; ++j)
      if (area[i][j])
        grey[i][j] =
            static_cast<int>((510 * (area[i][j] - std::min(black[i][j], area[i][j])) + area[i][j]) /
                             (2 * area[i][j]));
  return grey;
}

Pixels RandomPage(int width, int height, int density, uint32_t seed) {
  std::mt19937 random(seed);
  Pixels p(height, PixelRow(width, 0));
  for (auto& row : p) {
    int x = 0;
    bool ink = false;
    while (x < width) {
      const int run = 1 + static_cast<int>(random() % static_cast<uint32_t>(density));
      for (int i = 0; i < run && x < width; ++i, ++x) row[x] = ink;
      ink = !ink;
    }
  }
  return p;
}

// The vector forms: every one the processor has, SSE2 only, the portable
// loops.
constexpr unsigned kForms[] = {~0u, rastel::kCpuSse2, 0};
struct RestoreForms {
  ~RestoreForms() { rastel::RloTestAllowCpuForms(~0u); }
};

// Every ratio the views use, reductions that are not 1/n, ones whose view
// rounds past the cut-out's edge, enlargements, and view pixels of 2^16
// units and more; every angle, with every vector form.
TEST(Coverage, MatchesTheSharesCountedPixelByPixel) {
  const Ratio ratios[] = {{1, 1, 1, 1},     {1, 2, 1, 2},     {1, 3, 1, 3},    {1, 4, 1, 4},
                          {1, 8, 1, 8},     {22, 59, 22, 59}, {11, 32, 7, 20}, {2, 5, 3, 7},
                          {5, 7, 5, 7},     {3, 2, 2, 1},     {1, 3, 2, 3},    {5, 7, 1, 2},
                          {19, 20, 19, 20}, {1, 256, 1, 256}, {1, 300, 1, 40}, {3, 700, 2, 300}};
  // Ink everywhere, and ink only in a band of columns that moves from row
  // to row, with white rows between.
  Pixels banded = RandomPage(61, 47, 4, 9);
  for (int y = 0; y < 47; ++y)
    for (int x = 0; x < 61; ++x)
      if (y % 11 > 7 || x < 3 * (y % 8) + 10 || x > 3 * (y % 8) + 30) banded[y][x] = 0;
  for (const Pixels& page : {RandomPage(61, 47, 6, 7), banded}) {
    RloImage image = MakeImage(LinesFromPixels(page));
    const ClipRect cuts[] = {{0, 0, 60, 46}, {5, 3, 40, 29}, {7, 2, 7, 30}, {-4, -4, 90, 90}};
    RestoreForms restore;
    for (unsigned forms : kForms)
      for (const ClipRect& cut : cuts)
        for (const Ratio& q : ratios) {
          const ClipRect in = {std::max(cut.left, 0), std::max(cut.top, 0), std::min(cut.right, 60),
                               std::min(cut.bottom, 46)};
          const auto want = ReferenceCoverage(page, in, q);
          const int W = static_cast<int>(want[0].size()), H = static_cast<int>(want.size());
          for (int angle : {0, 90, 180, 270}) {
            rastel::RloTestAllowCpuForms(forms);
            SCOPED_TRACE(testing::Message()
                         << "forms " << forms << ", " << q.xNum << "/" << q.xDen << " x " << q.yNum
                         << "/" << q.yDen << " angle " << angle << " cut " << cut.left << ","
                         << cut.top << "," << cut.right << "," << cut.bottom);
            uint32_t w = 0, h = 0;
            ASSERT_EQ(RloCoverage(&image, q.xNum, q.xDen, q.yNum, q.yDen, angle, &cut, nullptr, 0,
                                  &w, &h),
                      0);
            const bool quarter = angle == 90 || angle == 270;
            ASSERT_EQ(w, static_cast<uint32_t>(quarter ? H : W));
            ASSERT_EQ(h, static_cast<uint32_t>(quarter ? W : H));
            const size_t stride = w + 3;
            std::vector<uint8_t> grey(stride * h, 7);
            ASSERT_EQ(RloCoverage(&image, q.xNum, q.xDen, q.yNum, q.yDen, angle, &cut, grey.data(),
                                  stride, &w, &h),
                      0);
            int wrong = 0;
            for (int i = 0; i < H; ++i)
              for (int j = 0; j < W; ++j) {
                int x = j, y = i;  // turned counter-clockwise
                if (angle == 90) x = i, y = W - 1 - j;
                if (angle == 180) x = W - 1 - j, y = H - 1 - i;
                if (angle == 270) x = H - 1 - i, y = j;
                wrong +=
                    grey[static_cast<size_t>(y) * stride + static_cast<size_t>(x)] != want[i][j];
              }
            EXPECT_EQ(wrong, 0);
            for (uint32_t y = 0; y < h; ++y)  // the bytes beyond each row untouched
              EXPECT_EQ(grey[y * stride + w], 7);
          }
        }
    FreeImage(image);
  }
}

// Lines a host may hand over: runs that overlap, come out of order, or
// reach past either edge of the page.  A run counts where it lies on the
// page, a pixel under two runs twice (its view pixel capped at all black),
// and nothing is read or written outside the blocks.
TEST(Coverage, CountsRunsThatOverlapOrLeaveThePageAsTheyLie) {
  const int width = 40;
  const Lines lines = {
      {-1, 3, 10, 5, 8, 40, 40, 40},                // overlapping
      {-1, 20, 25, 2, 6, 30, 33, 40, 40, 40},       // out of order
      {-1, -7, 4, 12, 14, 40, 40, 40},              // from before the left edge
      {-1, 30, 32, 35, 900, 900, 900},              // past the right edge
      {-1, 0, 40, 40, 40},                          // all black
      {-1, 1, 3, 3, 9, 9, 20, 20, 20, 40, 40, 40},  // touching runs
      {-1, 6, 30, 6, 30, 6, 30, 40, 40, 40},        // one run three times
      {-1, 40, 40, 40},                             // white
      {-1, 4, 30, 40, 40, 40},
  };
  // What each page pixel counts: every run the pair walk reads, cut to the page.
  Pixels counts(lines.size(), PixelRow(width, 0));
  for (size_t y = 0; y < lines.size(); ++y) {
    const Line& l = lines[y];
    for (size_t k = 1; k + 1 < l.size() && l[k] < l[k + 1]; k += 2)
      for (int x = std::max<int>(l[k], 0); x < std::min<int>(l[k + 1], width); ++x) ++counts[y][x];
  }
  RloImage image = MakeImage(lines, width);
  const Ratio ratios[] = {{1, 1, 1, 1}, {1, 2, 1, 2}, {1, 3, 1, 3},    {22, 59, 22, 59},
                          {2, 5, 3, 7}, {3, 2, 2, 1}, {1, 300, 1, 300}};
  const ClipRect cuts[] = {{0, 0, width - 1, 8}, {5, 1, 33, 7}};
  RestoreForms restore;
  for (unsigned forms : kForms)
    for (const ClipRect& cut : cuts)
      for (const Ratio& q : ratios) {
        rastel::RloTestAllowCpuForms(forms);
        SCOPED_TRACE(testing::Message()
                     << "forms " << forms << ", " << q.xNum << "/" << q.xDen << " x " << q.yNum
                     << "/" << q.yDen << " cut " << cut.left << "," << cut.top);
        const auto want = ReferenceCoverage(counts, cut, q);
        const size_t W = want[0].size(), H = want.size();
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> grey(W * H, 7);
        ASSERT_EQ(
            RloCoverage(&image, q.xNum, q.xDen, q.yNum, q.yDen, 0, &cut, grey.data(), W, &w, &h),
            0);
        ASSERT_EQ(w, W);
        ASSERT_EQ(h, H);
        for (size_t i = 0; i < H; ++i)
          for (size_t j = 0; j < W; ++j)
            EXPECT_EQ(grey[i * W + j], want[i][j]) << "at " << j << "," << i;
      }
  FreeImage(image);
}

// Dense rows of 1/2 and 1/4 views are counted from bit rows (of 1/3 and
// 1/8 views by the steps): rows of one- and two-pixel runs (many values a
// word) beside rows of longer runs, a width that ends inside a word,
// cut-outs whose edges cut runs and words, and lines among them that
// overlap, come out of order or reach past the page (counted as they lie,
// by the run walk), turned and not, with every vector form.
TEST(Coverage, CountsDenseRowsByBitsAsTheRunsLie) {
  const int width = 333, height = 45;
  const Pixels fine = RandomPage(width, height, 2, 11), coarse = RandomPage(width, height, 9, 12);
  Pixels pixels = fine;
  for (int y = 0; y < height; ++y)
    if (y % 3 == 1) pixels[y] = coarse[y];
  Lines lines = LinesFromPixels(pixels);
  lines[5] = {-1, 3, 10, 5, 8, 40, 200, 333, 333, 333};   // overlapping
  lines[17] = {-1, 30, 32, 35, 900, 900, 900};            // past the right edge
  lines[30] = {-1, 20, 25, 2, 6, 30, 33, 333, 333, 333};  // out of order
  Pixels counts(height, PixelRow(width, 0));
  for (int y = 0; y < height; ++y) {
    const Line& l = lines[static_cast<size_t>(y)];
    for (size_t k = 1; k + 1 < l.size() && l[k] < l[k + 1]; k += 2)
      for (int x = std::max<int>(l[k], 0); x < std::min<int>(l[k + 1], width); ++x) ++counts[y][x];
  }
  RloImage image = MakeImage(lines, width);
  const ClipRect cuts[] = {{0, 0, width - 1, height - 1}, {37, 2, 300, 42}, {64, 0, 127, 44}};
  RestoreForms restore;
  for (unsigned forms : kForms)
    for (const ClipRect& cut : cuts)
      for (uint32_t n : {2u, 3u, 4u, 8u})
        for (int angle : {0, 90}) {
          rastel::RloTestAllowCpuForms(forms);
          SCOPED_TRACE(testing::Message() << "forms " << forms << ", 1/" << n << " angle " << angle
                                          << " cut " << cut.left << "," << cut.top);
          const auto want = ReferenceCoverage(counts, cut, {1, n, 1, n});
          const size_t W = want[0].size(), H = want.size();
          uint32_t w = 0, h = 0;
          std::vector<uint8_t> grey(W * H, 7);
          ASSERT_EQ(
              RloCoverage(&image, 1, n, 1, n, angle, &cut, grey.data(), angle ? H : W, &w, &h), 0);
          int wrong = 0;
          for (size_t i = 0; i < H; ++i)
            for (size_t j = 0; j < W; ++j)
              wrong += grey[angle ? (W - 1 - j) * H + i : i * W + j] != want[i][j];
          EXPECT_EQ(wrong, 0);
        }
  FreeImage(image);
}

TEST(Coverage, RefusesWhatItCannotShow) {
  RloImage image = MakeImage(LinesFromPixels(RandomPage(20, 10, 3, 1)));
  const ClipRect all = {0, 0, 19, 9}, beyond = {30, 0, 40, 9}, backwards = {5, 0, 4, 9};
  uint32_t w = 0, h = 0;
  uint8_t grey[400];
  EXPECT_EQ(RloCoverage(&image, 0, 2, 1, 2, 0, &all, grey, 20, &w, &h), RloErrorBadArgument);
  EXPECT_EQ(RloCoverage(&image, 1, 2, 1, 2, 45, &all, grey, 20, &w, &h), RloErrorBadArgument);
  EXPECT_EQ(RloCoverage(&image, 1, 2, 1, 2, 0, &beyond, grey, 20, &w, &h), RloErrorBadArgument);
  EXPECT_EQ(RloCoverage(&image, 1, 2, 1, 2, 0, &backwards, grey, 20, &w, &h), RloErrorBadArgument);
  EXPECT_EQ(RloCoverage(&image, 1, 2, 1, 2, 0, &all, grey, 9, &w, &h), RloErrorBadArgument);
  EXPECT_EQ(RloCoverage(&image, 2000, 1, 1, 2, 0, &all, grey, 20, &w, &h), RloErrorBadArgument);
  // The scale numbers count in their low 16 bits: 0x10001 is 1.
  EXPECT_EQ(RloCoverage(&image, 0x10001, 2, 1, 0x10002, 90, &all, grey, 20, &w, &h), 0);
  EXPECT_EQ(w, 5u);
  EXPECT_EQ(h, 10u);
  FreeImage(image);
}

}  // namespace
