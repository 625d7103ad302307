/*
 * Shows the pages as a scrolling column of fixed-height cells, so that a page's index and its
 * place convert by one multiplication or division. The window procedure turns scrolling and clicks
 * into SetScroll and GoToPage, and Paint draws just the cells that meet the invalid area, decoding
 * each when it is reached. UpdateThumbnails is the way in from outside, and it reads the current
 * page from the shared app state. The scroll offset is a single variable here, so the code serves
 * one pane at a time.
 */
#include "thumbnails.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app.h"
#include "test_log.h"

namespace rastel_view {

const char kThumbnailsClass[] = "RastelViewThumbnails";

namespace {

constexpr int kCell = 168;  // height of one page's cell
constexpr int kBox = 120;   // the thumbnail's box: kBox wide, kBoxHeight high
// Margin, box and a gap of 2 take 150 of the cell's 168, leaving 18 for the page number; a change
// to one of these sizes must leave room for the label.
constexpr int kBoxHeight = 144;
constexpr int kMargin = 4;

// Pixels of the column hidden above the pane. SetScroll is the only place that changes it and
// keeps it in range.
int g_scroll = 0;

int Count() { return static_cast<int>(app.doc->pages.size()); }

int ClientHeight(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return r.bottom;
}

void SetScroll(HWND hwnd, int y) {
  // Three pages make 504; in a pane 400 high the furthest offset is 104. A column shorter than the
  // pane stays at 0.
  const int most = std::max(0, Count() * kCell - ClientHeight(hwnd));
  y = std::clamp(y, 0, most);
  if (y != g_scroll) {
    g_scroll = y;
    InvalidateRect(hwnd, nullptr, FALSE);
  }
  // Set even when the offset did not move, since the number of pages or the pane's height may have
  // changed.
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  // The scroll range includes its last value, hence one less than the column's height.
  si.nMax = std::max(0, Count() * kCell - 1);
  si.nPage = static_cast<UINT>(ClientHeight(hwnd));
  si.nPos = g_scroll;
  SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

// The thumbnail's scale: the page's true shape fitted into the box.
Scale ThumbnailScale(const Page& p) {
  Scale aspect = AspectFor(p.image.xResolution, p.image.yResolution, app.settings.trueShape);
  double w = p.image.width * double(aspect.x.num) / aspect.x.den;
  double h = p.image.height * double(aspect.y.num) / aspect.y.den;
  // On a quarter turn the page's width runs down the box, so the sides are swapped before fitting.
  if (p.angle == 90 || p.angle == 270) std::swap(w, h);
  // The tighter side decides: 1700 by 2200 with square pixels gives the smaller of 120/1700 and
  // 144/2200, about 0.065. Rounding must not go up, or the thumbnail would outgrow its box.
  Ratio r = RatioNotAbove(std::min(kBox / w, kBoxHeight / h));
  return Apply(r, aspect);
}

void PaintCell(HDC dc, int index, int top, int width) {
  RECT cell{0, top, width, top + kCell};
  FillRect(dc, &cell, GetSysColorBrush(COLOR_BTNFACE));
  DecodePage(*app.doc, index);
  const Page& p = app.doc->pages[index];
  const int boxLeft = (width - kBox) / 2, boxTop = top + kMargin;
  // A page that could not be decoded keeps an empty cell with its number. The state is read
  // atomically, as a background thread may be decoding too.
  if (p.state.load() == kDecoded) {
    Scale s = ThumbnailScale(p);
    Size view = ViewSize(PageSize(&p), s, p.angle);
    POINT origin{boxLeft + (kBox - view.width) / 2, boxTop + (kBoxHeight - view.height) / 2};
    RECT wanted{origin.x, origin.y, origin.x + view.width, origin.y + view.height};
    bool grey = GreyActive(s);
    DrawViewPart(dc, p, s, p.angle, origin, wanted, grey, index + 1);
    // The grey drawer paints whole rows of 16 pixels: the cell's face again
    // beside the thumbnail.
    RECT right{wanted.right, top, width, top + kCell};
    FillRect(dc, &right, GetSysColorBrush(COLOR_BTNFACE));
    if (index == app.pageIndex) {
      // Two passes, 3 and 2 pixels out, make a frame 2 thick with a gap of 1 around the thumbnail.
      // It is drawn after the fill on the right, which would wipe its edge.
      RECT frame{wanted.left - 3, wanted.top - 3, wanted.right + 3, wanted.bottom + 3};
      for (int k = 0; k < 2; ++k) {
        FrameRect(dc, &frame, GetSysColorBrush(COLOR_HIGHLIGHT));
        InflateRect(&frame, -1, -1);
      }
    }
  }
  std::string label = std::to_string(index + 1);
  RECT text{0, top + kMargin + kBoxHeight + 2, width, top + kCell};
  SetBkMode(dc, TRANSPARENT);
  DrawTextA(dc, label.c_str(), -1, &text, DT_CENTER | DT_TOP | DT_SINGLELINE);
}

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  // With an offset of 100, a paint area from 100 down starts at 200 / 168 = 1, the second page.
  const int first = std::max(0, (static_cast<int>(ps.rcPaint.top) + g_scroll) / kCell);
  // With no pages this is -1: the loop does not run and the fill below covers the whole area.
  const int last = std::min(Count() - 1, (static_cast<int>(ps.rcPaint.bottom) + g_scroll) / kCell);
  for (int i = first; i <= last; ++i) PaintCell(dc, i, i * kCell - g_scroll, client.right);
  const int end = (last + 1) * kCell - g_scroll;
  if (end < ps.rcPaint.bottom) {
    RECT rest{0, std::max<int>(end, ps.rcPaint.top), client.right, ps.rcPaint.bottom};
    FillRect(dc, &rest, GetSysColorBrush(COLOR_BTNFACE));
  }
  if (TestLogging()) {
    POINT screen{0, 0};
    ClientToScreen(hwnd, &screen);
    char line[160];
    std::snprintf(line, sizeof line,
                  "thumbnails client=%ld,%ld,%ld,%ld cell=%d scroll=%d pages=%d-%d", screen.x,
                  screen.y, client.right, client.bottom, kCell, g_scroll, first + 1, last + 1);
    TestLog(line);
  }
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ThumbnailsProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      // Paint covers the whole invalid area itself, so erasing first would only add flicker.
      return 1;
    case WM_SIZE:
      // A taller pane can make the old offset too large; this clamps it and renews the scroll bar.
      SetScroll(hwnd, g_scroll);
      return 0;
    case WM_VSCROLL: {
      SCROLLINFO si{};
      si.cbSize = sizeof si;
      si.fMask = SIF_ALL;
      GetScrollInfo(hwnd, SB_VERT, &si);
      int y = g_scroll;
      switch (LOWORD(wParam)) {
        case SB_LINEUP:
          y -= kCell / 4;
          break;
        case SB_LINEDOWN:
          y += kCell / 4;
          break;
        case SB_PAGEUP:
          y -= ClientHeight(hwnd);
          break;
        case SB_PAGEDOWN:
          y += ClientHeight(hwnd);
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          y = si.nTrackPos;
          break;
        default:
          return 0;
      }
      SetScroll(hwnd, y);
      return 0;
    }
    case WM_MOUSEWHEEL:
      SetScroll(hwnd, g_scroll - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * kCell / 2);
      return 0;
    case WM_LBUTTONDOWN: {
      int index = (static_cast<short>(HIWORD(lParam)) + g_scroll) / kCell;
      if (index >= 0 && index < Count()) GoToPage(index);
      // Focus goes to the page window, so that the keyboard keeps working on the page after a
      // click.
      SetFocus(app.page);
      return 0;
    }
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterThumbnails(HINSTANCE instance) {
  RegisterChildClass(instance, kThumbnailsClass, ThumbnailsProc, IDC_HAND);
}

void UpdateThumbnails() {
  HWND hwnd = app.thumbnails;
  if (!hwnd || !IsWindowVisible(hwnd)) return;
  // The current page in sight.
  const int top = app.pageIndex * kCell, height = ClientHeight(hwnd);
  // Scrolls no further than needed: for index 5 in a pane 600 high at offset 0, the cell ends at
  // 1008, so the offset becomes 408.
  int y = g_scroll;
  if (top < y) y = top;
  if (top + kCell > y + height) y = top + kCell - height;
  if (Count() == 0) y = 0;
  SetScroll(hwnd, y);
  // The frame can move to another cell without any scrolling, in which case SetScroll repaints
  // nothing.
  InvalidateRect(hwnd, nullptr, FALSE);
}

}  // namespace rastel_view
