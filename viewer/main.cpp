// rastel-view: a viewer of scanned document pages on rastel.dll.
//
// A plain Win32 program and the model of a host of the library: a page is
// decoded when it is first shown or by a background thread
// (ReadCompressedImage, one library call at a time behind one guard), every
// WM_PAINT draws only the invalid part of the view with DrawClipImageAtPoint
// (a rectangle of page pixels drawn at a point of the window, rows scaled
// for square pixels), grey views are offered where IsScaleToGreySupported
// says the library can draw them, and the pages' blocks are released when
// the file is closed.
//
//   rastel-view [--settings FILE] [--test-log FILE] [--print-bitmap W,H,DPI,PREFIX] [FILE.tif]
//
// --settings chooses the settings file (see settings.h); --test-log is the
// test mode (see test_log.h); --print-bitmap is its printer (see app.h).
//
// The pieces: app.h (the shared state), view_state.cpp, files.cpp,
// navigate.cpp, paint.cpp, window.cpp, document.cpp (pages and their
// decoding), library.h (the guard of library calls).
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "app.h"
#include "archive.h"
#include "library.h"
#include "resource.h"
#include "test_log.h"
#include "thumbnails.h"

namespace rastel_view {

const char kMainClass[] = "RastelViewMain";
const char kPageClass[] = "RastelViewPage";
const char kAppName[] = "rastel-view";
const char kGreyTip[] = "Grey views: the library cannot draw grey on this screen";
App app;

namespace {

// The command line: the file to open, --settings, --test-log and
// --print-bitmap (the test printer, left unset when its value is not
// W,H,DPI,PREFIX within bounds).
struct Arguments {
  std::string file, settingsFile, testLog;
};

Arguments ReadArguments() {
  Arguments a;
  for (int i = 1; i < __argc; ++i) {
    std::string arg = __argv[i];
    if (arg == "--settings" && i + 1 < __argc) {
      a.settingsFile = __argv[++i];
    } else if (arg == "--test-log" && i + 1 < __argc) {
      a.testLog = __argv[++i];
    } else if (arg == "--print-bitmap" && i + 1 < __argc) {
      char prefix[MAX_PATH] = "";
      PrintTarget& t = app.printTarget;
      unsigned dpi = 0;
      if (std::sscanf(__argv[++i], "%d,%d,%u,%259s", &t.width, &t.height, &dpi, prefix) != 4 ||
          t.width < 1 || t.height < 1 || t.width > 20000 || t.height > 20000 || dpi < 1) {
        t = PrintTarget{};
      } else {
        t.dpi = dpi;
        t.prefix = prefix;
      }
    } else if (a.file.empty()) {
      a.file = arg;
    }
  }
  return a;
}

// The window classes: the main window's (icon, menu), the page window's
// and the thumbnails pane's.
void RegisterClasses(HINSTANCE instance) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = MainProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APP));
  wc.hIconSm = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszMenuName = MAKEINTRESOURCEA(IDR_MAINMENU);
  wc.lpszClassName = kMainClass;
  RegisterClassExA(&wc);
  RegisterChildClass(instance, kPageClass, PageProc, IDC_ARROW);
  RegisterThumbnails(instance);
}

int Run(HINSTANCE instance, int show) {
  app.instance = instance;
  const Arguments arguments = ReadArguments();
  if (!arguments.testLog.empty()) OpenTestLog(arguments.testLog);
  app.settingsPath = SettingsPath(arguments.settingsFile);
  app.settings = LoadSettings(app.settingsPath);
  StartLogCacheAndArchives(app.settingsPath);

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  HDC screen = GetDC(nullptr);
  app.depth = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  {
    LibraryGuard guard;
    app.greySupported = IsScaleToGreySupported() != 0;
  }
  TestLog("start grey-supported=" + std::to_string(app.greySupported ? 1 : 0) +
          " depth=" + std::to_string(app.depth));

  RegisterClasses(instance);

  const Settings& s = app.settings;
  int x = s.width ? s.left : CW_USEDEFAULT, y = s.width ? s.top : CW_USEDEFAULT;
  int w = s.width ? s.width : 900, h = s.width ? s.height : 700;
  HWND main = CreateWindowExA(0, kMainClass, kAppName, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, x, y,
                              w, h, nullptr, nullptr, instance, nullptr);
  if (!main) return 1;
  AddArchiveMenuItem(GetSubMenu(GetMenu(main), 0));
  app.accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_ACCELERATORS));
  UpdateRecentMenu();
  UpdateTitle();
  Relayout();
  ShowWindow(main, s.maximized ? SW_SHOWMAXIMIZED : show);
  UpdateWindow(main);
  SetFocus(app.page);
  if (!arguments.file.empty())
    PostMessageA(main, kOpenMessage, 0, reinterpret_cast<LPARAM>(new std::string(arguments.file)));

  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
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
