// Helpers of the geometry tests: pixel references of the operations, random
// pages, a structural check of run-line images, and the allocation-failure
// sweep.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>

#include "rastel/platform/test_hooks.h"
#include "support/images.h"

namespace geometry_test {

using namespace testing_rastel;

inline Pixels TurnClockwise(const Pixels& p) {
  const size_t h = p.size(), w = h ? p[0].size() : 0;
  Pixels out(w, PixelRow(h, 0));
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) out[x][h - 1 - y] = p[y][x];
  return out;
}

inline Pixels TurnHalf(const Pixels& p) {
  Pixels out(p.rbegin(), p.rend());
  for (PixelRow& r : out) std::reverse(r.begin(), r.end());
  return out;
}

inline Pixels Cut(const Pixels& p, int left, int top, int right, int bottom) {
  Pixels out;
  for (int y = top; y <= bottom; ++y)
    out.emplace_back(p[y].begin() + left, p[y].begin() + right + 1);
  return out;
}

// A page of `h` rows and `w` columns; each pixel black with chance `black`,
// and a black pixel continues its row's colour with chance `keep` (long runs).
inline Pixels RandomPixels(std::mt19937& rng, int w, int h, double black, double keep = 0.0) {
  std::uniform_real_distribution<double> u(0, 1);
  Pixels p(h, PixelRow(w, 0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p[y][x] = (x > 0 && u(rng) < keep) ? p[y][x - 1] : (u(rng) < black ? 1 : 0);
  return p;
}

// Every line -1, strictly increasing non-negative columns, the right edge
// three times, and (when `exactLength`) the index holding exactly the line.
inline ::testing::AssertionResult WellFormed(const RloImage& image, bool exactLength = true) {
  if (!image.runs || !image.lineIndex) return ::testing::AssertionFailure() << "no blocks";
  if (image.lineIndex[0] != 0) return ::testing::AssertionFailure() << "lineIndex[0] != 0";
  for (uint32_t i = 0; i < image.height; ++i) {
    const uint32_t from = image.lineIndex[i], to = image.lineIndex[i + 1];
    if (to < from + 4) return ::testing::AssertionFailure() << "line " << i << " shorter than 4";
    const int16_t* l = image.runs + from;
    const uint32_t n = to - from;
    const Line line(l, l + n);
    if (l[0] != -1 || l[1] < 0)
      return ::testing::AssertionFailure() << "line " << i << ": " << Describe(line);
    uint32_t k = 1;
    while (k + 1 < n && l[k] < l[k + 1]) ++k;
    if (k + 2 >= n || l[k + 1] != l[k] || l[k + 2] != l[k])
      return ::testing::AssertionFailure() << "line " << i << " badly ended: " << Describe(line);
    if (exactLength && n != k + 3)
      return ::testing::AssertionFailure()
             << "line " << i << " longer than its values: " << Describe(line);
  }
  return ::testing::AssertionSuccess();
}

// Runs `call` with the n-th acquisition failing, n = 1, 2, ... until it
// succeeds; every failure must return `code` and leave no block behind.
// Returns the number of acquisitions of the successful call.
inline long SweepFailures(const std::function<int32_t()>& call,
                          const std::function<void()>& release, int32_t code = RloErrorNoMemory) {
  for (long n = 1;; ++n) {
    const long blocks = RloTestLiveBlocks();
    RloTestSetFailAt(n);
    const int32_t r = call();
    RloTestSetFailAt(0);
    if (r == RloSuccess) {
      release();
      return n;
    }
    EXPECT_EQ(r, code) << "with acquisition " << n << " failing";
    EXPECT_EQ(RloTestLiveBlocks(), blocks) << "with acquisition " << n << " failing";
    if (n > 200) {
      ADD_FAILURE() << "the call never succeeds";
      return n;
    }
  }
}

}  // namespace geometry_test
