// Opening and closing documents, and the settings kept with them.
#include <windows.h>
#include <commdlg.h>

#include <memory>

#include "app.h"
#include "test_log.h"

namespace rastel_view {

// ---- files

void SaveAllSettings() {
  // Without a main window the placement saved earlier is written again unchanged.
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (app.main && GetWindowPlacement(app.main, &placement)) {
    // The normal position is the restored one, so a maximized window does not overwrite the size
    // it returns to.
    const RECT& r = placement.rcNormalPosition;
    app.settings.left = r.left;
    app.settings.top = r.top;
    app.settings.width = r.right - r.left;
    app.settings.height = r.bottom - r.top;
    app.settings.maximized = placement.showCmd == SW_SHOWMAXIMIZED;
  }
  SaveSettings(app.settingsPath, app.settings);
}

void CloseFile() {
  // The Document is emptied, not deleted, so app.doc stays valid for the layout and for the next
  // OpenFile.
  CloseDocument(*app.doc);
  LogLibraryCounts();
  app.pageIndex = 0;
  app.scrollX = app.scrollY = 0;
  UpdateTitle();
  Relayout();
}

void OpenFile(const std::string& path) {
  LARGE_INTEGER opening;
  QueryPerformanceCounter(&opening);
  auto opened = std::make_unique<Document>();
  std::string failures;
  if (!OpenDocument(path, *opened, failures)) {
    // The file cannot be shown at all; what was open stays open.
    ShowMessage(failures);
    return;
  }
  // Must be read before CloseDocument clears the pages.
  bool replacing = !app.doc->pages.empty();
  // Document has no destructor of its own that stops the worker or releases blocks, so this must
  // happen before the pointer is replaced.
  CloseDocument(*app.doc);
  if (replacing) LogLibraryCounts();
  app.doc = std::move(opened);
  app.opened = opening;
  app.firstPaintLogged = false;
  app.pageIndex = 0;
  app.scrollX = app.scrollY = 0;
  app.greyRefused = false;
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  // When the buffer is too small, the call returns the size needed, which is not below sizeof
  // full; the path is then used as given.
  std::string fullPath = n > 0 && n < sizeof full ? std::string(full, n) : path;
  RememberFile(app.settings, fullPath);
  size_t slash = fullPath.find_last_of("\\/");
  if (slash != std::string::npos) app.settings.folder = fullPath.substr(0, slash);
  UpdateRecentMenu();
  SaveSettings(app.settingsPath, app.settings);
  TestLog("open " + app.doc->name + " pages=" + std::to_string(app.doc->pages.size()));
  UpdateTitle();
  // The first page now, the others after it has been painted.
  Relayout();
  // Paints at once, before the worker starts, so the first page need not wait for the library
  // guard behind a background decode.
  UpdateWindow(app.page);
  if (app.settings.backgroundDecode)
    StartBackgroundDecode(*app.doc, app.pageIndex, app.main, kDecodedMessage);
  // A successful open can still carry a warning about a chain of directories that breaks off.
  if (!failures.empty()) ShowMessage(failures);
}

void ChooseFile() {
  // The dialog reads this buffer as the initial file name, so it must start out empty.
  char file[MAX_PATH] = "";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = app.main;
  ofn.lpstrFilter = "TIFF files (*.tif, *.tiff)\0*.tif;*.tiff\0All files (*.*)\0*.*\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = app.settings.folder.empty() ? nullptr : app.settings.folder.c_str();
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  // Cancelling returns zero and leaves the open document alone.
  if (GetOpenFileNameA(&ofn)) OpenFile(file);
}

}  // namespace rastel_view
