// Painting the page window: the invalid part of the view, drawn by the
// library, and the background around it.
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "app.h"
#include "library.h"
#include "test_log.h"

namespace rastel_view {

// ---- painting

void FillBackground(HDC dc, const RECT& paint, const RECT& pageRect) {
  HBRUSH brush = GetSysColorBrush(COLOR_APPWORKSPACE);
  RECT bands[4] = {{paint.left, paint.top, paint.right, std::min(paint.bottom, pageRect.top)},
                   {paint.left, std::max(paint.top, pageRect.bottom), paint.right, paint.bottom},
                   {paint.left, std::max(paint.top, pageRect.top),
                    std::min(paint.right, pageRect.left), std::min(paint.bottom, pageRect.bottom)},
                   {std::max(paint.left, pageRect.right), std::max(paint.top, pageRect.top),
                    paint.right, std::min(paint.bottom, pageRect.bottom)}};
  for (const RECT& band : bands)
    if (band.right > band.left && band.bottom > band.top) FillRect(dc, &band, brush);
}

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  LARGE_INTEGER start, end, frequency;
  QueryPerformanceCounter(&start);
  Size client = ClientSize();
  const Page* p = CurrentPage();
  Ratio r = Reduced(CurrentRatio());
  bool grey = false;
  POINT origin{0, 0};
  RECT pageRect{0, 0, 0, 0};
  Size view = CurrentViewSize();
  if (HasImage(p)) {
    LibraryGuard guard;
    origin = Origin(view, client);
    pageRect = {origin.x, origin.y, origin.x + view.width, origin.y + view.height};
    RECT wanted;
    if (IntersectRect(&wanted, &ps.rcPaint, &pageRect)) {
      grey = GreyActive(r) && !app.greyRefused;
      // A black-and-white reduction across thins runs depending on the runs
      // before them in the line, so it is drawn from whole rows.
      bool wholeRows = !grey && r.num < r.den;
      Piece piece =
          PieceFor(PageSize(p), r, app.angle, wanted.left - origin.x, wanted.top - origin.y,
                   wanted.right - origin.x, wanted.bottom - origin.y, wholeRows);
      ClipRect rect{piece.left, piece.top, piece.right, piece.bottom};
      int x = origin.x + piece.viewX, y = origin.y + piece.viewY;
      int32_t result = DrawClipImageAtPoint(dc, &p->image, r.num, r.den, r.num, r.den, app.angle,
                                            &rect, x, y, grey ? 1 : 0);
      auto logDraw = [&](int32_t code) {
        char line[200];
        std::snprintf(
            line, sizeof line,
            "draw page=%d rect=%d,%d,%d,%d at=%d,%d scale=%u/%u angle=%d grey=%d result=%d",
            app.pageIndex + 1, rect.left, rect.top, rect.right, rect.bottom, x, y, r.num, r.den,
            app.angle, grey ? 1 : 0, code);
        TestLog(line);
      };
      logDraw(result);
      if (result == RloErrorBadArgument && grey) {
        // Too strong a reduction for grey levels: black and white instead.
        app.greyRefused = true;
        grey = false;
        piece = PieceFor(PageSize(p), r, app.angle, wanted.left - origin.x, wanted.top - origin.y,
                         wanted.right - origin.x, wanted.bottom - origin.y, r.num < r.den);
        rect = {piece.left, piece.top, piece.right, piece.bottom};
        x = origin.x + piece.viewX;
        y = origin.y + piece.viewY;
        result = DrawClipImageAtPoint(dc, &p->image, r.num, r.den, r.num, r.den, app.angle, &rect,
                                      x, y, 0);
        logDraw(result);
        PostMessageA(app.main, kStatusMessage, 0, 0);
      }
      if (result != 0) {
        FillRect(dc, &wanted, GetSysColorBrush(COLOR_APPWORKSPACE));
        if (!p->drawFailureShown) PostMessageA(app.main, kDrawFailedMessage, app.pageIndex, result);
      }
    }
  }
  // The grey drawer copies whole rows of 16 pixels, so the background comes
  // after the page.
  FillBackground(dc, ps.rcPaint, pageRect);
  QueryPerformanceCounter(&end);
  QueryPerformanceFrequency(&frequency);
  if (TestLogging()) {
    bool full = ps.rcPaint.left <= 0 && ps.rcPaint.top <= 0 && ps.rcPaint.right >= client.width &&
                ps.rcPaint.bottom >= client.height;
    POINT screen{0, 0};
    ClientToScreen(hwnd, &screen);
    long long us = (end.QuadPart - start.QuadPart) * 1000000LL / frequency.QuadPart;
    char line[240];
    std::snprintf(line, sizeof line,
                  "painted full=%d page=%d scale=%u/%u angle=%d grey=%d origin=%ld,%ld view=%d,%d "
                  "client=%ld,%ld,%d,%d us=%lld",
                  full ? 1 : 0, p ? app.pageIndex + 1 : 0, r.num, r.den, app.angle, grey ? 1 : 0,
                  origin.x, origin.y, view.width, view.height, screen.x, screen.y, client.width,
                  client.height, us);
    TestLog(line);
  }
  EndPaint(hwnd, &ps);
}

}  // namespace rastel_view
