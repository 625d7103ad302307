// The window procedures of the main window and the page window, the menu
// commands and the About box.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>

#include "actions.h"
#include "app.h"
#include "archive.h"
#include "log.h"
#include "resource.h"
#include "test_log.h"
#include "thumbnails.h"

namespace rastel_view {

// ---- window procedures

void RegisterChildClass(HINSTANCE instance, const char* name, WNDPROC proc, LPCSTR cursor) {
  // The zeroed fields leave hbrBackground null, so Windows paints no background for these classes
  // and the window procedure has to cover the whole client area itself.
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, cursor);
  wc.lpszClassName = name;
  RegisterClassExA(&wc);
}

// A handled message returns at once; a break, as for a key not listed, leads to DefWindowProcA at
// the end.
LRESULT CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_SIZE:
      // In a fit mode the new size can change the ratio, so grey refused at the old scale deserves
      // another try. A fixed zoom keeps its scale, and with it the refusal.
      if (app.settings.zoomMode != ZoomMode::Fixed) app.greyRefused = false;
      Relayout();
      return 0;
    case WM_HSCROLL:
      // The low word is the scroll request. The thumb position in the high word has only 16 bits
      // and is not passed on.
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
        case VK_NEXT:
        case VK_SPACE:
          PageDown(true);
          return 0;
        case VK_PRIOR:
          PageDown(false);
          return 0;
      }
      break;
    case WM_MOUSEWHEEL: {
      // The division cuts toward zero: 240 gives 2 notches, -120 gives -1, and 60 gives 0, on
      // which nothing moves.
      int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
      WORD keys = GET_KEYSTATE_WPARAM(wParam);
      if (notches == 0) return 0;
      if (keys & MK_CONTROL) {
        // Wheel messages carry screen coordinates, unlike button messages, hence the conversion.
        // The casts to short keep the sign: on a monitor left of the main one a word of 0xFFF6
        // means -10, not 65526.
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ScreenToClient(hwnd, &at);
        for (int i = 0; i < std::abs(notches); ++i) ZoomStep(notches > 0, at.x, at.y);
      } else if (keys & MK_SHIFT) {
        // A positive count means the wheel was turned away from the user, which moves the view
        // toward its start, so it is subtracted.
        ScrollTo(app.scrollX - notches * kLineStep, app.scrollY);
      } else {
        ScrollTo(app.scrollX, app.scrollY - notches * kLineStep);
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
      // Windows does not give a clicked child window the focus by itself, and without it the keys
      // above would not arrive here.
      SetFocus(hwnd);
      return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Unlike a window procedure, a dialog procedure returns TRUE for what it has handled and FALSE to
// leave the rest to the dialog manager; it must not call DefWindowProcA.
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
      // Esc and the close box arrive as IDCANCEL, so both numbers have to end the dialog.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// The thumbnails pane (when shown) at the left, the page window beside it,
// the status bar below.
void LayOut() {
  RECT client, bar;
  GetClientRect(app.main, &client);
  // This rectangle is in screen coordinates, but only the difference of its edges is used. The bar
  // must already have its new size, which is why WM_SIZE is passed to it before LayOut is called.
  GetWindowRect(app.status, &bar);
  int height = std::max<int>(0, client.bottom - (bar.bottom - bar.top));
  // The pane takes at most half the window, so a narrow window still leaves room for the page: 200
  // pixels of width allow it no more than 100. Hidden, it counts as 0 and the page window starts
  // at the left edge.
  int left = app.settings.thumbnails ? std::min<int>(kThumbnailsWidth, client.right / 2) : 0;
  if (app.thumbnails) MoveWindow(app.thumbnails, 0, 0, left, height, TRUE);
  // A change of size sends WM_SIZE to the page window, whose procedure then calls Relayout. When
  // the size stays the same no such call follows.
  MoveWindow(app.page, left, 0, std::max<int>(0, client.right - left), height, TRUE);
}

// The page menu's commands (moving, zoom, turns); false for any other.
bool OnPageCommand(UINT id) {
  // Zoom commands from the menu have no mouse position, so they pass the middle of the page window
  // as their point.
  const Size client = ClientSize();
  switch (id) {
    case IDM_FIRST_PAGE:
      GoToPage(0);
      return true;
    case IDM_PREVIOUS_PAGE:
      GoToPage(app.pageIndex - 1);
      return true;
    case IDM_NEXT_PAGE:
      GoToPage(app.pageIndex + 1);
      return true;
    case IDM_LAST_PAGE:
      GoToPage(static_cast<int>(app.doc->pages.size()) - 1);
      return true;
    case IDM_GO_TO_PAGE:
      if (!app.doc->pages.empty()) {
        // The dialog counts pages from 1 and GoToPage from 0, so an entry of 5 becomes index 4.
        // AskPages also fills `same`, which has no use here.
        unsigned page = 0, same = 0;
        if (AskPages(IDD_GOTO, "Page", IDC_GOTO_NUMBER, 0, "dialog go-to", page, same))
          GoToPage(static_cast<int>(page) - 1);
      }
      return true;
    case IDM_FIT_PAGE:
      SetZoomMode(ZoomMode::FitPage);
      return true;
    case IDM_FIT_WIDTH:
      SetZoomMode(ZoomMode::FitWidth);
      return true;
    case IDM_ACTUAL_SIZE:
      ZoomTo({1, 1}, client.width / 2, client.height / 2);
      return true;
    case IDM_ZOOM_IN:
      ZoomStep(true, client.width / 2, client.height / 2);
      return true;
    case IDM_ZOOM_OUT:
      ZoomStep(false, client.width / 2, client.height / 2);
      return true;
    case IDM_TURN_LEFT:
      // The sign follows the angles, which count counter-clockwise: plus for left, minus for
      // right.
      Turn(1);
      return true;
    case IDM_TURN_RIGHT:
      Turn(-1);
      return true;
  }
  return false;
}

// The view menu's switches (thumbnails, true shape, grey, refresh); false
// for any other command.
bool OnViewCommand(UINT id) {
  switch (id) {
    case IDM_THUMBNAILS:
      // The setting is switched first because LayOut and UpdateMenu both read it. Relayout is
      // called outright so that the menu's check mark follows even if the page window keeps its
      // size.
      app.settings.thumbnails = !app.settings.thumbnails;
      ShowWindow(app.thumbnails, app.settings.thumbnails ? SW_SHOW : SW_HIDE);
      LayOut();
      Relayout();
      return true;
    case IDM_TRUE_SHAPE:
      app.settings.trueShape = !app.settings.trueShape;
      // The aspect factors change the scale, so an earlier refusal of grey no longer tells
      // anything about the new one.
      app.greyRefused = false;
      Relayout();
      return true;
    case IDM_GREY:
      // Without grey support the setting is left alone, but the command still counts as handled.
      if (app.greySupported) {
        app.settings.grey = !app.settings.grey;
        app.greyRefused = false;
        Relayout();
      }
      return true;
    case IDM_REFRESH:
      Relayout();
      return true;
  }
  return false;
}

// The two groups are asked first and the first taker ends the search, so a command number may
// belong to one group only.
void OnCommand(UINT id) {
  if (OnPageCommand(id) || OnViewCommand(id)) return;
  switch (id) {
    case IDM_OPEN:
      ChooseFile();
      break;
    case IDM_CLOSE:
      CloseFile();
      break;
    case IDM_EXIT:
      // Destroying the window brings WM_DESTROY and so EndViewer, the same way out as WM_CLOSE
      // takes.
      DestroyWindow(app.main);
      break;
    case IDM_SAVE_TURNED:
      SaveTurnedPages();
      break;
    case IDM_EXPORT:
      ExportPages();
      break;
    case IDM_PRINT:
      PrintPages();
      break;
    case IDM_COPY_VIEW:
      CopyView();
      break;
    case IDM_COPY_PAGE:
      CopyPage();
      break;
    case IDM_ABOUT:
      DialogBoxParamA(app.instance, MAKEINTRESOURCEA(IDD_ABOUT), app.main, AboutProc, 0);
      break;
    case kOpenFromArchiveCommand:
      OpenFromArchive();
      break;
    default:
      // The list's present length bounds the range: with three files the numbers IDM_RECENT_FIRST
      // to IDM_RECENT_FIRST + 2 are taken, and anything else is ignored.
      if (id >= IDM_RECENT_FIRST && id < IDM_RECENT_FIRST + app.settings.recent.size()) {
        // A copy, so that the path stays valid even if the recent list changes while the file is
        // being opened.
        std::string file = app.settings.recent[id - IDM_RECENT_FIRST];
        OpenFile(file);
      }
  }
}

// The main window's children: the status bar, the thumbnails pane (shown
// when the settings say so) and the page window; files may be dropped on it.
void CreateChildren(HWND hwnd) {
  // WM_CREATE runs before CreateWindowEx has returned the handle to its caller, so app.main is set
  // here for whatever the children's creation sets off.
  app.main = hwnd;
  // All three children start with no size; the WM_SIZE that follows lets LayOut place them.
  app.status = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0,
                               0, 0, 0, hwnd, nullptr, app.instance, nullptr);
  // Right edges to begin with; the first SetStatusParts replaces them with measured ones.
  int parts[5] = {100, 210, 300, 520, -1};
  SendMessageA(app.status, SB_SETPARTS, 5, reinterpret_cast<LPARAM>(parts));
  // The pane is created even when it is to be hidden, so the menu command needs only ShowWindow.
  app.thumbnails =
      CreateWindowExA(WS_EX_CLIENTEDGE, kThumbnailsClass, "",
                      WS_CHILD | WS_VSCROLL | (app.settings.thumbnails ? WS_VISIBLE : 0), 0, 0, 0,
                      0, hwnd, nullptr, app.instance, nullptr);
  app.page = CreateWindowExA(0, kPageClass, "", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, 0,
                             0, 0, 0, hwnd, nullptr, app.instance, nullptr);
  DragAcceptFiles(hwnd, TRUE);
}

// A page that cannot be read (`code` 0) or drawn: said once per page.
void ShowDrawFailure(size_t index, int32_t code) {
  // The message was posted, so the document may have been closed or replaced since; the index is
  // therefore checked against the pages there are now.
  if (index >= app.doc->pages.size() || app.doc->pages[index].failureShown) return;
  Page& page = app.doc->pages[index];
  // Set before the box opens: its message loop goes on delivering messages, and a second failure
  // of the same page would otherwise open another box on top.
  page.failureShown = true;
  ShowMessage(page.state.load() == kFailed
                  ? PageFailureText(*app.doc, index)
                  : FailureText(app.doc->name, static_cast<uint32_t>(index + 1), code));
}

// The main window goes: the settings saved, the document and archives
// closed, the counts logged, and the message loop ended.
void EndViewer(HWND hwnd) {
  // The order matters for the log: the library's counts are taken after the document is closed, so
  // that they show what outlives it, and the blocks held are counted once the archives are closed
  // too.
  SaveAllSettings();
  CloseDocument(*app.doc);
  DragAcceptFiles(hwnd, FALSE);
  LogLibraryCounts();
  CloseArchives();
  LogInfo("rastel-view ends");
  TestLog("exit blocks=" + std::to_string(BlocksHeld()) +
          " gdi=" + std::to_string(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)));
  PostQuitMessage(0);
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      CreateChildren(hwnd);
      return 0;
    case WM_SIZE: {
      // The status bar places itself along the parent's bottom edge on any WM_SIZE and ignores the
      // values sent, hence the zeros.
      SendMessageA(app.status, WM_SIZE, 0, 0);
      LayOut();
      return 0;
    }
    case WM_SETFOCUS:
      // The main window handles no keys itself, so the focus goes on to the page window, where the
      // arrow and paging keys are read.
      SetFocus(app.page);
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      return 0;
    case WM_MENUSELECT: {
      // The tip of a greyed-out grey view, in the status bar.
      UINT flags = HIWORD(wParam);
      // For an item that opens a submenu the low word is a position, not a command number, and
      // could equal IDM_GREY by chance; MF_POPUP rules that out.
      bool greyItem = LOWORD(wParam) == IDM_GREY && !(flags & MF_POPUP) && !app.greySupported;
      // Simple mode lays a single text over the parts. Selecting another item or closing the menu
      // sends this message again with greyItem false, which brings the parts back.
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
      // Index 0 takes the first file of a drop, and any others are ignored. The name is copied out
      // before DragFinish, which frees the memory behind the handle.
      bool got = DragQueryFileA(drop, 0, file, sizeof file) > 0;
      DragFinish(drop);
      if (got) OpenFile(file);
      return 0;
    }
    case kOpenMessage: {
      // The receiver owns the string: the sender must have made it with new and must not touch it
      // after posting. It is deleted only when OpenFile has returned.
      std::string* path = reinterpret_cast<std::string*>(lParam);
      OpenFile(*path);
      delete path;
      return 0;
    }
    case kStatusMessage:
      UpdateStatus();
      return 0;
    case kDrawFailedMessage:
      // wParam is the page's index and lParam the result code; Relayout posts 0 for a page whose
      // decoding failed.
      ShowDrawFailure(wParam, static_cast<int32_t>(lParam));
      return 0;
    case kDecodedMessage:
      UpdateStatus();
      // A wParam at or beyond the page count marks the end of decoding; a lower one merely
      // refreshes the progress in the status bar.
      if (TestLogging() && wParam >= app.doc->pages.size())
        TestLog("decoded all pages=" + std::to_string(app.doc->pages.size()));
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      EndViewer(hwnd);
      return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace rastel_view
