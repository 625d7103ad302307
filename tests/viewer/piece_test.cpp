// The viewer's pieces (viewer/view.cpp): the part of the view that a paint
// needs, drawn on its own with DrawClipImageAtPoint from the rectangle and
// at the point PieceFor gives, shows exactly the pixels of the whole view
// there, for reductions, 1:1 and enlargements, every quarter turn, black
// and white and grey.  Natively, on a 16-bit screen of our own GDI.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rastel/image/rlo_image.h"
#include "screen.h"
#include "support/images.h"
#include "viewer/view.h"

namespace {

using rastel_view::Both;
using rastel_view::Piece;
using rastel_view::PieceFor;
using rastel_view::Ratio;
using rastel_view::Scale;
using rastel_view::Size;
using render_test::Canvas;

// A part of the bundled sample page with text and drawing, 501 x 601
// pixels: odd sizes, so that no ratio divides it evenly.
RloImage SamplePart() {
  std::vector<uint8_t> file = testing_rastel::ReadFileBytes(RASTEL_SAMPLE_PAGE);
  EXPECT_FALSE(file.empty());
  RloImage page{}, part{};
  uint32_t number = 1;
  EXPECT_EQ(ReadCompressedImage(&page, &number, &file, testing_rastel::ReadFromVector), 0);
  EXPECT_EQ(ClipRlo(&page, &part, 150, 700, 650, 1300), 0);
  testing_rastel::FreeImage(page);
  return part;
}

using Raw = std::vector<std::vector<uint32_t>>;

Raw Cut(const Raw& all, int x0, int y0, int x1, int y1) {
  Raw out;
  for (int y = y0; y < y1; ++y) out.emplace_back(all[y].begin() + x0, all[y].begin() + x1);
  return out;
}

TEST(ViewerPieces, EveryPieceShowsThePixelsOfTheWholeView) {
  RloImage page = SamplePart();
  const Size size{page.width, page.height};
  ASSERT_EQ(size.width, 501);
  // The same ratio both ways, and true-shape pairs of a 204 x 98 dpi page
  // (rows 102/49 times the columns' ratio) and of a 100 x 200 dpi page.
  const Scale scales[] = {Both({1, 8}),        Both({1, 7}),         Both({10, 57}),
                          Both({1, 3}),        Both({14, 25}),       Both({1, 2}),
                          Both({2, 3}),        Both({1, 1}),         Both({2, 1}),
                          Both({3, 1}),        {{2, 7}, {204, 343}}, {{1, 3}, {34, 49}},
                          {{1, 1}, {102, 49}}, {{1, 4}, {1, 2}},     {{2, 1}, {1, 1}}};
  for (Scale sc : scales) {
    const Ratio r = sc.x;
    const bool reduced = sc.x.num < sc.x.den && sc.y.num < sc.y.den;
    for (int angle : {0, 90, 180, 270}) {
      for (int grey : {0, 1}) {
        if (grey && !reduced) continue;
        const Size view = rastel_view::ViewSize(size, sc, angle);
        const int depth = grey ? 0 : 1;
        Canvas whole = render_test::MakeCanvas(view.width, view.height, depth);
        ClipRect all{0, 0, page.width - 1, page.height - 1};
        ASSERT_EQ(DrawClipImageAtPoint(whole.dc, &page, sc.x.num, sc.x.den, sc.y.num, sc.y.den,
                                       angle, &all, 0, 0, grey),
                  0);
        const Raw expected = render_test::RawPixels(whole);
        render_test::FreeCanvas(whole);
        // Wanted parts: the corners, the middle, thin strips, and parts
        // starting at odd places.
        const int w = view.width, h = view.height;
        const int parts[][4] = {
            {0, 0, w / 3, h / 4}, {w / 2, h / 2, w, h},         {w / 5, h / 3, w / 2 + 1, h / 2},
            {w - 1, 0, w, h},     {0, h / 2 + 3, w, h / 2 + 4}, {w / 7 + 1, h - h / 6, w - 2, h},
            {0, 0, w, h}};
        for (const auto& p : parts) {
          int x0 = std::min(p[0], w - 1), y0 = std::min(p[1], h - 1);
          int x1 = std::max(x0 + 1, p[2]), y1 = std::max(y0 + 1, p[3]);
          const bool wholeRows = !grey && r.num < r.den;
          Piece piece = PieceFor(size, sc, angle, x0, y0, x1, y1, wholeRows);
          Canvas canvas = render_test::MakeCanvas(w, h, depth);
          ClipRect rect{piece.left, piece.top, piece.right, piece.bottom};
          ASSERT_EQ(DrawClipImageAtPoint(canvas.dc, &page, sc.x.num, sc.x.den, sc.y.num, sc.y.den,
                                         angle, &rect, piece.viewX, piece.viewY, grey),
                    0);
          std::string difference = render_test::FirstDifference(
              Cut(render_test::RawPixels(canvas), x0, y0, x1, y1), Cut(expected, x0, y0, x1, y1));
          render_test::FreeCanvas(canvas);
          EXPECT_EQ(difference, "")
              << r.num << "/" << r.den << "," << sc.y.num << "/" << sc.y.den << " angle " << angle
              << " grey " << grey << ", view part " << x0 << "," << y0 << " - " << x1 << "," << y1
              << " from rectangle " << rect.left << "," << rect.top << "," << rect.right << ","
              << rect.bottom;
        }
      }
    }
  }
  testing_rastel::FreeImage(page);
}

// True shape: the axis of the higher resolution keeps the zoom, the other
// gets the quotient; near-equal or unknown resolutions, or the switch off,
// leave the pixels as they are; terms beyond 16 bits are brought in range.
TEST(ViewerTrueShape, AspectFactors) {
  struct Case {
    uint32_t xRes, yRes;
    bool on;
    Ratio x, y;
  } cases[] = {{204, 98, true, {1, 1}, {102, 49}}, {204, 196, true, {1, 1}, {1, 1}},
               {98, 204, true, {102, 49}, {1, 1}}, {204, 98, false, {1, 1}, {1, 1}},
               {200, 0, true, {1, 1}, {1, 1}},     {300, 286, true, {1, 1}, {1, 1}},
               {300, 280, true, {1, 1}, {15, 14}}};
  for (const Case& c : cases) {
    Scale a = rastel_view::AspectFor(c.xRes, c.yRes, c.on);
    EXPECT_TRUE(a.x == c.x && a.y == c.y) << c.xRes << " x " << c.yRes;
  }
  Scale s = rastel_view::Apply({2, 7}, rastel_view::AspectFor(204, 98, true));
  EXPECT_TRUE((s.x == Ratio{2, 7} && s.y == Ratio{204, 343}));
  s = rastel_view::Apply({1, 64}, rastel_view::AspectFor(30000, 7, true));
  EXPECT_LE(s.y.num, 32767u);
  EXPECT_LE(s.y.den, 32767u);
  EXPECT_NEAR(double(s.y.num) / s.y.den, 30000.0 / 7 / 64, 0.01);
}

// Print layout: a page at its own size on the paper (each axis by the
// printer's resolution over the page's), reduced with its shape kept when
// it does not fit, and centred.
TEST(ViewerPrint, PagesAtTheirResolutionOnThePaper) {
  using rastel_view::PlaceOnPaper;
  // A 204 x 98 dpi fax page on Letter at 300 dpi: 2541 x 3300, centred.
  auto p = PlaceOnPaper({1728, 1078}, 204, 98, 0, {2550, 3300}, 300, 300);
  EXPECT_EQ(p.view.width, 2541);
  EXPECT_EQ(p.view.height, 3300);
  EXPECT_EQ(p.x, 4);
  EXPECT_EQ(p.y, 0);
  // Turned, it is too wide: reduced the same both ways, inside the paper,
  // its physical shape kept.
  p = PlaceOnPaper({1728, 1078}, 204, 98, 90, {2550, 3300}, 300, 300);
  EXPECT_LE(p.view.width, 2550);
  EXPECT_LE(p.view.height, 3300);
  EXPECT_GE(p.view.width, 2500);
  EXPECT_NEAR(double(p.view.height) / p.view.width, (1728.0 / 204) / (1078.0 / 98), 0.01);
  // A small page at 600 dpi on a 600 dpi printer: its own pixels.
  p = PlaceOnPaper({300, 200}, 600, 600, 0, {5100, 6600}, 600, 600);
  EXPECT_TRUE((p.scale.x == Ratio{1, 1} && p.scale.y == Ratio{1, 1}));
  EXPECT_EQ(p.x, 2400);
  EXPECT_EQ(p.y, 3200);
  // No resolution: fitted.
  p = PlaceOnPaper({1000, 1000}, 0, 0, 0, {500, 800}, 300, 300);
  EXPECT_EQ(p.view.width, 500);
}

// Zoom steps go through the listed ratios in order both ways and stop at
// the ends; fitting never picks a ratio above the target, nor one far below.
TEST(ViewerZoom, StepsAndFits) {
  Ratio r{1, 8};
  int steps = 0;
  while (true) {
    Ratio next = rastel_view::NextZoomStep(r, true);
    if (next == r) break;
    EXPECT_TRUE(rastel_view::Less(r, next));
    r = next;
    ++steps;
  }
  EXPECT_EQ(steps, rastel_view::kZoomStepCount - 1);
  EXPECT_TRUE((r == Ratio{4, 1}));
  EXPECT_TRUE((rastel_view::NextZoomStep({3, 5}, false) == Ratio{1, 2}));
  EXPECT_TRUE((rastel_view::NextZoomStep({3, 5}, true) == Ratio{2, 3}));
  for (double target : {0.001, 0.1, 0.1754, 0.3333, 0.5, 0.56, 0.999, 1.0, 2.5, 9.0}) {
    Ratio fit = rastel_view::RatioNotAbove(target);
    if (target >= 1) {
      // Enlargements are whole, up to 4.
      EXPECT_TRUE((fit == Ratio{static_cast<uint32_t>(std::min(target, 4.0)), 1})) << target;
      continue;
    }
    EXPECT_LE(double(fit.num) / fit.den, std::max(target, 1.0 / 64) + 1e-12) << target;
    EXPECT_GE(double(fit.num) / fit.den, target * 0.97) << target;
  }
}

}  // namespace
