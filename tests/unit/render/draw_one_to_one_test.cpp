// Views drawn at 1:1 without a turn come from the page's own lines (or the
// clipped ones) instead of the scaler's copy: the bitmaps, the pixels drawn
// and the results must be those of the copy, on every page a decoder can
// hand over.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "rastel/geometry/geometry.h"
#include "rastel/render/draw.h"
#include "screen.h"
#include "support/images.h"

using namespace render_test;
using namespace testing_rastel;

namespace {

Pixels RandomPage(std::mt19937& rng, int w, int h, double black, double keep) {
  std::uniform_real_distribution<double> u(0, 1);
  Pixels p(h, PixelRow(w, 0));
  for (auto& row : p) {
    uint8_t colour = 0;
    for (auto& px : row) {
      colour = u(rng) < keep ? colour : static_cast<uint8_t>(u(rng) < black);
      px = colour;
    }
  }
  return p;
}

void FreeBits(uint8_t* bits) {
  HGLOBAL h = GlobalHandle(bits);
  GlobalUnlock(h);
  GlobalFree(h);
}

struct Made {
  int32_t result = -1;
  std::vector<uint8_t> bits;
};

// The bitmap of the old path: the combined transform's copy, expanded.
Made ThroughTheCopy(const RloImage& image, uint32_t xNum, uint32_t xDen, uint32_t yNum,
                    uint32_t yDen, int32_t angle, const ClipRect& rect) {
  Made m;
  RloImage view;
  m.result = ScaleRotateAndClipImage(&image, &view, xNum, xDen, yNum, yDen, angle, &rect);
  if (m.result != 0) return m;
  HBITMAP bitmap = nullptr;
  uint8_t* bits = nullptr;
  m.result = CreateBitmapForImage(&view, &bitmap, &bits);
  if (m.result == 0) {
    m.bits.assign(bits, bits + ((view.width + 31) / 32) * 4 * view.height);
    DeleteObject(bitmap);
    FreeBits(bits);
  }
  FreeImage(view);
  return m;
}

// The bitmap GetBitmapOfRect hands out, expected to be of `size` bytes, read
// back from the bitmap and from the block.
Made ThroughGetBitmapOfRect(const RloImage& image, uint32_t xNum, uint32_t xDen, uint32_t yNum,
                            uint32_t yDen, int32_t angle, const ClipRect& rect, size_t size) {
  Made m;
  HBITMAP bitmap = nullptr;
  uint8_t* bits = nullptr;
  m.result = GetBitmapOfRect(&image, xNum, xDen, yNum, yDen, angle, &rect, &bitmap, &bits);
  if (m.result != 0) return m;
  // Asked for more, the bitmap gives its own size: it is as large as the old.
  m.bits.resize(size + 64);
  EXPECT_EQ(GetBitmapBits(bitmap, static_cast<LONG>(size + 64), m.bits.data()),
            static_cast<LONG>(size));
  m.bits.resize(size);
  EXPECT_TRUE(std::memcmp(bits, m.bits.data(), size) == 0);
  DeleteObject(bitmap);
  FreeBits(bits);
  return m;
}

// Every way of asking for 1:1 without a turn, and near misses, on one page.
void ExpectSameAsTheCopy(const RloImage& image, const std::string& what) {
  const int w = image.width, h = image.height;
  const std::vector<ClipRect> rects = {
      {0, 0, w - 1, h - 1},          // the whole page
      {5, 3, w + 4, h + 2},          // a rectangle of the page's size elsewhere
      {0, 0, w + 20, h + 20},        // beyond the page
      {-7, -3, w / 2, h / 2},        // beyond the top left corner
      {w / 3, h / 4, w - 1, h - 1},  // at the right and bottom edges
      {1, 1, w - 2, h - 2},
      {w - 2, h - 2, w + 5, h + 5},  // two by two in the corner
      {w, 0, w + 9, h - 1},          // right of the page: refused
      {3, 3, 3, 9},                  // empty: refused
  };
  struct Ask {
    uint32_t xNum, xDen, yNum, yDen;
    int32_t angle;
  };
  const std::vector<Ask> asks = {{1, 1, 1, 1, 0},       {3, 3, 2, 2, 0},   {1, 1, 1, 1, 0x10000},
                                 {0x10001, 1, 1, 1, 0}, {1, 1, 1, 1, 360}, {1, 1, 1, 1, 90},
                                 {1, 1, 2, 2, 180},     {0, 0, 1, 1, 0},   {2, 1, 1, 1, 0},
                                 {1, 1, 1, 2, 0}};
  for (size_t r = 0; r < rects.size(); ++r)
    for (const Ask& a : asks) {
      const Made old = ThroughTheCopy(image, a.xNum, a.xDen, a.yNum, a.yDen, a.angle, rects[r]);
      const Made now = ThroughGetBitmapOfRect(image, a.xNum, a.xDen, a.yNum, a.yDen, a.angle,
                                              rects[r], old.bits.size());
      const std::string where = what + " rect " + std::to_string(r) + " scale " +
                                std::to_string(a.xNum) + "/" + std::to_string(a.xDen) + " " +
                                std::to_string(a.yNum) + "/" + std::to_string(a.yDen) + " angle " +
                                std::to_string(a.angle);
      ASSERT_EQ(now.result, old.result) << where;
      if (old.result != 0) continue;
      EXPECT_TRUE(now.bits == old.bits) << where;
    }
}

TEST(DrawOneToOne, RandomPagesAreTheCopysBitmaps) {
  std::mt19937 rng(17);
  for (int round = 0; round < 10; ++round) {
    const int w = 40 + static_cast<int>(rng() % 300), h = 12 + static_cast<int>(rng() % 60);
    const double black = (round % 5) * 0.25, keep = (round % 3) * 0.45;
    RloImage image = MakeImage(LinesFromPixels(RandomPage(rng, w, h, black, keep)), w);
    ExpectSameAsTheCopy(image, "round " + std::to_string(round));
    FreeImage(image);
  }
}

TEST(DrawOneToOne, MalformedLinesAreTheCopysBitmaps) {
  // Lines ending short of or beyond the width, of width 0, falling back,
  // repeating, negative, with values after their end, or with an index
  // share shorter than the line.
  const std::vector<Lines> cases = {
      {{-1, 0, 2, 5, 5, 5}, {-1, 1, 3, 3, 3}, {-1, 6, 7, 7, 7}, {-1, 2, 4, 4, 4}},
      {{-1, 1, 1, 1}, {-1, 2, 9, 9, 9}, {-1, 0, 9, 9, 9}},
      {{-1, 0, 0, 0}, {-1, 0, 0, 0}},
      {{-1, 0, 3, 8, 8, 8}, {-1, 5, 6, 2, 3, 8, 8, 8}},
      {{-1, 0, 3, 8, 8, 8}, {-1, 2, 8, 5, 12, 8, 8, 8}},
      {{-1, 1, 2, 8, 8, 8}, {-1, 6, 30000, 1, 2, 8, 8, 8}},
      {{-1, 3, 3, 5, 8, 8, 8}, {-1, 1, 8, 8, 8}},
      {{-1, 2, 5, 8, 8, 8, 3, 4}, {-1, 2, 5, 8, 8, 8, 8, 8, 8}, {-1, 7, 8, 8, 8}},
      {{-1, 2, 5, 8, 8, 8, 8, 8, 8, 1, 2}, {-1, 2, 5, 8, 8, 9, 9, 9}},
      {{-1, 5, 3, 8, 8, 8}, {-1, 0, 1, 8, 8, 8}},
      {{7, 1, 2, 8, 8, 8}, {-1, 6, 8, 8, 8}},
      {{-1, 1, 2, 8, 8}, {8, -1, 4, 8, 8, 8}},
      {{-1, 2, 6, 9, 9, 9}, {-1, 2, 6, 8, 8, 8}, {-1, 1, 4, 8, 8, 8}},
      {{-1, 2, 6, 6, 9, 9, 9}, {-1, 2, 6, 8, 8, 8}},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    for (const int width : {8, 6, 12}) {
      RloImage image = MakeImage(cases[c], width);
      ExpectSameAsTheCopy(image, "case " + std::to_string(c) + " width " + std::to_string(width));
      FreeImage(image);
    }
  }
  // Pages of real size with some lines broken the same ways.
  std::mt19937 rng(23);
  for (int round = 0; round < 12; ++round) {
    const int w = 100 + static_cast<int>(rng() % 100), h = 30 + static_cast<int>(rng() % 30);
    Lines lines = LinesFromPixels(RandomPage(rng, w, h, 0.5, 0.3));
    for (int k = 0; k < 3; ++k) {
      Line& l = lines[rng() % h];
      if (l.size() < 6) continue;
      const size_t at = 1 + rng() % (l.size() - 4);
      switch (round % 4) {
        case 0:
          l[at] = static_cast<int16_t>(l[at] - 3);
          break;
        case 1:
          l.resize(l.size() - 3);
          l.insert(l.end(), {static_cast<int16_t>(w + 20), static_cast<int16_t>(w + 20),
                             static_cast<int16_t>(w + 20)});
          break;  // beyond the width
        case 2:
          l.resize(l.size() - 3);
          l.insert(l.end(), {20, 20, 20});
          break;  // a short edge
        case 3:
          l.insert(l.end(), {1, 2});
          break;  // values after the end
      }
    }
    RloImage image = MakeImage(lines, w);
    ExpectSameAsTheCopy(image, "round " + std::to_string(round));
    FreeImage(image);
  }
}

TEST(DrawOneToOne, DrawnPixelsAreTheCopysBitmapBlitted) {
  std::mt19937 rng(31);
  RloImage image = MakeImage(LinesFromPixels(RandomPage(rng, 203, 77, 0.5, 0.4)), 203);
  const ClipRect clip{-4, 9, 150, 90};
  for (const int depth : {0, 8, 16, 24}) {
    Canvas now = MakeCanvas(260, 100, depth), old = MakeCanvas(260, 100, depth);
    ASSERT_EQ(DrawImage(now.dc, &image, 1, 1, 1, 1, 0), 0);
    ASSERT_EQ(DrawClipImageAtPoint(now.dc, &image, 1, 1, 1, 1, 0, &clip, 30, -5, 0), 0);
    const ClipRect whole{0, 0, 202, 76};
    for (const auto& [rect, x, y] : {std::tuple{whole, 0, 0}, std::tuple{clip, 30, -5}}) {
      RloImage view;
      ASSERT_EQ(ScaleRotateAndClipImage(&image, &view, 1, 1, 1, 1, 0, &rect), 0);
      HBITMAP bitmap = nullptr;
      uint8_t* bits = nullptr;
      ASSERT_EQ(CreateBitmapForImage(&view, &bitmap, &bits), 0);
      ASSERT_EQ(rastel::BlitMonoBitmap(old.dc, bitmap, view.width, view.height, x, y), 0);
      DeleteObject(bitmap);
      FreeBits(bits);
      FreeImage(view);
    }
    EXPECT_EQ(FirstDifference(RawPixels(now), RawPixels(old)), "") << "depth " << depth;
    FreeCanvas(now);
    FreeCanvas(old);
  }
  FreeImage(image);
}

}  // namespace
