// The geometry of a page view: zoom ratios, the view's size, and which part
// of the page a piece of the window needs.  Plain arithmetic, no Win32.
//
// Coordinates: "source" are the page's own pixels; the "unturned view" is
// the page scaled across and down (each by its own ratio); the "view" is the unturned view
// turned counter-clockwise by the angle (0, 90, 180, 270), as the library
// turns it.
#pragma once

#include <cstdint>

namespace rastel_view {

struct Ratio {
  uint32_t num = 1, den = 1;
};

// Reduced by the greatest common divisor.
Ratio Reduced(Ratio r);
bool operator==(Ratio a, Ratio b);
// Whether a < b as fractions.
bool Less(Ratio a, Ratio b);

// The zoom steps offered by Zoom in / Zoom out.
extern const Ratio kZoomSteps[];
extern const int kZoomStepCount;
// The next step above (up) or below (!up) `current`; `current` when none.
Ratio NextZoomStep(Ratio current, bool up);
// The largest ratio of a small denominator (at most 64) not above `target`,
// or a whole enlargement up to 4; never below 1/64.
Ratio RatioNotAbove(double target);

// Length of `length` source pixels at ratio r, as the library scales it
// (rounded to the nearest pixel, at least 1).
int32_t ScaledLength(int32_t length, Ratio r);

// The ratios across and down of the unturned page.
struct Scale {
  Ratio x, y;
};
inline Scale Both(Ratio r) { return {r, r}; }

// True shape: the factors that make a page's pixels square on the screen.
// The axis of the higher resolution keeps the zoom ratio, the other is
// enlarged by the quotient of the resolutions (a 204 x 98 dpi fax page
// gets 102/49 times as many rows).  Resolutions within 5 % of each other,
// a resolution of 0 (unknown), or `on` false give 1/1 both ways.
Scale AspectFor(uint32_t xResolution, uint32_t yResolution, bool on);
// The zoom ratio r with the aspect factors applied, reduced; a ratio whose
// terms would not fit in 16 bits is brought to the nearest one that does.
Scale Apply(Ratio r, Scale aspect);

struct Size {
  int32_t width = 0, height = 0;
};
// The view's size (turned).
Size ViewSize(Size page, Scale s, int angle);

// A piece of the view to draw: the source rectangle (inclusive) handed to
// DrawClipImageAtPoint, and where its top-left corner lands in the view.
struct Piece {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t viewX = 0, viewY = 0;
};

// The piece that covers the view rectangle [x0, x1) x [y0, y1) (view
// coordinates, inside the view).  The library computes every piece relative
// to its own rectangle, so the piece starts on a whole group of each ratio
// (a multiple of its den source pixels) and reaches a few groups beyond what is
// needed on every side: the pixels of the wanted part are then the pixels
// of the whole view, and what differs at the piece's own edges lies outside
// it.  `wholeRows`: take whole page rows (a black-and-white reduction
// across, where thinning a run can depend on the runs before it).
Piece PieceFor(Size page, Scale s, int angle, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               bool wholeRows);

// Where a page goes on paper: each page scaled to the paper at its own
// resolution (a 204 x 98 dpi page on a 600 dpi printer at 600/204 across
// and 600/98 down), reduced with its shape kept when it is larger than the
// paper, and centred.  `angle` turns it as the view does.  A page without
// resolutions is fitted to the paper.
struct PaperPlacement {
  Scale scale;
  int32_t x = 0, y = 0;  // the view's top-left corner on the paper
  Size view;             // its size (turned)
};
PaperPlacement PlaceOnPaper(Size page, uint32_t xResolution, uint32_t yResolution, int angle,
                            Size paper, uint32_t dpiX, uint32_t dpiY);

}  // namespace rastel_view
