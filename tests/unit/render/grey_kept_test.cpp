// Grey views of dense lines keep their bit rows from one view to the next.
// Every view (the first, the second, which keeps rows, and the later ones,
// drawn from them) must show exactly what a view expanded afresh shows, for
// lines in order and lines that are not, and after a host changes its
// blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "grey_model.h"
#include "rastel/platform/test_hooks.h"
#include "rastel/render/grey.h"
#include "rastel/render/run_bits.h"
#include "screen.h"
#include "support/images.h"

using namespace render_test;
using namespace testing_rastel;

namespace {

using Raw = std::vector<std::vector<uint32_t>>;

bool GreyScreen() {
  HDC screen = GetDC(GetDesktopWindow());
  const int depth = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(GetDesktopWindow(), screen);
  return depth == 8 || depth == 16;
}

struct Ratio {
  uint32_t xNum, xDen, yNum, yDen;
};

// The canvas after a view drawn onto it (all black first, so that every
// pixel the view covers must be painted).
Raw Drawn(const RloImage& image, const Ratio& k, const ClipRect& rect, int angle, int width,
          int height) {
  Canvas c = MakeCanvas(width, height, 0);
  FillCanvas(c, 0);
  EXPECT_EQ(
      DrawGreyClipImageAtPoint(c.dc, &image, k.xNum, k.xDen, k.yNum, k.yDen, angle, &rect, 0, 0),
      0);
  Raw raw = RawPixels(c);
  FreeCanvas(c);
  return raw;
}

// Bands of three rows, each of one density (mean run lengths from one pixel
// to long runs, and blank rows), lines starting black or white, some ending
// black at the right edge; among them lines out of order as damaged data
// may give: a run that goes back, one that starts left of column 0, one
// past the right edge, and an empty pair before the end.
Lines BandsWithDamage(int width, int height, uint32_t seed) {
  const int means[] = {1, 2, 1, 3, 0, 6, 1, 20, 2, 1};
  Lines lines = BandedRuns(width, height, seed, means, 10, 0);
  for (int y = 0; y < height; ++y) {
    Line& line = lines[y];
    const size_t n = line.size();
    if (n > 12) {
      switch (y % 13) {
        case 3:  // a run that goes back over the one before
          line[n - 4] = static_cast<int16_t>(line[n - 8] + 1);
          line[n - 3] = static_cast<int16_t>(line[n - 4] + 3);
          break;
        case 6:  // a first run from left of column 0
          line[1] = -5;
          break;
        case 9:  // runs wholly past the right edge
          line.push_back(static_cast<int16_t>(width + 20));
          line.push_back(static_cast<int16_t>(width + 30));
          break;
        case 11:  // an empty pair in the middle ends the line early
          line[5] = line[6];
          break;
        default:
          break;
      }
    }
    for (int i = 0; i < 3; ++i) line.push_back(static_cast<int16_t>(width));
  }
  return lines;
}

// Every ratio counted by bits (1/2, 1/3 and 1/4 across, also as unreduced
// numbers), with several reductions down, over rectangles from the whole
// page to cuts inside words and runs, turned and not; with and without the
// AVX2 groups.  Each view is drawn without kept rows, then three times
// with them: the second view keeps rows, the third is drawn from them.
TEST(GreyKeptRows, ViewsFromKeptRowsAreThoseExpandedAfresh) {
  EnsureScreen();
  if (!GreyScreen()) GTEST_SKIP() << "no grey drawing on this screen";
  const Ratio ratios[] = {{1, 2, 1, 2}, {1, 3, 1, 3}, {1, 4, 1, 4}, {2, 4, 1, 3},
                          {1, 3, 1, 2}, {2, 6, 1, 4}, {1, 4, 1, 1}, {1, 2, 2, 3}};
  for (bool avx2 : {true, false}) {
    rastel::RloTestUseRunGroupsAvx2(avx2);
    for (int width : {61, 64, 65, 127, 129, 250, 701}) {
      RloImage image =
          MakeImage(BandsWithDamage(width, 80, static_cast<uint32_t>(width) + 3), width);
      const ClipRect rects[] = {{0, 0, width - 1, 79},
                                {1, 2, width - 2, 70},
                                {width / 3, 5, width - 1, 79},
                                {-7, -3, width + 40, 200},
                                {width / 5 + 1, 1, width / 2 + 3, 60},
                                {0, 3, width * 2 / 3, 77}};
      for (const Ratio& k : ratios) {
        for (const ClipRect& rect : rects) {
          for (int angle : {0, 90}) {
            // The largest view: 701 / 2 across, 80 down.
            const int across = angle ? 96 : 368, down = angle ? 368 : 96;
            rastel::RloTestKeepGreyRows(false);
            const Raw fresh = Drawn(image, k, rect, angle, across, down);
            rastel::RloTestKeepGreyRows(true);
            for (int time = 0; time < 3; ++time)
              EXPECT_EQ(FirstDifference(Drawn(image, k, rect, angle, across, down), fresh), "")
                  << "width " << width << " " << k.xNum << "/" << k.xDen << " " << k.yNum << "/"
                  << k.yDen << " rect from " << rect.left << "," << rect.top << " angle " << angle
                  << (avx2 ? " AVX2" : "") << " view " << time + 1;
          }
        }
      }
      FreeImage(image);
    }
  }
  rastel::RloTestUseRunGroupsAvx2(true);
  rastel::RloTestKeepGreyRows(true);
}

// A host may change the values of its blocks, or free them and have the
// same addresses for another page: lines whose values changed are expanded
// again, whatever their rows were.
TEST(GreyKeptRows, ChangedLinesAreNeverShownFromTheirOldRows) {
  EnsureScreen();
  if (!GreyScreen()) GTEST_SKIP() << "no grey drawing on this screen";
  const int width = 203, height = 60;
  const Ratio k{1, 2, 1, 2};
  const ClipRect rect{0, 0, width - 1, height - 1};
  RloImage image = MakeImage(BandsWithDamage(width, height, 11), width);
  const Lines original = LinesOf(image);
  // Every run of some lines one column to the left, of others the start of
  // a run moved into the run before (a line out of order): the same
  // lengths.  Then the lines in the other order: the same blocks.
  Lines shifted = original;
  for (int line = 0; line < height; line += 2) {
    Line& values = shifted[line];
    if (values.size() < 8 || values[1] < 1) continue;
    if (line % 4 == 0) {
      for (size_t i = 1; i + 3 < values.size() && values[i] < values[i + 1]; ++i)
        values[i] = static_cast<int16_t>(values[i] - 1);
    } else {
      values[3] = static_cast<int16_t>(values[1] - 1 > 0 ? values[1] - 1 : 0);
    }
  }
  Lines reversed(original.rbegin(), original.rend());
  for (const Lines* next : {&shifted, &reversed}) {
    RloImage copy = MakeImage(*next, width);
    rastel::RloTestKeepGreyRows(false);
    const Raw expected = Drawn(copy, k, rect, 0, 120, 40);
    FreeImage(copy);
    rastel::RloTestKeepGreyRows(true);
    // The second view keeps the rows of the image as it is.
    Drawn(image, k, rect, 0, 120, 40);
    Drawn(image, k, rect, 0, 120, 40);
    uint32_t at = 0;
    for (int line = 0; line < height; ++line) {
      image.lineIndex[line] = at;
      std::copy((*next)[line].begin(), (*next)[line].end(), image.runs + at);
      at += static_cast<uint32_t>((*next)[line].size());
    }
    for (int time = 0; time < 3; ++time)
      EXPECT_EQ(FirstDifference(Drawn(image, k, rect, 0, 120, 40), expected), "")
          << (next == &shifted ? "changed lines" : "another page") << ", view " << time + 1;
  }
  FreeImage(image);
}

// Kept rows take no blocks: views of several images and the decoder's
// start on a new one leave as many blocks as before, and an image drawn
// again after them shows its own pixels.
TEST(GreyKeptRows, TakeNoBlocks) {
  EnsureScreen();
  if (!GreyScreen()) GTEST_SKIP() << "no grey drawing on this screen";
  rastel::RloTestKeepGreyRows(true);
  const int width = 150;
  RloImage first = MakeImage(BandsWithDamage(width, 40, 5), width);
  RloImage second = MakeImage(BandsWithDamage(width, 90, 6), width);
  const ClipRect rect{0, 0, width - 1, 89};
  const Ratio k{1, 3, 1, 3};
  // The column map of the ratio stays in its cache.
  const Raw shown = Drawn(first, k, rect, 0, 60, 40);
  const long blocks = RloTestLiveBlocks();
  for (int time = 0; time < 3; ++time) {
    Drawn(first, k, rect, 0, 60, 40);
    Drawn(second, k, rect, 0, 60, 40);
    Drawn(second, k, rect, 0, 60, 40);
    EXPECT_EQ(RloTestLiveBlocks(), blocks);
  }
  RloImage none{};
  StripIndex* index = nullptr;
  EXPECT_NE(Decompress(nullptr, nullptr, 0, 100, 20, CodeT4OneD, &none, &index), 0);
  EXPECT_EQ(RloTestLiveBlocks(), blocks);
  for (int time = 0; time < 3; ++time)
    EXPECT_EQ(FirstDifference(Drawn(first, k, rect, 0, 60, 40), shown), "") << "view " << time + 1;
  EXPECT_EQ(RloTestLiveBlocks(), blocks);
  FreeImage(first);
  FreeImage(second);
}

// Real pages, dithered and photographic, at 1/2, 1/3 and 1/4 both ways,
// whole and cut, on the screen of the run, three views each.
TEST(GreyKeptRows, RealDensePagesShowWhatTheyShowExpandedAfresh) {
  EnsureScreen();
  if (!GreyScreen()) GTEST_SKIP() << "no grey drawing on this screen";
  const char* dir = std::getenv("RASTEL_PAGES");
  if (!dir) GTEST_SKIP() << "RASTEL_PAGES is not set: make it with scripts/make-pages.sh DIR";
  for (const char* name : {"dense200", "photo200"}) {
    Pixels page;
    ASSERT_TRUE(ReadPbm(std::string(dir) + "/" + name + ".pbm", page)) << name;
    const int width = static_cast<int>(page[0].size()), height = static_cast<int>(page.size());
    RloImage image = MakeImage(LinesFromPixels(page), width);
    const ClipRect rects[] = {{0, 0, width - 1, height - 1}, {333, 101, width - 97, height - 3}};
    for (uint32_t den : {2u, 3u, 4u}) {
      for (const ClipRect& rect : rects) {
        const Ratio k{1, den, 1, den};
        const int w = width / static_cast<int>(den) + 16, h = height / static_cast<int>(den) + 1;
        rastel::RloTestKeepGreyRows(false);
        const Raw fresh = Drawn(image, k, rect, 0, w, h);
        rastel::RloTestKeepGreyRows(true);
        for (int time = 0; time < 3; ++time)
          EXPECT_EQ(FirstDifference(Drawn(image, k, rect, 0, w, h), fresh), "")
              << name << " 1/" << den << " rect from " << rect.left << " "
              << "view " << time + 1;
      }
    }
    FreeImage(image);
  }
}

}  // namespace
