// Moving through a document: pages, zoom, turns and scrolling.
#include <windows.h>

#include <algorithm>

#include "app.h"

namespace rastel_view {

// ---- navigation, zoom, turns

void GoToPage(int index, bool atBottom) {
  // The clamp below needs at least one page: with none its upper bound would be -1, under the
  // lower one.
  if (app.doc->pages.empty()) return;
  index = std::clamp(index, 0, static_cast<int>(app.doc->pages.size()) - 1);
  if (index == app.pageIndex) return;
  app.pageIndex = index;
  // Decoding comes before the scroll position, because the view size read next is that of the new
  // page. A full view height lies past the furthest scroll position and so stands for the bottom.
  DecodeCurrentPage();
  app.scrollY = atBottom ? CurrentViewSize().height : 0;
  app.greyRefused = false;
  Relayout();
}

// Zoom to r keeping the page point under client point (px, py) in place.
void ZoomTo(Ratio r, int px, int py) {
  Size client = ClientSize(), before = CurrentViewSize();
  POINT o = Origin(before, client);
  // The point is kept as a fraction of the view: at 300 in a view 1000 wide starting at 0, fx is
  // 0.3, and a new width of 2000 gives scrollX 600 - 300 = 300. A point beside the page counts as
  // its nearest edge.
  double fx = before.width ? std::clamp((px - o.x) / double(before.width), 0.0, 1.0) : 0;
  double fy = before.height ? std::clamp((py - o.y) / double(before.height), 0.0, 1.0) : 0;
  app.settings.zoomMode = ZoomMode::Fixed;
  app.settings.zoom = Reduced(r);
  app.greyRefused = false;
  Size after = CurrentViewSize();
  app.scrollX = static_cast<int>(fx * after.width) - px;
  app.scrollY = static_cast<int>(fy * after.height) - py;
  Relayout();
}

void ZoomStep(bool in, int px, int py) { ZoomTo(NextZoomStep(CurrentRatio(), in), px, py); }

void SetZoomMode(ZoomMode mode) {
  app.settings.zoomMode = mode;
  app.greyRefused = false;
  app.scrollX = app.scrollY = 0;
  Relayout();
}

void Turn(int quarterTurns) {
  Page* p = CurrentPage();
  if (!p) return;
  // The second remainder keeps the angle in 0 to 270 for left turns: from 0, one turn left gives
  // -90, then 270.
  p->angle = ((p->angle + 90 * quarterTurns) % 360 + 360) % 360;
  app.scrollX = app.scrollY = 0;
  Relayout();
}

void ScrollTo(int x, int y) {
  Size view = CurrentViewSize(), client = ClientSize();
  POINT before = Origin(view, client);
  app.scrollX = x;
  app.scrollY = y;
  ClampScroll(view, client);
  POINT after = Origin(view, client);
  int dx = after.x - before.x, dy = after.y - before.y;
  // At either end the clamp leaves the origin where it was, so nothing is scrolled or painted.
  if (dx == 0 && dy == 0) return;
  UpdateScrollBars(view, client);
  // Only the part that comes into view is painted.
  ScrollWindowEx(app.page, dx, dy, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
  UpdateWindow(app.page);
}

void OnScrollBar(int bar, int code) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(app.page, bar, &si);
  int pos = si.nPos, page = static_cast<int>(si.nPage);
  switch (code) {
    case SB_LINEUP:
      pos -= kLineStep;
      break;
    case SB_LINEDOWN:
      pos += kLineStep;
      break;
    case SB_PAGEUP:
      pos -= std::max(1, page - kLineStep);
      break;
    case SB_PAGEDOWN:
      pos += std::max(1, page - kLineStep);
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      pos = si.nTrackPos;
      break;
    case SB_TOP:
      pos = 0;
      break;
    case SB_BOTTOM:
      // nMax is beyond the last reachable position; ScrollTo clamps it, as it does the steps
      // above.
      pos = si.nMax;
      break;
    default:
      return;
  }
  if (bar == SB_HORZ)
    ScrollTo(pos, app.scrollY);
  else
    ScrollTo(app.scrollX, pos);
}

void PageDown(bool down) {
  Size view = CurrentViewSize(), client = ClientSize();
  const int step = std::max(1, client.height - kLineStep);
  if (down) {
    // With a view of 1000 and a client of 400, scrolling ends at 600; from there the next page
    // opens. Going up, the previous page opens at its bottom.
    if (view.height > client.height && app.scrollY < view.height - client.height)
      ScrollTo(app.scrollX, app.scrollY + step);
    else
      GoToPage(app.pageIndex + 1);
  } else {
    if (view.height > client.height && app.scrollY > 0)
      ScrollTo(app.scrollX, app.scrollY - step);
    else
      GoToPage(app.pageIndex - 1, true);
  }
}

}  // namespace rastel_view
