// What the view shows (ratio, size, origin) and the window's state that
// follows it: scroll bars, title, status bar, menu.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "app.h"
#include "log.h"
#include "resource.h"
#include "test_log.h"
#ifdef RASTEL_TEST_HOOKS
#include "rastel/platform/test_hooks.h"
#endif

namespace rastel_view {

// ---- the current view

const Page* CurrentPage() {
  if (app.document.pages.empty()) return nullptr;
  return &app.document.pages[app.pageIndex];
}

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
  if (app.angle == 90 || app.angle == 270) std::swap(page.width, page.height);
  Size client = ClientSize();
  double across = std::max(1, client.width) / double(page.width);
  double down = std::max(1, client.height) / double(page.height);
  return RatioNotAbove(app.settings.zoomMode == ZoomMode::FitPage ? std::min(across, down)
                                                                  : across);
}

bool GreyActive(Ratio r) { return app.settings.grey && app.greySupported && r.num < r.den; }

Size CurrentViewSize() {
  const Page* p = CurrentPage();
  if (!HasImage(p)) return {0, 0};
  return ViewSize(PageSize(p), CurrentRatio(), app.angle);
}

// The view's top-left corner in client pixels: centred when it is smaller
// than the window, else where the scroll bars put it.
POINT Origin(Size view, Size client) {
  POINT o;
  o.x = view.width < client.width ? (client.width - view.width) / 2 : -app.scrollX;
  o.y = view.height < client.height ? (client.height - view.height) / 2 : -app.scrollY;
  return o;
}

std::string RatioText(Ratio r) {
  r = Reduced(r);
  if (r.num == r.den) return "1:1";
  if (r.den == 1) return std::to_string(r.num) + "x";
  return std::to_string(r.num) + "/" + std::to_string(r.den);
}

// ---- window state: scroll bars, title, status bar, menu

void ClampScroll(Size view, Size client) {
  app.scrollX = std::clamp(app.scrollX, 0, std::max(0, view.width - client.width));
  app.scrollY = std::clamp(app.scrollY, 0, std::max(0, view.height - client.height));
}

void UpdateScrollBars(Size view, Size client) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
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
  std::string grey = !app.greySupported   ? "black and white (no grey on this screen)"
                     : !app.settings.grey ? "black and white"
                     : !GreyActive(r)     ? "grey (when reduced)"
                     : app.greyRefused    ? "grey not possible at this scale"
                                          : "grey";
  SetStatus(3, grey);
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
  check(IDM_GREY, app.greySupported && app.settings.grey);
}

void UpdateRecentMenu() {
  HMENU file = GetSubMenu(GetMenu(app.main), 0);
  HMENU recent = GetSubMenu(file, 2);
  if (!recent) return;
  while (GetMenuItemCount(recent) > 0) DeleteMenu(recent, 0, MF_BYPOSITION);
  if (app.settings.recent.empty()) {
    AppendMenuA(recent, MF_STRING | MF_GRAYED, IDM_RECENT_FIRST, "(none)");
    return;
  }
  for (size_t i = 0; i < app.settings.recent.size(); ++i) {
    // A '&' of the file name shows as itself, not as a mnemonic.
    std::string name;
    for (char c : app.settings.recent[i]) name += c == '&' ? std::string("&&") : std::string(1, c);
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
  std::string logged = text;
  for (size_t at; (at = logged.find('\n')) != std::string::npos;) logged.replace(at, 1, " | ");
  TestLog("message " + logged);
  LogError(text);
  MessageBoxA(app.main, text.c_str(), kAppName, MB_OK | MB_ICONWARNING);
}

}  // namespace rastel_view
