// Images a host made whose lines or line index lead past the values in use:
// a last line whose pairs rise to the end of the store, lines that run on
// into the next one, an index that runs backwards or points past the end.
// Every geometry operation, the coders, the blank-page check, the
// expansion to bits and the drawing read and write only inside their blocks (the sanitizer
// build shows it; the store is allocated exactly) and end with a result
// code; geometry gives an image whose lines lie inside its own store.
// (Lines that end inside their values keep today's results: the reference
// comparisons of the turn, clip and scale suites show it.)
#include <gtest/gtest.h>

#include <cstring>

#include "geometry_helpers.h"
#include "rastel/platform/rlo_memory.h"
#include "unit/render/screen.h"

using namespace geometry_test;

namespace {

struct HostImage {
  std::vector<int16_t> values;
  std::vector<uint32_t> index;  // height + 1 entries
  int width;
};

RloImage Build(const HostImage& h) {
  RloImage image{};
  image.type = TypeRuns;
  image.width = static_cast<uint16_t>(h.width);
  image.height = static_cast<uint16_t>(h.index.size() - 1);
  image.runs = static_cast<int16_t*>(rastel::BlockAlloc(h.values.size() * sizeof(int16_t)));
  image.lineIndex = static_cast<uint32_t*>(rastel::BlockAlloc(h.index.size() * sizeof(uint32_t)));
  std::memcpy(image.runs, h.values.data(), h.values.size() * sizeof(int16_t));
  std::memcpy(image.lineIndex, h.index.data(), h.index.size() * sizeof(uint32_t));
  image.runsLength = h.index.back();
  return image;
}

// Every line of a result starts inside the result's store.
::testing::AssertionResult InsideItsStore(const RloImage& image) {
  const uint32_t used = image.lineIndex[image.height];
  if (used > image.runsLength) return ::testing::AssertionFailure() << "values past the store";
  for (int y = 0; y < image.height; ++y)
    if (image.lineIndex[y] > image.lineIndex[y + 1])
      return ::testing::AssertionFailure() << "index runs backwards at line " << y;
  return ::testing::AssertionSuccess();
}

const std::vector<HostImage>& Cases() {
  static const std::vector<HostImage> cases = {
      // The last line's pairs rise to the end of the store: no end values.
      {{-1, 2, 5, 8, 8, 8, -1, 2, 5, 8}, {0, 6, 10}, 8},
      {{-1, 1, 2, 3}, {0, 4}, 8},
      // Lines whose pairs rise on into the next line and to the store's end.
      {{-1, 1, 2, 3, -1, 1, 2, 3, -1, 1, 2, 3}, {0, 4, 8, 12}, 8},
      // An index running backwards, and one pointing past the values in use.
      {{-1, 8, 8, 8, -1, 2, 5, 8, 8, 8}, {0, 4, 0, 10}, 8},
      {{-1, 8, 8, 8, -1, 2, 5, 8, 8, 8}, {0, 12, 40, 10}, 8},
      // Every line the one stored line, and a store holding less than one line.
      {{-1, 3, 6, 8, 8, 8}, {0, 0, 0, 6}, 8},
      {{-1, 3}, {0, 0, 2}, 8},
      // A long rising tail across a line of real width.
      {{-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {0, 8, 16}, 16},
  };
  return cases;
}

TEST(LineReach, GeometryOfHostImagesThatLeadPastTheirValues) {
  const std::vector<HostImage>& cases = Cases();
  const ClipRect rect{1, 0, 6, 1};
  struct Op {
    const char* name;
    int32_t (*call)(const RloImage*, RloImage*);
  };
  const Op ops[] = {
      {"clip", [](const RloImage* s, RloImage* d) { return ClipRlo(s, d, 1, 0, 6, 1); }},
      {"turn 90", [](const RloImage* s, RloImage* d) { return Rotate(s, d, 90); }},
      {"turn 180", [](const RloImage* s, RloImage* d) { return Rotate(s, d, 180); }},
      {"turn 270", [](const RloImage* s, RloImage* d) { return Rotate(s, d, 270); }},
      {"scale 1/2", [](const RloImage* s, RloImage* d) { return Scale(s, d, 1, 2, 1, 2); }},
      {"scale 4/5", [](const RloImage* s, RloImage* d) { return Scale(s, d, 4, 5, 4, 5); }},
      {"scale 1/1", [](const RloImage* s, RloImage* d) { return Scale(s, d, 1, 1, 1, 1); }},
      {"scale 3/1", [](const RloImage* s, RloImage* d) { return Scale(s, d, 3, 1, 2, 1); }},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    for (const Op& op : ops) {
      RloImage src = Build(cases[c]), dst{};
      const int32_t r = op.call(&src, &dst);
      if (r == RloSuccess) {
        EXPECT_TRUE(InsideItsStore(dst)) << "case " << c << ", " << op.name;
        FreeImage(dst);
      }
      FreeImage(src);
    }
    for (int32_t angle : {0, 90, 180, 270})
      for (uint32_t num : {1u, 2u, 4u}) {
        RloImage src = Build(cases[c]), dst{};
        const ClipRect whole{0, 0, 15, 2};
        if (ScaleRotateAndClipImage(&src, &dst, num, 4, num, 4, angle, c % 2 ? &rect : &whole) ==
            RloSuccess) {
          EXPECT_TRUE(InsideItsStore(dst)) << "case " << c << ", view at " << angle;
          FreeImage(dst);
        }
        FreeImage(src);
      }
  }
}

TEST(LineReach, CodersAndBitsOfHostImagesThatLeadPastTheirValues) {
  for (size_t c = 0; c < Cases().size(); ++c) {
    for (uint32_t code : {static_cast<uint32_t>(CodeT6), static_cast<uint32_t>(CodeT4OneD)}) {
      RloImage src = Build(Cases()[c]), coded{};
      ASSERT_EQ(Compress(&src, &coded, code), RloSuccess) << "case " << c << ", code " << code;
      rastel::BlockFree(coded.runs);
      FreeImage(src);
    }
    RloImage src = Build(Cases()[c]);
    int32_t white = -1;
    EXPECT_EQ(IsWhiteImage(&src, 0, &white), RloSuccess) << "case " << c;
    EXPECT_NE(white, -1);
    std::vector<uint8_t> bits(static_cast<size_t>(src.height) * ((src.width + 31) / 32) * 4);
    EXPECT_EQ(ExpandRlosToBitmap(&src, bits.data()), RloSuccess) << "case " << c;
    FreeImage(src);
  }
}

TEST(LineReach, DrawingOfHostImagesThatLeadPastTheirValues) {
  render_test::EnsureScreen();
  render_test::Canvas canvas = render_test::MakeCanvas(40, 40, 0);
  const ClipRect rect{0, 0, 15, 2};
  for (size_t c = 0; c < Cases().size(); ++c) {
    RloImage src = Build(Cases()[c]);
    for (int32_t angle : {0, 90, 180, 270}) {
      DrawImage(canvas.dc, &src, 1, 1, 1, 1, angle);
      DrawImage(canvas.dc, &src, 1, 2, 1, 2, angle);
      DrawImage(canvas.dc, &src, 2, 1, 2, 1, angle);
      DrawClipImageAtPoint(canvas.dc, &src, 1, 1, 1, 1, angle, &rect, 0, 0, 0);
      DrawClipImageAtPoint(canvas.dc, &src, 1, 2, 1, 2, angle, &rect, 0, 0, 1);
      for (uint32_t den : {2u, 3u, 4u})
        DrawGreyClipImageAtPoint(canvas.dc, &src, 1, den, 1, den, angle, &rect, 0, 0);
      HBITMAP bitmap = nullptr;
      uint8_t* bits = nullptr;
      if (GetBitmapOfRect(&src, 1, 1, 1, 1, angle, &rect, &bitmap, &bits) == RloSuccess) {
        DeleteObject(bitmap);
        rastel::BlockFree(bits);
      }
    }
    FreeImage(src);
  }
  render_test::FreeCanvas(canvas);
}

}  // namespace
