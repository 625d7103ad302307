// The viewer's state and the functions its pieces share: one main window
// with a page window and a status bar, one open document, one view of it.
// Everything here runs on the window thread; the only other thread is the
// background decoder of document.cpp, which meets this state only through
// the library guard (library.h).
#pragma once

#include <windows.h>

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
constexpr int kLineStep = 48;                    // pixels per arrow key or wheel notch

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
extern App app;

// ---- the current view (view_state.cpp)
const Page* CurrentPage();
bool HasImage(const Page* p);
Size PageSize(const Page* p);
Size ClientSize();
Ratio CurrentRatio();
bool GreyActive(Ratio r);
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
void GoToPage(int index);
void ZoomTo(Ratio r, int px, int py);
void ZoomStep(bool in, int px, int py);
void SetZoomMode(ZoomMode mode);
void Turn(int quarterTurns);
void ScrollTo(int x, int y);
void OnScrollBar(int bar, int code);

// ---- painting (paint.cpp)
void Paint(HWND hwnd);

// ---- window procedures (window.cpp)
LRESULT CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace rastel_view
