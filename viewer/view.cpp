/*
 * Does the arithmetic between page pixels and view pixels in exact integer fractions, so that
 * separately drawn pieces line up. ScaledLength is the shared rounding rule: ViewSize uses it for
 * the whole page and PieceFor for each piece. PieceFor turns the wanted rectangle back to the
 * unturned view, widens it to source groups through SourceSpan, then turns the resulting position
 * forward again.
 */
#include "view.h"

#include <algorithm>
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

Size ViewSize(Size page, Ratio r, int angle) {
  Size s{ScaledLength(page.width, r), ScaledLength(page.height, r)};
  if (angle == 90 || angle == 270) std::swap(s.width, s.height);
  return s;
}

namespace {

// Rounds down for negative a as well, where plain division would round towards zero: -1 by 3 gives
// -1. Needs b above 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Source span [first, last] that covers view span [v0, v1) at r, widened by
// `margin` groups and starting on a group; cut to [0, length - 1].
void SourceSpan(int64_t v0, int64_t v1, Ratio r, int32_t length, int margin, int32_t& first,
                int32_t& last) {
  // At 1/4 with margin 2, view span [10, 20) gives 31 to 89, and the start then drops to the group
  // boundary at 28.
  int64_t s0 = FloorDiv(v0 * r.den, r.num) - 1 - int64_t{margin} * r.den;
  int64_t s1 = (v1 * r.den + r.num - 1) / r.num + 1 + int64_t{margin} * r.den;
  s0 = std::max<int64_t>(0, FloorDiv(s0, r.den) * r.den);
  s1 = std::min<int64_t>(length - 1, s1);
  first = static_cast<int32_t>(s0);
  last = static_cast<int32_t>(std::max(s0, s1));
}

}  // namespace

Piece PieceFor(Size page, Ratio r, int angle, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               bool wholeRows) {
  r = Reduced(r);
  int32_t fullW = ScaledLength(page.width, r), fullH = ScaledLength(page.height, r);
  // The wanted part in unturned view coordinates.
  int64_t ux0, ux1, uy0, uy1;
  // Undoes the turn. A mirrored range swaps its ends to stay half-open: at 90 degrees with fullW
  // 100, rows [10, 30) come from columns [70, 90).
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
    SourceSpan(ux0, ux1, r, page.width, kMargin, p.left, p.right);
  }
  SourceSpan(uy0, uy1, r, page.height, kMargin, p.top, p.bottom);
  // Where the piece lies in the unturned view: its first column and row
  // are whole groups, so they land exactly; its size is the library's.
  int32_t ox = static_cast<int32_t>(int64_t{p.left} * r.num / r.den);
  // Exact because the start is a multiple of den: source 28 at 1/4 lands on 7.
  int32_t oy = static_cast<int32_t>(int64_t{p.top} * r.num / r.den);
  int32_t w = ScaledLength(p.right - p.left + 1, r), h = ScaledLength(p.bottom - p.top + 1, r);
  // Turns the position forward again; on a mirrored axis the piece's far end becomes its view
  // origin, hence the subtraction of w or h. The margin can put this origin left of or above the
  // wanted rectangle.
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

}  // namespace rastel_view
