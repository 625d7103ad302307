#include "view.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace rastel_view {

// Must stay in ascending order, because NextZoomStep returns the first match it meets.
const Ratio kZoomSteps[] = {{1, 8}, {1, 7}, {1, 6}, {1, 5}, {1, 4}, {1, 3},
                            {1, 2}, {2, 3}, {1, 1}, {2, 1}, {3, 1}, {4, 1}};
const int kZoomStepCount = sizeof kZoomSteps / sizeof kZoomSteps[0];

Ratio Reduced(Ratio r) {
  uint32_t g = std::gcd(r.num, r.den);
  if (g > 1) {
    r.num /= g;
    r.den /= g;
  }
  return r;
}

// Cross-multiplied in 64 bits, so nothing overflows or rounds, and 2/4 equals 1/2.
bool operator==(Ratio a, Ratio b) { return uint64_t{a.num} * b.den == uint64_t{b.num} * a.den; }
bool Less(Ratio a, Ratio b) { return uint64_t{a.num} * b.den < uint64_t{b.num} * a.den; }

// The current ratio need not be a step itself: from 3/5, up gives 2/3 and down gives 1/2.
Ratio NextZoomStep(Ratio current, bool up) {
  if (up) {
    for (int i = 0; i < kZoomStepCount; ++i)
      if (Less(current, kZoomSteps[i])) return kZoomSteps[i];
  } else {
    for (int i = kZoomStepCount - 1; i >= 0; --i)
      if (Less(kZoomSteps[i], current)) return kZoomSteps[i];
  }
  return current;
}

Ratio RatioNotAbove(double target) {
  if (target >= 1) return {static_cast<uint32_t>(std::min(4.0, target)), 1};
  Ratio best{1, 64};
  // Tries the largest numerator for each denominator; for 0.4 it finds 1/3, then 2/5, which no
  // later one beats. If every numerator is 0, 1/64 stays.
  for (uint32_t den = 2; den <= 64; ++den) {
    uint32_t num = static_cast<uint32_t>(target * den);
    if (num >= 1 && Less(best, Ratio{num, den})) best = {num, den};
  }
  return Reduced(best);
}

int32_t ScaledLength(int32_t length, Ratio r) {
  r = Reduced(r);
  int64_t v = (int64_t{length} * r.num + r.den / 2) / r.den;
  return static_cast<int32_t>(std::max<int64_t>(1, v));
}

Scale AspectFor(uint32_t xResolution, uint32_t yResolution, bool on) {
  Scale a{{1, 1}, {1, 1}};
  if (!on || xResolution == 0 || yResolution == 0) return a;
  uint32_t hi = std::max(xResolution, yResolution), lo = std::min(xResolution, yResolution);
  if (uint64_t{hi} * 100 <= uint64_t{lo} * 105) return a;
  Ratio f = Reduced({hi, lo});
  if (xResolution > yResolution)
    a.y = f;
  else
    a.x = f;
  return a;
}

namespace {

// num/den with both terms at most 32767: the library reads them as 16-bit.
Ratio Fit16(uint64_t num, uint64_t den) {
  uint64_t g = std::gcd(num, den);
  num /= g;
  den /= g;
  if (num <= 32767 && den <= 32767) return {static_cast<uint32_t>(num), static_cast<uint32_t>(den)};
  double v = double(num) / double(den);
  // The best of the denominators that keep both terms in range.
  Ratio best{1, 1};
  double bestError = 1e300;
  uint64_t maxDen = v > 1 ? static_cast<uint64_t>(32767 / v) : 32767;
  for (uint64_t d = std::max<uint64_t>(1, maxDen / 2); d <= maxDen; ++d) {
    uint64_t n = static_cast<uint64_t>(v * double(d) + 0.5);
    if (n < 1 || n > 32767) continue;
    double e = std::abs(double(n) / double(d) - v);
    if (e < bestError) {
      bestError = e;
      best = {static_cast<uint32_t>(n), static_cast<uint32_t>(d)};
    }
  }
  return Reduced(best);
}

}  // namespace

Scale Apply(Ratio r, Scale aspect) {
  return {Fit16(uint64_t{r.num} * aspect.x.num, uint64_t{r.den} * aspect.x.den),
          Fit16(uint64_t{r.num} * aspect.y.num, uint64_t{r.den} * aspect.y.den)};
}

Size ViewSize(Size page, Scale s, int angle) {
  Size v{ScaledLength(page.width, s.x), ScaledLength(page.height, s.y)};
  if (angle == 90 || angle == 270) std::swap(v.width, v.height);
  return v;
}

namespace {

// Rounds down for negative a as well, where plain division would round towards zero: -1 by 3 gives
// -1. Needs b above 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Source span [first, last] that covers view span [v0, v1) at r, widened by
// `margin` groups and starting on a group; cut to [0, length - 1].
void SourceSpan(int64_t v0, int64_t v1, Ratio r, int32_t length, int margin, int32_t& first,
                int32_t& last) {
  int64_t s0 = FloorDiv(v0 * r.den, r.num) - 1 - int64_t{margin} * r.den;
  int64_t s1 = (v1 * r.den + r.num - 1) / r.num + 1 + int64_t{margin} * r.den;
  s0 = std::max<int64_t>(0, FloorDiv(s0, r.den) * r.den);
  // Ending on a whole group too (or at the page's edge), the piece's scaled
  // length is exact, so that a piece placed from its far edge (turned
  // views) lands where the whole view has it.
  s1 = std::min<int64_t>(length - 1, (s1 / r.den + 1) * r.den - 1);
  first = static_cast<int32_t>(s0);
  last = static_cast<int32_t>(std::max(s0, s1));
}

}  // namespace

Piece PieceFor(Size page, Scale s, int angle, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               bool wholeRows) {
  const Ratio rx = Reduced(s.x), ry = Reduced(s.y);
  int32_t fullW = ScaledLength(page.width, rx), fullH = ScaledLength(page.height, ry);
  // The wanted part in unturned view coordinates.
  int64_t ux0, ux1, uy0, uy1;
  switch (angle) {
    case 90:
      ux0 = fullW - y1;
      ux1 = fullW - y0;
      uy0 = x0;
      uy1 = x1;
      break;
    case 180:
      ux0 = fullW - x1;
      ux1 = fullW - x0;
      uy0 = fullH - y1;
      uy1 = fullH - y0;
      break;
    case 270:
      ux0 = y0;
      ux1 = y1;
      uy0 = fullH - x1;
      uy1 = fullH - x0;
      break;
    default:
      ux0 = x0;
      ux1 = x1;
      uy0 = y0;
      uy1 = y1;
      break;
  }
  const int kMargin = 2;
  Piece p;
  if (wholeRows) {
    p.left = 0;
    p.right = page.width - 1;
  } else {
    SourceSpan(ux0, ux1, rx, page.width, kMargin, p.left, p.right);
  }
  SourceSpan(uy0, uy1, ry, page.height, kMargin, p.top, p.bottom);
  // Where the piece lies in the unturned view: its first column and row
  // are whole groups, so they land exactly; its size is the library's.
  int32_t ox = static_cast<int32_t>(int64_t{p.left} * rx.num / rx.den);
  int32_t oy = static_cast<int32_t>(int64_t{p.top} * ry.num / ry.den);
  int32_t w = ScaledLength(p.right - p.left + 1, rx), h = ScaledLength(p.bottom - p.top + 1, ry);
  switch (angle) {
    case 90:
      p.viewX = oy;
      p.viewY = fullW - ox - w;
      break;
    case 180:
      p.viewX = fullW - ox - w;
      p.viewY = fullH - oy - h;
      break;
    case 270:
      p.viewX = fullH - oy - h;
      p.viewY = ox;
      break;
    default:
      p.viewX = ox;
      p.viewY = oy;
      break;
  }
  return p;
}

PaperPlacement PlaceOnPaper(Size page, uint32_t xResolution, uint32_t yResolution, int angle,
                            Size paper, uint32_t dpiX, uint32_t dpiY) {
  PaperPlacement p;
  const bool turned = angle == 90 || angle == 270;
  if (xResolution == 0 || yResolution == 0 || dpiX == 0 || dpiY == 0) {
    // Unknown size: fitted, pixels square.
    double w = turned ? page.height : page.width, h = turned ? page.width : page.height;
    Ratio r = RatioNotAbove(std::min(paper.width / w, paper.height / h));
    p.scale = Both(r);
  } else {
    Scale natural{Reduced({dpiX, xResolution}), Reduced({dpiY, yResolution})};
    double w = page.width * double(dpiX) / xResolution,
           h = page.height * double(dpiY) / yResolution;
    if (turned) std::swap(w, h);
    double fit = std::min(paper.width / w, paper.height / h);
    if (fit >= 1) {
      p.scale = Apply({1, 1}, natural);
    } else {
      // The largest reduction of small terms that fits, the same both ways.
      Ratio f{1, 64};
      for (uint32_t den = 1; den <= 64; ++den) {
        uint32_t num = static_cast<uint32_t>(fit * den);
        if (num >= 1 && num <= den && Less(f, Ratio{num, den})) f = {num, den};
      }
      p.scale = Apply(Reduced(f), natural);
    }
  }
  p.view = ViewSize(page, p.scale, angle);
  p.x = std::max(0, (paper.width - p.view.width) / 2);
  p.y = std::max(0, (paper.height - p.view.height) / 2);
  return p;
}

}  // namespace rastel_view
