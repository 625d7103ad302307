// rastel-view: a viewer of scanned document pages on rastel.dll.
//
// A plain Win32 program and the model of a host of the library: pages are
// decoded once when a file is opened (ReadCompressedImage), every WM_PAINT
// draws only the invalid part of the view with DrawClipImageAtPoint (a
// rectangle of page pixels drawn at a point of the window), grey views are
// offered where IsScaleToGreySupported says the screen allows them, and the
// pages' blocks are released when the file is closed.
//
//   rastel-view [--settings FILE] [--test-log FILE] [FILE.tif]
//
// --settings chooses the settings file (see settings.h); --test-log is the
// test mode (see test_log.h).
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "document.h"
#include "resource.h"
#include "settings.h"
#include "test_log.h"
#include "view.h"
#ifdef RASTEL_TEST_HOOKS
#include "rastel/platform/test_hooks.h"
#endif

namespace rastel_view {
namespace {

// Shows one page of an open TIFF file in a child window, with a menu and a status bar around it.
// The state shared by both window procedures sits in the global app. Commands and keys change app
// and call Relayout, which limits the scroll position, refreshes bars and menu and invalidates the
// page window; Paint later reads the same state and draws. Scrolling goes through ScrollTo
// instead, which moves the pixels already drawn. Paint posts its news to the main window rather
// than showing it, so that no message box opens in the middle of painting.
const char kMainClass[] = "RastelViewMain";
const char kPageClass[] = "RastelViewPage";
const char kAppName[] = "rastel-view";
const char kGreyTip[] = "Grey views need a screen of 8 or 16 bits per pixel";
constexpr UINT kOpenMessage = WM_APP + 1;        // lParam: new std::string* path
constexpr UINT kDrawFailedMessage = WM_APP + 2;  // wParam: page index, lParam: code
constexpr UINT kStatusMessage = WM_APP + 3;      // the status bar is out of date
constexpr int kLineStep = 48;                    // pixels per arrow key or wheel notch

// The state of the one viewer window. pageIndex is valid whenever the document has pages, angle is
// 0, 90, 180 or 270, and the scroll offsets are in pixels of the scaled, turned view, not of the
// page.
struct App {
  HINSTANCE instance = nullptr;
  HWND main = nullptr, page = nullptr, status = nullptr;
  HACCEL accelerators = nullptr;
  std::string settingsPath;
  Settings settings;
  Document document;
  int pageIndex = 0;
  int angle = 0;
  bool greySupported = false;
  int depth = 0;
  bool greyRefused = false;  // the library refused grey at this scale; drawn in black and white
  int scrollX = 0, scrollY = 0;
};
App app;

// ---- the current view

const Page* CurrentPage() {
  // nullptr stands for no open file. The index needs no check here, since opening and closing set
  // it to 0 and GoToPage clamps it.
  if (app.document.pages.empty()) return nullptr;
  return &app.document.pages[app.pageIndex];
}

// True for a decoded page. A failed page has a cleared image of size 0, so callers test this
// before they use PageSize, which CurrentRatio divides by.
bool HasImage(const Page* p) { return p && p->code == 0; }

Size PageSize(const Page* p) { return {p->image.width, p->image.height}; }

Size ClientSize() {
  RECT r;
  GetClientRect(app.page, &r);
  return {r.right, r.bottom};
}

Ratio CurrentRatio() {
  const Page* p = CurrentPage();
  if (app.settings.zoomMode == ZoomMode::Fixed || !HasImage(p)) return app.settings.zoom;
  Size page = PageSize(p);
  // After a quarter turn the page's height runs across the window, so the sides change places
  // before the division.
  if (app.angle == 90 || app.angle == 270) std::swap(page.width, page.height);
  Size client = ClientSize();
  // A window shrunk to nothing counts as one pixel, which keeps the ratio above 0.
  double across = std::max(1, client.width) / double(page.width);
  double down = std::max(1, client.height) / double(page.height);
  return RatioNotAbove(app.settings.zoomMode == ZoomMode::FitPage ? std::min(across, down)
                                                                  : across);
}

// Grey applies to reductions alone. A refusal by the library is not counted here; Paint and
// UpdateStatus look at greyRefused themselves.
bool GreyActive(Ratio r) { return app.settings.grey && app.greySupported && r.num < r.den; }

// The size of the scaled and turned view. It is {0, 0} without a decoded page, which leaves the
// scroll range empty and the whole window to the background.
Size CurrentViewSize() {
  const Page* p = CurrentPage();
  if (!HasImage(p)) return {0, 0};
  return ViewSize(PageSize(p), CurrentRatio(), app.angle);
}

// The view's top-left corner in client pixels: centred when it is smaller
// than the window, else where the scroll bars put it.
POINT Origin(Size view, Size client) {
  // Each axis is decided by itself. A view 600 wide in a window 1000 wide starts at 200; one 1400
  // wide with scrollX 150 starts at -150.
  POINT o;
  o.x = view.width < client.width ? (client.width - view.width) / 2 : -app.scrollX;
  o.y = view.height < client.height ? (client.height - view.height) / 2 : -app.scrollY;
  return o;
}

// Reducing first lets the two tests below recognise whole scales: 4/2 becomes 2/1 and reads "2x",
// 3/3 reads "1:1", and 2/6 reads "1/3".
std::string RatioText(Ratio r) {
  r = Reduced(r);
  if (r.num == r.den) return "1:1";
  if (r.den == 1) return std::to_string(r.num) + "x";
  return std::to_string(r.num) + "/" + std::to_string(r.den);
}

// ---- window state: scroll bars, title, status bar, menu

void ClampScroll(Size view, Size client) {
  // The furthest offset puts the view's last pixel at the window's edge: 1000 in a window of 400
  // allows 0 to 600. A view that fits gets 0.
  app.scrollX = std::clamp(app.scrollX, 0, std::max(0, view.width - client.width));
  app.scrollY = std::clamp(app.scrollY, 0, std::max(0, view.height - client.height));
}

// Scroll bars that are not needed are disabled, not hidden. Hiding one would change the client
// size and so bring another WM_SIZE and Relayout.
void UpdateScrollBars(Size view, Size client) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
  // nMax is the last position, inclusive, hence the -1. For a view of 1000 and a window of 400
  // Windows stops the thumb at 999 - 400 + 1 = 600, the same limit as in ClampScroll.
  si.nMax = std::max(0, view.width - 1);
  si.nPage = static_cast<UINT>(std::max(0, client.width));
  si.nPos = app.scrollX;
  SetScrollInfo(app.page, SB_HORZ, &si, TRUE);
  si.nMax = std::max(0, view.height - 1);
  si.nPage = static_cast<UINT>(std::max(0, client.height));
  si.nPos = app.scrollY;
  SetScrollInfo(app.page, SB_VERT, &si, TRUE);
}

void SetStatus(int part, const std::string& text) {
  SendMessageA(app.status, SB_SETTEXTA, part, reinterpret_cast<LPARAM>(text.c_str()));
}

// Fills the five parts: page, zoom, turn, grey state and image data. With no file the first says
// so and the others are emptied, so nothing of a closed document stays behind.
void UpdateStatus() {
  const Page* p = CurrentPage();
  if (!p) {
    for (int i = 0; i < 5; ++i) SetStatus(i, i == 0 ? "no file" : "");
    return;
  }
  SetStatus(0, "page " + std::to_string(app.pageIndex + 1) + " of " +
                   std::to_string(app.document.pages.size()));
  Ratio r = CurrentRatio();
  std::string zoom = RatioText(r);
  if (app.settings.zoomMode == ZoomMode::FitPage) zoom = "fit page, " + zoom;
  if (app.settings.zoomMode == ZoomMode::FitWidth) zoom = "fit width, " + zoom;
  SetStatus(1, zoom);
  SetStatus(2, app.angle == 0 ? "upright" : "turned " + std::to_string(app.angle) + "\xb0");
  // The order of the tests matters: the screen's limit comes before the user's choice, then
  // whether the scale is a reduction, and last whether the library refused it. greyRefused
  // therefore has a say only where grey would otherwise be drawn.
  std::string grey = !app.greySupported   ? "black and white (no grey on this screen)"
                     : !app.settings.grey ? "black and white"
                     : !GreyActive(r)     ? "grey (when reduced)"
                     : app.greyRefused    ? "grey not possible at this scale"
                                          : "grey";
  SetStatus(3, grey);
  // A page that failed to decode can still be visited; this part then gives the reason in place of
  // the size.
  if (HasImage(p)) {
    SetStatus(4, std::to_string(p->image.width) + " x " + std::to_string(p->image.height) +
                     " pixels, " + std::to_string(p->image.xResolution) + " x " +
                     std::to_string(p->image.yResolution) + " dpi");
  } else {
    SetStatus(4, std::string(ResultMessage(p->code)) + " (" + std::to_string(p->code) + ")");
  }
}

void UpdateMenu() {
  HMENU menu = GetMenu(app.main);
  bool open = !app.document.pages.empty();
  // With no document this is -1, but the open flag already disables the commands that compare
  // against it.
  int last = static_cast<int>(app.document.pages.size()) - 1;
  auto enable = [&](UINT id, bool on) {
    EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
  };
  auto check = [&](UINT id, bool on) {
    CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
  };
  enable(IDM_CLOSE, open);
  enable(IDM_FIRST_PAGE, open && app.pageIndex > 0);
  enable(IDM_PREVIOUS_PAGE, open && app.pageIndex > 0);
  enable(IDM_NEXT_PAGE, open && app.pageIndex < last);
  enable(IDM_LAST_PAGE, open && app.pageIndex < last);
  check(IDM_FIT_PAGE, app.settings.zoomMode == ZoomMode::FitPage);
  check(IDM_FIT_WIDTH, app.settings.zoomMode == ZoomMode::FitWidth);
  check(IDM_ACTUAL_SIZE,
        app.settings.zoomMode == ZoomMode::Fixed && app.settings.zoom == Ratio{1, 1});
  enable(IDM_GREY, app.greySupported);
  // The setting can stay on while the screen cannot show grey; the check mark then stays off.
  check(IDM_GREY, app.greySupported && app.settings.grey);
}

void UpdateRecentMenu() {
  // The submenu is found by position: the first menu of the bar, then its item at index 2. Moving
  // items in the menu resource needs a change here too.
  HMENU file = GetSubMenu(GetMenu(app.main), 0);
  HMENU recent = GetSubMenu(file, 2);
  if (!recent) return;
  while (GetMenuItemCount(recent) > 0) DeleteMenu(recent, 0, MF_BYPOSITION);
  if (app.settings.recent.empty()) {
    // The placeholder borrows the first recent id. Were it sent all the same, OnCommand would
    // ignore it, because its range is empty when the list is.
    AppendMenuA(recent, MF_STRING | MF_GRAYED, IDM_RECENT_FIRST, "(none)");
    return;
  }
  for (size_t i = 0; i < app.settings.recent.size(); ++i) {
    // A '&' of the file name shows as itself, not as a mnemonic.
    std::string name;
    for (char c : app.settings.recent[i]) name += c == '&' ? std::string("&&") : std::string(1, c);
    // The '&' before the number makes the digit the item's key. The ids run on from
    // IDM_RECENT_FIRST in list order, and OnCommand turns them back into an index.
    std::string item = "&" + std::to_string(i + 1) + " " + name;
    AppendMenuA(recent, MF_STRING, IDM_RECENT_FIRST + i, item.c_str());
  }
}

void UpdateTitle() {
  std::string title =
      app.document.pages.empty() ? std::string(kAppName) : app.document.name + " - " + kAppName;
  SetWindowTextA(app.main, title.c_str());
}

// After any change of what is shown: repaint the whole view.
void Relayout() {
  // The sizes are taken once and shared by the steps below. Clamping comes before the scroll bars,
  // which show the clamped offsets. The invalidation asks for no erasing, since Paint fills the
  // whole area.
  Size view = CurrentViewSize(), client = ClientSize();
  ClampScroll(view, client);
  UpdateScrollBars(view, client);
  UpdateStatus();
  UpdateMenu();
  InvalidateRect(app.page, nullptr, FALSE);
}

// After a document is closed.  The test build links the library with its
// resource counters: they show what the library still holds.  The viewer
// releases page blocks with the system's GlobalFree, which the counters do
// not see, so every block handed over stays counted.
void LogLibraryCounts() {
#ifdef RASTEL_TEST_HOOKS
  TestLog("library blocks=" + std::to_string(RloTestLiveBlocks()) +
          " gdi=" + std::to_string(RloTestLiveGdiObjects()) +
          " received=" + std::to_string(BlocksReceived()));
#endif
}

// ---- messages

void ShowMessage(const std::string& text) {
  // The log copy puts " | " for each line break, so that a message stays one log line. It is
  // written before the box opens, because MessageBoxA does not return until the user closes it.
  std::string logged = text;
  for (size_t at; (at = logged.find('\n')) != std::string::npos;) logged.replace(at, 1, " | ");
  TestLog("message " + logged);
  MessageBoxA(app.main, text.c_str(), kAppName, MB_OK | MB_ICONWARNING);
}

// ---- files

void SaveAllSettings() {
  // The normal position is the restored rectangle even while the window is maximized or minimized,
  // so the size to go back to is kept apart from the maximized flag. If it cannot be read, the
  // earlier values are saved again.
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (app.main && GetWindowPlacement(app.main, &placement)) {
    const RECT& r = placement.rcNormalPosition;
    app.settings.left = r.left;
    app.settings.top = r.top;
    app.settings.width = r.right - r.left;
    app.settings.height = r.bottom - r.top;
    app.settings.maximized = placement.showCmd == SW_SHOWMAXIMIZED;
  }
  SaveSettings(app.settingsPath, app.settings);
}

// The document is emptied before the title and layout are refreshed, because both read it to tell
// that no file is open.
void CloseFile() {
  CloseDocument(app.document);
  LogLibraryCounts();
  app.pageIndex = 0;
  app.angle = 0;
  app.scrollX = app.scrollY = 0;
  UpdateTitle();
  Relayout();
}

// Decodes the new file into a separate Document first, then swaps it in. Up to the swap nothing in
// app has changed, so a failure can simply return.
void OpenFile(const std::string& path) {
  Document opened;
  std::string failures;
  if (!OpenDocument(path, opened, failures)) {
    // The file cannot be shown at all; what was open stays open.
    ShowMessage(failures);
    return;
  }
  bool replacing = !app.document.pages.empty();
  // The old blocks must go before the assignment below, which would drop the pointers to them
  // without freeing anything.
  CloseDocument(app.document);
  if (replacing) LogLibraryCounts();
  app.document = std::move(opened);
  app.pageIndex = 0;
  app.angle = 0;
  app.scrollX = app.scrollY = 0;
  app.greyRefused = false;
  char full[MAX_PATH];
  // GetFullPathNameA returns the length on success, but the size needed when the buffer is too
  // small. A value of sizeof full or more therefore falls back to the path as given, as does 0.
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  std::string fullPath = n > 0 && n < sizeof full ? std::string(full, n) : path;
  RememberFile(app.settings, fullPath);
  size_t slash = fullPath.find_last_of("\\/");
  // The folder, without its last slash, is where ChooseFile starts next time.
  if (slash != std::string::npos) app.settings.folder = fullPath.substr(0, slash);
  UpdateRecentMenu();
  SaveSettings(app.settingsPath, app.settings);
  TestLog("open " + app.document.name + " pages=" + std::to_string(app.document.pages.size()));
  UpdateTitle();
  Relayout();
  // Pages that failed are reported last. The message box runs its own message loop, and the paints
  // it handles need the new document and layout in place.
  if (!failures.empty()) ShowMessage(failures);
}

void ChooseFile() {
  char file[MAX_PATH] = "";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = app.main;
  // The filter is a list of pairs, text then pattern, parted by zero bytes. The literal's own
  // ending supplies the second zero that closes the list.
  ofn.lpstrFilter = "TIFF files (*.tif, *.tiff)\0*.tif;*.tiff\0All files (*.*)\0*.*\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = app.settings.folder.empty() ? nullptr : app.settings.folder.c_str();
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  // The dialog returns 0 on cancel as well as on error; both leave the current document alone.
  if (GetOpenFileNameA(&ofn)) OpenFile(file);
}

// ---- navigation, zoom, turns

void GoToPage(int index) {
  if (app.document.pages.empty()) return;
  // Out-of-range requests stop at the first or last page, so the previous and next commands can
  // pass index - 1 or + 1 unchecked.
  index = std::clamp(index, 0, static_cast<int>(app.document.pages.size()) - 1);
  if (index == app.pageIndex) return;
  app.pageIndex = index;
  // A new page starts at its top, while the sideways position is kept. Grey is tried again, as the
  // refusal belonged to the page before.
  app.scrollY = 0;
  app.greyRefused = false;
  Relayout();
}

// Zoom to r keeping the page point under client point (px, py) in place.
void ZoomTo(Ratio r, int px, int py) {
  // The old size and origin must be taken before the zoom settings change, since both are worked
  // out from them.
  Size client = ClientSize(), before = CurrentViewSize();
  POINT o = Origin(before, client);
  // The point is kept as a fraction of the view. With a view 800 wide centred in a window of 1000,
  // the origin is 100 and px 500 gives 0.5. A point beside the page counts as its nearest edge.
  double fx = before.width ? std::clamp((px - o.x) / double(before.width), 0.0, 1.0) : 0;
  double fy = before.height ? std::clamp((py - o.y) / double(before.height), 0.0, 1.0) : 0;
  app.settings.zoomMode = ZoomMode::Fixed;
  app.settings.zoom = Reduced(r);
  app.greyRefused = false;
  Size after = CurrentViewSize();
  // Continuing the example, a new width of 1600 gives 0.5 * 1600 - 500 = 300, which puts view
  // pixel 800 back under client point 500. Results out of range, negative ones included, are
  // clamped in Relayout.
  app.scrollX = static_cast<int>(fx * after.width) - px;
  app.scrollY = static_cast<int>(fy * after.height) - py;
  Relayout();
}

// The step starts from the scale on show, so zooming out of a fit mode goes on from what the user
// sees.
void ZoomStep(bool in, int px, int py) { ZoomTo(NextZoomStep(CurrentRatio(), in), px, py); }

void SetZoomMode(ZoomMode mode) {
  app.settings.zoomMode = mode;
  app.greyRefused = false;
  app.scrollX = app.scrollY = 0;
  Relayout();
}

void Turn(int quarterTurns) {
  // In C++ the remainder of a negative number is negative, hence the second wrap: from 0, one turn
  // of -1 gives -90, then 270. From 270, a turn of +1 gives 360, then 0.
  app.angle = ((app.angle + 90 * quarterTurns) % 360 + 360) % 360;
  app.scrollX = app.scrollY = 0;
  Relayout();
}

// Moves the view to an offset that may lie out of range. The shift is measured between the clamped
// origins, so pushing against an edge, or along an axis where the view is centred, gives 0 and
// paints nothing.
void ScrollTo(int x, int y) {
  Size view = CurrentViewSize(), client = ClientSize();
  POINT before = Origin(view, client);
  app.scrollX = x;
  app.scrollY = y;
  ClampScroll(view, client);
  POINT after = Origin(view, client);
  int dx = after.x - before.x, dy = after.y - before.y;
  if (dx == 0 && dy == 0) return;
  UpdateScrollBars(view, client);
  // Only the part that comes into view is painted.
  ScrollWindowEx(app.page, dx, dy, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
  // Painting the uncovered strip at once keeps the picture in step with the scroll bar while the
  // thumb is dragged.
  UpdateWindow(app.page);
}

void OnScrollBar(int bar, int code) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  // SIF_ALL includes the track position in 32 bits. The scroll message itself carries 16, too few
  // for a view taller than 65535 pixels.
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
      // A page step leaves 48 pixels of the old view visible: in a window 400 high it moves 352.
      // In a very small window it still moves by 1.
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
      // This lies beyond the last offset that can be reached; ScrollTo clamps it.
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

// ---- painting

void FillBackground(HDC dc, const RECT& paint, const RECT& pageRect) {
  HBRUSH brush = GetSysColorBrush(COLOR_APPWORKSPACE);
  // The bands are above and below the page over the full width, then left and right of it between
  // those two. With the empty page rectangle used when there is no image, the second band covers
  // the whole paint area. Bands turned inside out by the min and max are skipped.
  RECT bands[4] = {{paint.left, paint.top, paint.right, std::min(paint.bottom, pageRect.top)},
                   {paint.left, std::max(paint.top, pageRect.bottom), paint.right, paint.bottom},
                   {paint.left, std::max(paint.top, pageRect.top),
                    std::min(paint.right, pageRect.left), std::min(paint.bottom, pageRect.bottom)},
                   {std::max(paint.left, pageRect.right), std::max(paint.top, pageRect.top),
                    paint.right, std::min(paint.bottom, pageRect.bottom)}};
  for (const RECT& band : bands)
    if (band.right > band.left && band.bottom > band.top) FillRect(dc, &band, brush);
}

// Draws the invalid part of the page, then the background around it, and logs what was done in
// test mode. BeginPaint clips the device context to the invalid region, so a piece larger than
// asked for does no harm.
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
    origin = Origin(view, client);
    pageRect = {origin.x, origin.y, origin.x + view.width, origin.y + view.height};
    RECT wanted;
    // Nothing is drawn when the invalid part misses the page, as when only the surround is
    // uncovered.
    if (IntersectRect(&wanted, &ps.rcPaint, &pageRect)) {
      grey = GreyActive(r) && !app.greyRefused;
      // A black-and-white reduction across thins runs depending on the runs
      // before them in the line, so it is drawn from whole rows.
      bool wholeRows = !grey && r.num < r.den;
      // PieceFor takes the wanted area in view coordinates, hence the origin subtracted. It gives
      // the rectangle of page pixels to draw and, in viewX and viewY, where that lands in the
      // view; adding the origin turns this back into window coordinates.
      Piece piece =
          PieceFor(PageSize(p), r, app.angle, wanted.left - origin.x, wanted.top - origin.y,
                   wanted.right - origin.x, wanted.bottom - origin.y, wholeRows);
      ClipRect rect{piece.left, piece.top, piece.right, piece.bottom};
      int x = origin.x + piece.viewX, y = origin.y + piece.viewY;
      int32_t result = DrawClipImageAtPoint(dc, &p->image, r.num, r.den, r.num, r.den, app.angle,
                                            &rect, x, y, grey ? 1 : 0);
      // The lambda captures by reference, so its second call logs the rectangle, position and grey
      // flag as they are by then.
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
        // The piece must be worked out again, as black and white needs whole rows here: grey was
        // active, so the scale is a reduction.
        piece = PieceFor(PageSize(p), r, app.angle, wanted.left - origin.x, wanted.top - origin.y,
                         wanted.right - origin.x, wanted.bottom - origin.y, r.num < r.den);
        rect = {piece.left, piece.top, piece.right, piece.bottom};
        x = origin.x + piece.viewX;
        y = origin.y + piece.viewY;
        result = DrawClipImageAtPoint(dc, &p->image, r.num, r.den, r.num, r.den, app.angle, &rect,
                                      x, y, 0);
        logDraw(result);
        // The status bar still says grey. It is refreshed through a posted message, once this
        // paint is over.
        PostMessageA(app.main, kStatusMessage, 0, 0);
      }
      if (result != 0) {
        // A failed draw may leave the area untouched, and FillBackground skips the page rectangle,
        // so it is filled here.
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
    // True when the whole window was painted, which tells a full repaint from a strip uncovered by
    // scrolling.
    bool full = ps.rcPaint.left <= 0 && ps.rcPaint.top <= 0 && ps.rcPaint.right >= client.width &&
                ps.rcPaint.bottom >= client.height;
    POINT screen{0, 0};
    ClientToScreen(hwnd, &screen);
    // Multiplying before dividing keeps the fraction: 25,000 ticks at 10,000,000 per second give
    // 2500 microseconds.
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
  // EndPaint also releases the device context from BeginPaint, so each way through this function
  // has to reach it.
  EndPaint(hwnd, &ps);
}

// ---- window procedures

LRESULT CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_SIZE:
      // In a fit mode a new window size means a new scale, at which grey may work. A fixed scale
      // does not change with the window, so its refusal stands.
      if (app.settings.zoomMode != ZoomMode::Fixed) app.greyRefused = false;
      Relayout();
      return 0;
    case WM_HSCROLL:
      OnScrollBar(SB_HORZ, LOWORD(wParam));
      return 0;
    case WM_VSCROLL:
      OnScrollBar(SB_VERT, LOWORD(wParam));
      return 0;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_LEFT:
          ScrollTo(app.scrollX - kLineStep, app.scrollY);
          return 0;
        case VK_RIGHT:
          ScrollTo(app.scrollX + kLineStep, app.scrollY);
          return 0;
        case VK_UP:
          ScrollTo(app.scrollX, app.scrollY - kLineStep);
          return 0;
        case VK_DOWN:
          ScrollTo(app.scrollX, app.scrollY + kLineStep);
          return 0;
      }
      break;
    case WM_MOUSEWHEEL: {
      // A positive count means the wheel turned away from the user. That zooms in with Ctrl, and
      // otherwise lowers the offset: 2 notches scroll 96 pixels up, or to the left with Shift.
      int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
      WORD keys = GET_KEYSTATE_WPARAM(wParam);
      if (notches == 0) return 0;
      if (keys & MK_CONTROL) {
        // Wheel messages give the pointer in screen coordinates, which are negative on a monitor
        // left of or above the main one; the casts to short keep the sign. ZoomTo needs client
        // coordinates.
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ScreenToClient(hwnd, &at);
        for (int i = 0; i < std::abs(notches); ++i) ZoomStep(notches > 0, at.x, at.y);
      } else if (keys & MK_SHIFT) {
        ScrollTo(app.scrollX - notches * kLineStep, app.scrollY);
      } else {
        ScrollTo(app.scrollX, app.scrollY - notches * kLineStep);
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
      // Clicking a child window does not focus it by itself, and the arrow keys arrive at the
      // window that has the focus.
      SetFocus(hwnd);
      return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      std::string text = std::string(kAppName) + " " + RASTEL_VIEW_VERSION +
                         "\nA viewer of scanned document pages, drawn by rastel.dll.\n\nScreen: " +
                         std::to_string(app.depth) + " bits per pixel; grey views " +
                         (app.greySupported ? "available." : "not available.");
      SetDlgItemTextA(dialog, IDC_ABOUT_TEXT, text.c_str());
      TestLog("about " + std::string(RASTEL_VIEW_VERSION));
      return TRUE;
    }
    case WM_COMMAND:
      // IDCANCEL also comes from the Esc key and the close box, which have to end the dialog too.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

void OnCommand(UINT id) {
  // Menu and keyboard zooms have no pointer position, so they hold the middle of the window in
  // place.
  Size client = ClientSize();
  switch (id) {
    case IDM_OPEN:
      ChooseFile();
      break;
    case IDM_CLOSE:
      CloseFile();
      break;
    case IDM_EXIT:
      DestroyWindow(app.main);
      break;
    case IDM_FIRST_PAGE:
      GoToPage(0);
      break;
    case IDM_PREVIOUS_PAGE:
      GoToPage(app.pageIndex - 1);
      break;
    case IDM_NEXT_PAGE:
      GoToPage(app.pageIndex + 1);
      break;
    case IDM_LAST_PAGE:
      GoToPage(static_cast<int>(app.document.pages.size()) - 1);
      break;
    case IDM_FIT_PAGE:
      SetZoomMode(ZoomMode::FitPage);
      break;
    case IDM_FIT_WIDTH:
      SetZoomMode(ZoomMode::FitWidth);
      break;
    case IDM_ACTUAL_SIZE:
      ZoomTo({1, 1}, client.width / 2, client.height / 2);
      break;
    case IDM_ZOOM_IN:
      ZoomStep(true, client.width / 2, client.height / 2);
      break;
    case IDM_ZOOM_OUT:
      ZoomStep(false, client.width / 2, client.height / 2);
      break;
    case IDM_TURN_LEFT:
      Turn(1);
      break;
    case IDM_TURN_RIGHT:
      Turn(-1);
      break;
    case IDM_GREY:
      // The menu item is greyed out on such a screen; this test also covers a command that arrives
      // by another way.
      if (app.greySupported) {
        app.settings.grey = !app.settings.grey;
        app.greyRefused = false;
        Relayout();
      }
      break;
    case IDM_REFRESH:
      Relayout();
      break;
    case IDM_ABOUT:
      DialogBoxParamA(app.instance, MAKEINTRESOURCEA(IDD_ABOUT), app.main, AboutProc, 0);
      break;
    default:
      if (id >= IDM_RECENT_FIRST && id < IDM_RECENT_FIRST + app.settings.recent.size()) {
        // A copy is needed: OpenFile takes its path by reference and passes the settings to
        // RememberFile while still using it, so a reference into the list could change underneath
        // it.
        std::string file = app.settings.recent[id - IDM_RECENT_FIRST];
        OpenFile(file);
      }
  }
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      // Set here because CreateWindowExA in Run has not returned yet, while messages handled
      // during creation already need the handle.
      app.main = hwnd;
      app.status = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP,
                                   0, 0, 0, 0, hwnd, nullptr, app.instance, nullptr);
      // These are the right edges of the status parts in pixels; -1 stretches the last one to the
      // end of the bar.
      int parts[5] = {100, 210, 300, 520, -1};
      SendMessageA(app.status, SB_SETPARTS, 5, reinterpret_cast<LPARAM>(parts));
      app.page = CreateWindowExA(0, kPageClass, "", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL,
                                 0, 0, 0, 0, hwnd, nullptr, app.instance, nullptr);
      DragAcceptFiles(hwnd, TRUE);
      return 0;
    }
    case WM_SIZE: {
      // The status bar places itself when it gets WM_SIZE, so its height is measured afterwards.
      // The page window gets the rest: 700 less a bar of 22 leaves 678. Moving it sends it a
      // WM_SIZE of its own, which leads to Relayout.
      SendMessageA(app.status, WM_SIZE, 0, 0);
      RECT bar;
      GetWindowRect(app.status, &bar);
      int height = HIWORD(lParam) - (bar.bottom - bar.top);
      MoveWindow(app.page, 0, 0, LOWORD(lParam), std::max(0, height), TRUE);
      return 0;
    }
    case WM_SETFOCUS:
      // The frame passes the focus on, so that arrow keys reach PageProc after the window is
      // activated again.
      SetFocus(app.page);
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      return 0;
    case WM_MENUSELECT: {
      // The tip of a greyed-out grey view, in the status bar.
      UINT flags = HIWORD(wParam);
      // For an item that opens a submenu the low word is a position, not a command id, hence the
      // MF_POPUP test. When the menu closes the flags are 0xFFFF, which include MF_POPUP, so the
      // tip goes away then as well.
      bool greyItem = LOWORD(wParam) == IDM_GREY && !(flags & MF_POPUP) && !app.greySupported;
      // Simple mode shows one text across the bar and keeps the parts' own texts, which return
      // when it is switched off.
      SendMessageA(app.status, SB_SIMPLE, greyItem, 0);
      if (greyItem) {
        SendMessageA(app.status, SB_SETTEXTA, SB_SIMPLEID, reinterpret_cast<LPARAM>(kGreyTip));
        TestLog(std::string("tip ") + kGreyTip);
      }
      return 0;
    }
    case WM_DROPFILES: {
      HDROP drop = reinterpret_cast<HDROP>(wParam);
      char file[MAX_PATH];
      // Of several dropped files the first is opened. Its name is copied out before DragFinish
      // frees the drop data, and that comes before OpenFile, which may wait on a message box.
      bool got = DragQueryFileA(drop, 0, file, sizeof file) > 0;
      DragFinish(drop);
      if (got) OpenFile(file);
      return 0;
    }
    case kOpenMessage: {
      // The sender gave up the string with the message, so it is deleted here once OpenFile is
      // done with it.
      std::string* path = reinterpret_cast<std::string*>(lParam);
      OpenFile(*path);
      delete path;
      return 0;
    }
    case kStatusMessage:
      UpdateStatus();
      return 0;
    case kDrawFailedMessage: {
      size_t index = wParam;
      // The message was posted, so the document may have been closed in the meantime, and several
      // paints may have posted the same failure. The index test and the flag deal with these.
      if (index < app.document.pages.size() && !app.document.pages[index].drawFailureShown) {
        // The flag is set before the box opens: repaints behind the box can fail again and would
        // otherwise queue more messages.
        app.document.pages[index].drawFailureShown = true;
        ShowMessage(FailureText(app.document.name, static_cast<uint32_t>(index + 1),
                                static_cast<int32_t>(lParam)));
      }
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY: {
      // Settings come first, while the window still exists and its placement can be read. The
      // document is closed before the counts are logged, so that they show what is left after the
      // release.
      SaveAllSettings();
      CloseDocument(app.document);
      DragAcceptFiles(hwnd, FALSE);
      LogLibraryCounts();
      TestLog("exit blocks=" + std::to_string(BlocksHeld()) +
              " gdi=" + std::to_string(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)));
      PostQuitMessage(0);
      return 0;
    }
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Reads the command line, prepares settings and window classes, creates the window and runs the
// message loop. Returns 1 when the main window cannot be created, else the code given to
// PostQuitMessage.
int Run(HINSTANCE instance, int show) {
  app.instance = instance;
  std::string file, settingsFile, testLog;
  for (int i = 1; i < __argc; ++i) {
    std::string arg = __argv[i];
    if (arg == "--settings" && i + 1 < __argc) {
      settingsFile = __argv[++i];
    } else if (arg == "--test-log" && i + 1 < __argc) {
      testLog = __argv[++i];
    } else if (file.empty()) {
      // The first argument that is not an option with its value is the file; later ones are
      // ignored.
      file = arg;
    }
  }
  // The log opens before the first TestLog call below. The settings are loaded before the windows
  // are created, because the window procedures read them.
  if (!testLog.empty()) OpenTestLog(testLog);
  app.settingsPath = SettingsPath(settingsFile);
  app.settings = LoadSettings(app.settingsPath);

  // This registers the status bar's class, which WM_CREATE needs.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  HDC screen = GetDC(nullptr);
  app.depth = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  app.greySupported = IsScaleToGreySupported() != 0;
  TestLog("start grey-supported=" + std::to_string(app.greySupported ? 1 : 0) +
          " depth=" + std::to_string(app.depth));

  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = MainProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // Windows expects a system colour as its index plus 1 here. The page class below sets no brush,
  // since PageProc answers WM_ERASEBKGND itself.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszMenuName = MAKEINTRESOURCEA(IDR_MAINMENU);
  wc.lpszClassName = kMainClass;
  RegisterClassExA(&wc);
  WNDCLASSEXA pc{};
  pc.cbSize = sizeof pc;
  pc.lpfnWndProc = PageProc;
  pc.hInstance = instance;
  pc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  pc.lpszClassName = kPageClass;
  // The page class must exist before the main window is created, because WM_CREATE makes the page
  // window from it.
  RegisterClassExA(&pc);

  const Settings& s = app.settings;
  // A width of 0 means no place has been saved: Windows then picks the position, and the size is
  // 900 x 700.
  int x = s.width ? s.left : CW_USEDEFAULT, y = s.width ? s.top : CW_USEDEFAULT;
  int w = s.width ? s.width : 900, h = s.width ? s.height : 700;
  HWND main = CreateWindowExA(0, kMainClass, kAppName, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, x, y,
                              w, h, nullptr, nullptr, instance, nullptr);
  if (!main) return 1;
  app.accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_ACCELERATORS));
  // Menu, title and layout are set while the window is still hidden, so it first appears in its
  // final state.
  UpdateRecentMenu();
  UpdateTitle();
  Relayout();
  ShowWindow(main, s.maximized ? SW_SHOWMAXIMIZED : show);
  UpdateWindow(main);
  SetFocus(app.page);
  // The file is opened from the message loop, after the window is on the screen, so that decoding
  // or an error message does not hold up its appearance. Ownership of the string goes with the
  // message.
  if (!file.empty())
    PostMessageA(main, kOpenMessage, 0, reinterpret_cast<LPARAM>(new std::string(file)));

  MSG msg;
  // GetMessageA gives 0 for WM_QUIT and -1 for an error; the comparison ends the loop on both.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // A key that was an accelerator has already been sent as WM_COMMAND, so it must not be
    // dispatched as a key press too.
    if (TranslateAcceleratorA(app.main, app.accelerators, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}

}  // namespace
}  // namespace rastel_view

// The command line parameter stays unnamed because Run reads the arguments, already split, from
// __argv.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  return rastel_view::Run(instance, show);
}
