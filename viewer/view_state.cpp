// What the view shows (ratio, size, origin) and the window's state that
// follows it: scroll bars, title, status bar, menu.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app.h"
#include "resource.h"
#include "test_log.h"
#include "thumbnails.h"
#include "tools/result_text.h"
#ifdef RASTEL_TEST_HOOKS
#include "rastel/platform/test_hooks.h"
#endif

namespace rastel_view {

// ---- the current view

Page* CurrentPage() {
  // No document open means an empty page list, not a null app.doc, which is dereferenced here
  // untested. Callers get null in that case and must check for it; otherwise app.pageIndex has to
  // be a valid index.
  if (app.doc->pages.empty()) return nullptr;
  return &app.doc->pages[app.pageIndex];
}

void DecodeCurrentPage() {
  if (app.doc->pages.empty()) return;
  DecodePage(*app.doc, app.pageIndex);
}

// The acquire load lets a caller read the image fields once this is true, provided the decoding
// side stores kDecoded with release order after filling them. Null is accepted, so the result of
// CurrentPage() can be passed straight in.
bool HasImage(const Page* p) { return p && p->state.load(std::memory_order_acquire) == kDecoded; }

int CurrentAngle() {
  const Page* p = CurrentPage();
  return p ? p->angle : 0;
}

namespace {

// The resolutions belong to the decoded image, so until there is one the factors are 1/1 whatever
// the true-shape setting says.
Scale CurrentAspect() {
  const Page* p = CurrentPage();
  if (!HasImage(p)) return Both({1, 1});
  return AspectFor(p->image.xResolution, p->image.yResolution, app.settings.trueShape);
}

}  // namespace

Size PageSize(const Page* p) { return {p->image.width, p->image.height}; }

// GetClientRect puts the left and top at 0, so right and bottom are already the width and height.
Size ClientSize() {
  RECT r;
  GetClientRect(app.page, &r);
  return {r.right, r.bottom};
}

// In the fit modes the ratio is worked out anew at each call from the page window's size, and
// settings.zoom is used only in Fixed mode or while no image is decoded. Example: a page of 1700 x
// 2200 with equal resolutions in a client area of 850 x 880 gives 0.5 across and 0.4 down, so fit
// width yields 1/2 and fit page 2/5.
Ratio CurrentRatio() {
  const Page* p = CurrentPage();
  if (app.settings.zoomMode == ZoomMode::Fixed || !HasImage(p)) return app.settings.zoom;
  // The page's size at 1:1 in its true shape, turned.
  Scale aspect = CurrentAspect();
  // The aspect factor stretches the page before it is measured against the window: 1078 rows of a
  // 204 x 98 dpi page count as 1078 * 102 / 49 = 2244.
  double width = p->image.width * double(aspect.x.num) / aspect.x.den;
  double height = p->image.height * double(aspect.y.num) / aspect.y.den;
  int angle = CurrentAngle();
  // The factors belong to the unturned axes, so the swap for a quarter turn has to come after they
  // are applied.
  if (angle == 90 || angle == 270) std::swap(width, height);
  Size client = ClientSize();
  double across = std::max(1, client.width) / width;
  double down = std::max(1, client.height) / height;
  return RatioNotAbove(app.settings.zoomMode == ZoomMode::FitPage ? std::min(across, down)
                                                                  : across);
}

Scale CurrentScale() { return Apply(CurrentRatio(), CurrentAspect()); }

// The library draws grey only for a view reduced both across and down.
bool GreyActive(Scale s) {
  // Each axis is tested after the aspect factors. A 204 x 98 dpi page at zoom 1/2 in true shape is
  // scaled 1/2 across but 51/49 down, so it is not drawn grey although the zoom reduces.
  return app.settings.grey && app.greySupported && s.x.num < s.x.den && s.y.num < s.y.den;
}

// Angles count counter-clockwise, hence 90 is a turn to the left. A value other than the three
// listed reads as upright, just as PieceFor treats it.
const char* TurnText(int angle) {
  switch (angle) {
    case 90:
      return "turned left";
    case 180:
      return "upside down";
    case 270:
      return "turned right";
  }
  return "upright";
}

// The order of the tests matters: a device without grey outranks the setting, the setting outranks
// the scale, and a refusal is reported only at a scale where grey would otherwise be drawn.
std::string GreyText(Scale s) {
  if (!app.greySupported)
    return std::string("black and white: ") + RloResultText(RloErrorDeviceDepth);
  if (!app.settings.grey) return "black and white";
  if (!GreyActive(s)) return "grey (when reduced)";
  if (app.greyRefused) return "grey not possible at this scale";
  return "grey";
}

Size CurrentViewSize() {
  const Page* p = CurrentPage();
  if (!HasImage(p)) return {0, 0};
  return ViewSize(PageSize(p), CurrentScale(), CurrentAngle());
}

// The view's top-left corner in client pixels: centred when it is smaller
// than the window, else where the scroll bars put it.
POINT Origin(Size view, Size client) {
  POINT o;
  // Each axis is decided by itself. In a client area 1000 wide, a view of 600 starts at 200, while
  // a view of 1500 scrolled by 300 starts at -300. The scroll position must have been through
  // ClampScroll for this size, or a gap could show at the edge.
  o.x = view.width < client.width ? (client.width - view.width) / 2 : -app.scrollX;
  o.y = view.height < client.height ? (client.height - view.height) / 2 : -app.scrollY;
  return o;
}

// Reducing first makes equal ratios read the same: 4/8 gives "1/2" and 4/2 gives "2x".
std::string RatioText(Ratio r) {
  r = Reduced(r);
  if (r.num == r.den) return "1:1";
  if (r.den == 1) return std::to_string(r.num) + "x";
  return std::to_string(r.num) + "/" + std::to_string(r.den);
}

// ---- window state: scroll bars, title, status bar, menu

void ClampScroll(Size view, Size client) {
  // A view of 1500 in a client area of 1000 may scroll from 0 to 500. The inner max keeps the
  // upper bound from falling below 0 when the view is smaller, since std::clamp needs ordered
  // bounds; the position is then 0.
  app.scrollX = std::clamp(app.scrollX, 0, std::max(0, view.width - client.width));
  app.scrollY = std::clamp(app.scrollY, 0, std::max(0, view.height - client.height));
}

void UpdateScrollBars(Size view, Size client) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  // SIF_DISABLENOSCROLL disables a bar that is not needed instead of hiding it. A bar that came
  // and went would change the client size, and with it the fit ratio, and bring another WM_SIZE in
  // the middle of the layout.
  si.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
  // nMax is inclusive. The furthest thumb position is nMax - nPage + 1, so 1499 - 1000 + 1 = 500
  // for a view of 1500 in 1000, the same limit as in ClampScroll.
  si.nMax = std::max(0, view.width - 1);
  si.nPage = static_cast<UINT>(std::max(0, client.width));
  si.nPos = app.scrollX;
  SetScrollInfo(app.page, SB_HORZ, &si, TRUE);
  si.nMax = std::max(0, view.height - 1);
  si.nPage = static_cast<UINT>(std::max(0, client.height));
  si.nPos = app.scrollY;
  SetScrollInfo(app.page, SB_VERT, &si, TRUE);
}

namespace {

// The parts last sent to the status bar, joined; SetStatusParts compares against it and must be
// the only one to set the parts' texts, or an update could be skipped wrongly.
std::string g_shownStatus;

// Every part as wide as its text, so that none is cut; the last one takes
// what is left.
void SetStatusParts(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : " | ") + part;
  if (joined == g_shownStatus) return;
  g_shownStatus = joined;
  HDC dc = GetDC(app.status);
  // A fresh device context has the system font selected, so the status bar's own font is needed
  // for widths that match what it draws.
  HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(app.status, WM_GETFONT, 0, 0)));
  std::vector<int> edges;
  int x = 0;
  for (const std::string& part : parts) {
    SIZE extent{0, 0};
    GetTextExtentPoint32A(dc, part.c_str(), static_cast<int>(part.size()), &extent);
    // SB_SETPARTS takes right edges, not widths, so x runs on from part to part. A text 120 pixels
    // wide gets 136, one of 10 gets the minimum of 40.
    x += std::max(40, static_cast<int>(extent.cx) + 16);
    edges.push_back(x);
  }
  SelectObject(dc, old);
  ReleaseDC(app.status, dc);
  // An edge of -1 reaches to the window's right border. This needs at least one part; UpdateStatus
  // passes two or more.
  edges.back() = -1;
  SendMessageA(app.status, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  for (size_t i = 0; i < parts.size(); ++i)
    SendMessageA(app.status, SB_SETTEXTA, i, reinterpret_cast<LPARAM>(parts[i].c_str()));
  TestLog("status " + joined);
}

}  // namespace

void UpdateStatus() {
  Page* p = CurrentPage();
  if (!p) {
    SetStatusParts({"no file", ""});
    return;
  }
  std::vector<std::string> parts;
  const size_t count = app.doc->pages.size();
  parts.push_back("page " + std::to_string(app.pageIndex + 1) + " of " + std::to_string(count));
  // The zoom text shows the ratio without the aspect factors, while the grey text is judged by the
  // full scale of both axes.
  Ratio r = CurrentRatio();
  Scale s = CurrentScale();
  std::string zoom = RatioText(r);
  if (app.settings.zoomMode == ZoomMode::FitPage) zoom = "fit page, " + zoom;
  if (app.settings.zoomMode == ZoomMode::FitWidth) zoom = "fit width, " + zoom;
  parts.push_back(zoom);
  parts.push_back(TurnText(p->angle));
  parts.push_back(GreyText(s));
  if (HasImage(p)) {
    parts.push_back(std::to_string(p->image.width) + " x " + std::to_string(p->image.height) +
                    ", " + std::to_string(p->image.xResolution) + " x " +
                    std::to_string(p->image.yResolution) + " dpi");
  } else if (p->state.load() == kFailed) {
    parts.push_back(std::string(ResultMessage(p->code)) + " (" + std::to_string(p->code) + ")");
  } else {
    parts.push_back("not decoded yet");
  }
  // Once all pages are counted the last part is empty but still sent, so that it takes the rest of
  // the bar and the part before it keeps the width of its text.
  uint32_t decoded = app.doc->decoded.load();
  parts.push_back(decoded < count ? "decoded " + std::to_string(decoded) + " of " +
                                        std::to_string(count) + " pages"
                                  : std::string());
  SetStatusParts(parts);
}

void UpdateMenu() {
  HMENU menu = GetMenu(app.main);
  bool open = !app.doc->pages.empty();
  // The size is made signed before the subtraction, so an empty document gives -1. With three
  // pages last is 2, and at index 2 both Next and Last are greyed.
  int last = static_cast<int>(app.doc->pages.size()) - 1;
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
  // Ratios compare by cross product, so a stored 2/2 would count as 1:1 too. A fit mode that
  // happens to land on 1:1 does not check this item.
  check(IDM_ACTUAL_SIZE,
        app.settings.zoomMode == ZoomMode::Fixed && app.settings.zoom == Ratio{1, 1});
  // On a device without grey the item is greyed and unchecked, yet settings.grey itself keeps its
  // value.
  enable(IDM_GREY, app.greySupported);
  check(IDM_GREY, app.greySupported && app.settings.grey);
  check(IDM_TRUE_SHAPE, app.settings.trueShape);
  check(IDM_THUMBNAILS, app.settings.thumbnails);
  enable(IDM_GO_TO_PAGE, open);
  for (UINT id : {IDM_SAVE_TURNED, IDM_EXPORT, IDM_PRINT, IDM_COPY_VIEW, IDM_COPY_PAGE})
    enable(id, open);
}

// Empties the submenu and fills it again from settings.recent. Deleting always at position 0 works
// because the remaining items move up.
void UpdateRecentMenu() {
  HMENU file = GetSubMenu(GetMenu(app.main), 0);
  // The File menu's only submenu.
  HMENU recent = nullptr;
  // The submenu is found by its place, as the first one in the File menu; another submenu put
  // before it would be emptied and filled instead.
  for (int i = 0, n = GetMenuItemCount(file); i < n && !recent; ++i) recent = GetSubMenu(file, i);
  if (!recent) return;
  while (GetMenuItemCount(recent) > 0) DeleteMenu(recent, 0, MF_BYPOSITION);
  if (app.settings.recent.empty()) {
    // The placeholder borrows the first recent command's number, but being greyed it cannot be
    // chosen.
    AppendMenuA(recent, MF_STRING | MF_GRAYED, IDM_RECENT_FIRST, "(none)");
    return;
  }
  for (size_t i = 0; i < app.settings.recent.size(); ++i) {
    // A '&' of the file name shows as itself, not as a mnemonic.
    std::string name;
    for (char c : app.settings.recent[i]) name += c == '&' ? std::string("&&") : std::string(1, c);
    // The mnemonic number counts from 1, the command number from 0: the first file is "&1" with
    // IDM_RECENT_FIRST. OnCommand turns the number back into an index, so the menu must be rebuilt
    // whenever the list changes.
    std::string item = "&" + std::to_string(i + 1) + " " + name;
    AppendMenuA(recent, MF_STRING, IDM_RECENT_FIRST + i, item.c_str());
  }
}

void UpdateTitle() {
  std::string title =
      app.doc->pages.empty() ? std::string(kAppName) : app.doc->name + " - " + kAppName;
  SetWindowTextA(app.main, title.c_str());
}

// After any change of what is shown: repaint the whole view.
void Relayout() {
  // Decoding comes first because the view's size and a fit ratio depend on the image. The scroll
  // position is then clamped before the scroll bars are given it.
  DecodeCurrentPage();
  const Page* p = CurrentPage();
  // The failure is posted rather than shown here, since a message box runs its own message loop
  // and would hold up the layout half done. Repeated posts do no harm: ShowDrawFailure checks
  // failureShown again.
  if (p && p->state.load() == kFailed && !p->failureShown)
    PostMessageA(app.main, kDrawFailedMessage, app.pageIndex, 0);
  Size view = CurrentViewSize(), client = ClientSize();
  ClampScroll(view, client);
  UpdateScrollBars(view, client);
  UpdateStatus();
  UpdateMenu();
  UpdateThumbnails();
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
  std::string logged = text;
  // Each message stays on one line of the log. It is written before the box opens, because
  // MessageBoxA returns only when the user has closed it.
  for (size_t at; (at = logged.find('\n')) != std::string::npos;) logged.replace(at, 1, " | ");
  TestLog("message " + logged);
  MessageBoxA(app.main, text.c_str(), kAppName, MB_OK | MB_ICONWARNING);
}

}  // namespace rastel_view
