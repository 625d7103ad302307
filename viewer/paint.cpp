// Painting the page window: the invalid part of the view, drawn by the
// library, and the background around it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app.h"
#include "library.h"
#include "test_log.h"

namespace rastel_view {

// ---- painting

void FillBackground(HDC dc, const RECT& paint, const RECT& pageRect) {
  // The bands lie above, below, left and right of the page, the side ones limited to the page's
  // rows so that none overlap. With an empty page rectangle at 0,0 the second band alone covers
  // the client part of the paint area.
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

std::string ScaleText(Scale s) {
  std::string x = std::to_string(s.x.num) + "/" + std::to_string(s.x.den);
  // Equal scales give one ratio, such as 1/2; unequal ones give both, such as 1/2,1/1.
  if (s.x.num == s.y.num && s.x.den == s.y.den) return x;
  return x + "," + std::to_string(s.y.num) + "/" + std::to_string(s.y.den);
}

// Draws the part of the view inside `wanted`, which is in device pixels, and returns the library's
// result, 0 for success. `grey` goes in as the wish and comes back as what was used, so a caller
// can tell that the drawing fell back to black and white.
int32_t DrawViewPart(HDC dc, const Page& p, Scale s, int angle, POINT origin, const RECT& wanted,
                     bool& grey, int pageNumber) {
  // Held until the return, so it spans both the first attempt and the retry.
  LibraryGuard guard;
  s = {Reduced(s.x), Reduced(s.y)};
  auto draw = [&](bool inGrey) {
    // A black-and-white reduction across thins runs depending on the runs
    // before them in the line, so it is drawn from whole rows.
    bool wholeRows = !inGrey && s.x.num < s.x.den;
    // Taking the origin away turns device pixels into view pixels. The piece that comes back holds
    // the page rectangle to draw and, in viewX and viewY, where it starts in the view; adding the
    // origin again gives the device point.
    Piece piece = PieceFor(PageSize(&p), s, angle, wanted.left - origin.x, wanted.top - origin.y,
                           wanted.right - origin.x, wanted.bottom - origin.y, wholeRows);
    ClipRect rect{piece.left, piece.top, piece.right, piece.bottom};
    int x = origin.x + piece.viewX, y = origin.y + piece.viewY;
    int32_t result = DrawClipImageAtPoint(dc, &p.image, s.x.num, s.x.den, s.y.num, s.y.den, angle,
                                          &rect, x, y, inGrey ? 1 : 0);
    if (TestLogging()) {
      char line[240];
      std::snprintf(line, sizeof line,
                    "draw page=%d rect=%d,%d,%d,%d at=%d,%d scale=%s angle=%d grey=%d result=%d",
                    pageNumber, rect.left, rect.top, rect.right, rect.bottom, x, y,
                    ScaleText(s).c_str(), angle, inGrey ? 1 : 0, result);
      TestLog(line);
    }
    return result;
  };
  int32_t result = draw(grey);
  // Only a bad-argument result in grey leads to a second attempt; other failures go straight back
  // to the caller.
  if (result == RloErrorBadArgument && grey) {
    // Too strong a reduction for grey levels: black and white instead.
    grey = false;
    result = draw(false);
  }
  return result;
}

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  LARGE_INTEGER start, end, frequency;
  QueryPerformanceCounter(&start);
  Size client = ClientSize();
  const Page* p = CurrentPage();
  Scale s = CurrentScale();
  s = {Reduced(s.x), Reduced(s.y)};
  const int angle = CurrentAngle();
  bool grey = false;
  POINT origin{0, 0};
  // Stays empty when there is no image, which makes the background fill cover the whole paint
  // area.
  RECT pageRect{0, 0, 0, 0};
  Size view = CurrentViewSize();
  if (HasImage(p)) {
    origin = Origin(view, client);
    pageRect = {origin.x, origin.y, origin.x + view.width, origin.y + view.height};
    RECT wanted;
    // When only background is invalid there is no overlap, and the library is not called.
    if (IntersectRect(&wanted, &ps.rcPaint, &pageRect)) {
      grey = GreyActive(s) && !app.greyRefused;
      bool asked = grey;
      int32_t result = DrawViewPart(dc, *p, s, angle, origin, wanted, grey, app.pageIndex + 1);
      // Grey was asked for and came back false, so the refusal is remembered and later paints skip
      // the failing attempt until a change of page or zoom clears the flag. The message is posted,
      // not sent, so it is handled after this paint.
      if (asked && !grey) {
        app.greyRefused = true;
        PostMessageA(app.main, kStatusMessage, 0, 0);
      }
      if (result != 0) {
        // FillBackground leaves the page's rectangle alone, so a failed drawing has to be covered
        // here.
        FillRect(dc, &wanted, GetSysColorBrush(COLOR_APPWORKSPACE));
        // Posted for the same reason, with the page index and the result as its parameters.
        // failureShown keeps further paints of the same page from reporting again.
        if (!p->failureShown) PostMessageA(app.main, kDrawFailedMessage, app.pageIndex, result);
      }
    }
  }
  // The grey drawer copies whole rows of 16 pixels, so the background comes
  // after the page.
  FillBackground(dc, ps.rcPaint, pageRect);
  // Taken before any logging, so the time covers drawing but not the writing of the log.
  QueryPerformanceCounter(&end);
  QueryPerformanceFrequency(&frequency);
  if (TestLogging()) {
    bool full = ps.rcPaint.left <= 0 && ps.rcPaint.top <= 0 && ps.rcPaint.right >= client.width &&
                ps.rcPaint.bottom >= client.height;
    POINT screen{0, 0};
    ClientToScreen(hwnd, &screen);
    // Multiplying first keeps the precision: 25000 ticks at 10000000 a second give 2500
    // microseconds.
    long long us = (end.QuadPart - start.QuadPart) * 1000000LL / frequency.QuadPart;
    char line[280];
    std::snprintf(line, sizeof line,
                  "painted full=%d page=%d scale=%s angle=%d grey=%d origin=%ld,%ld view=%d,%d "
                  "client=%ld,%ld,%d,%d us=%lld",
                  full ? 1 : 0, p ? app.pageIndex + 1 : 0, ScaleText(s).c_str(), angle,
                  grey ? 1 : 0, origin.x, origin.y, view.width, view.height, screen.x, screen.y,
                  client.width, client.height, us);
    TestLog(line);
    // A partial paint does not count, since the page would not yet be wholly on the screen.
    if (!app.firstPaintLogged && HasImage(p) && full) {
      // From the open (and from the process's start) to the end of the
      // first page's first paint.
      app.firstPaintLogged = true;
      long long sinceOpen = (end.QuadPart - app.opened.QuadPart) * 1000000LL / frequency.QuadPart;
      FILETIME created, exited, kernel, user, now;
      GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
      GetSystemTimeAsFileTime(&now);
      ULARGE_INTEGER c{{created.dwLowDateTime, created.dwHighDateTime}};
      ULARGE_INTEGER n{{now.dwLowDateTime, now.dwHighDateTime}};
      // File times count in units of 100 nanoseconds, so ten of them make a microsecond.
      long long sinceStart = static_cast<long long>(n.QuadPart - c.QuadPart) / 10;
      TestLog("first-paint page=" + std::to_string(app.pageIndex + 1) +
              " pages=" + std::to_string(app.doc->pages.size()) +
              " open-us=" + std::to_string(sinceOpen) + " start-us=" + std::to_string(sinceStart));
    }
  }
  EndPaint(hwnd, &ps);
}

}  // namespace rastel_view
