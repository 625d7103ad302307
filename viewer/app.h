// The viewer's state and the functions its pieces share: one main window
// with a page window and a status bar, one open document, one view of it.
// Everything here runs on the window thread; the only other thread is the
// background decoder of document.cpp, which meets this state only through
// the library guard (library.h).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "document.h"
#include "settings.h"
#include "view.h"

namespace rastel_view {

extern const char kMainClass[];
extern const char kPageClass[];
extern const char kAppName[];
extern const char kGreyTip[];
constexpr UINT kOpenMessage = WM_APP + 1;        // lParam: new std::string* path
constexpr UINT kDrawFailedMessage = WM_APP + 2;  // wParam: page index, lParam: code
constexpr UINT kStatusMessage = WM_APP + 3;      // the status bar is out of date
constexpr UINT kDecodedMessage = WM_APP + 4;     // wParam: pages decoded in the background
constexpr int kLineStep = 48;                    // pixels per arrow key or wheel notch

// The test mode's printer (--print-bitmap W,H,DPI,PREFIX): File > Print
// draws the current page into a monochrome bitmap of W x H pixels at DPI
// and writes it to PREFIX-N.bmp, instead of asking for a printer.
struct PrintTarget {
  int width = 0, height = 0;
  uint32_t dpi = 0;
  std::string prefix;
};

struct App {
  HINSTANCE instance = nullptr;
  HWND main = nullptr, page = nullptr, status = nullptr, thumbnails = nullptr;
  HACCEL accelerators = nullptr;
  std::string settingsPath;
  Settings settings;
  std::unique_ptr<Document> doc = std::make_unique<Document>();  // never null
  int pageIndex = 0;
  bool greySupported = false;
  int depth = 0;
  bool greyRefused = false;  // the library refused grey at this scale; drawn in black and white
  int scrollX = 0, scrollY = 0;
  PrintTarget printTarget;
  LARGE_INTEGER opened{};        // when the open document was opened
  bool firstPaintLogged = true;  // the first paint after opening is in the test log
};
extern App app;

// ---- the current view (view_state.cpp)
Page* CurrentPage();
// Decodes the current page if it is not decoded yet.
void DecodeCurrentPage();
bool HasImage(const Page* p);
Size PageSize(const Page* p);
Size ClientSize();
int CurrentAngle();
// The zoom ratio (fitted, or the fixed one) and, with the true-shape
// factors applied, the scale across and down.
Ratio CurrentRatio();
Scale CurrentScale();
bool GreyActive(Scale s);
// "upright", "turned left", "turned right", "upside down".
const char* TurnText(int angle);
// The status bar's part that says why a view is not grey.
std::string GreyText(Scale s);
Size CurrentViewSize();
// The view's top-left corner in client pixels.
POINT Origin(Size view, Size client);
std::string RatioText(Ratio r);

// ---- window state (view_state.cpp)
void ClampScroll(Size view, Size client);
void UpdateScrollBars(Size view, Size client);
void UpdateStatus();
void UpdateMenu();
void UpdateRecentMenu();
void UpdateTitle();
// After any change of what is shown: repaint the whole view.
void Relayout();
void LogLibraryCounts();
// A message box, logged in the test log.
void ShowMessage(const std::string& text);

// ---- files (files.cpp)
void SaveAllSettings();
void CloseFile();
// Opens `path` and shows its first page; what was open stays open when the
// file cannot be shown at all (a message says why).  The one way into the
// viewer for a document, whoever found it (File > Open, the command line,
// a dropped file, the recent files, a document fetched from an archive).
void OpenFile(const std::string& path);
void ChooseFile();

// ---- navigation, zoom, turns, scrolling (navigate.cpp)
void GoToPage(int index, bool atBottom = false);
// Page Down / Page Up: a window's height down or up the page, and to the
// next or previous page from its end.
void PageDown(bool down);
void ZoomTo(Ratio r, int px, int py);
void ZoomStep(bool in, int px, int py);
void SetZoomMode(ZoomMode mode);
void Turn(int quarterTurns);
void ScrollTo(int x, int y);
void OnScrollBar(int bar, int code);

// ---- painting (paint.cpp)
void Paint(HWND hwnd);
// "N/D", or "XN/XD,YN/YD" when across and down differ.
std::string ScaleText(Scale s);
// Draws the part `wanted` (device coordinates) of the view of page `p` at
// scale `s` and `angle` whose top-left corner lies at `origin`, taking the
// library guard.  `grey` asks for grey and says afterwards whether the
// view was drawn in grey (the library refuses too strong a reduction).
// Returns the library's result.
int32_t DrawViewPart(HDC dc, const Page& p, Scale s, int angle, POINT origin, const RECT& wanted,
                     bool& grey, int pageNumber);

// ---- window procedures (window.cpp)
LRESULT CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Registers the class `name` of a child window: its procedure and cursor,
// no icon, menu or background brush (its procedure paints every pixel).
void RegisterChildClass(HINSTANCE instance, const char* name, WNDPROC proc, LPCSTR cursor);

}  // namespace rastel_view
