/*
 * Finds a document by its identifier, in the cache or through archive DLLs, and shows it.
 * StartLogCacheAndArchives starts the log and has LoadArchives fill `archives` and `cache`, the
 * state that the later calls share. OpenFromArchive takes an identifier from the dialog of
 * AskDocumentId, gets a file path from FetchFromArchives and hands it to OpenFile.
 * FetchFromArchives loads a DLL through Ready when it first needs it, so the settings must be read
 * before, and CloseArchives comes last.
 */
#include "archive.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "app.h"
#include "archive/rastel_archive.h"
#include "log.h"
#include "rastel_version.h"
#include "test_log.h"

namespace rastel_view {

namespace {

using OpenFn = int(__stdcall*)(const char*, void**);
using FetchFn = int(__stdcall*)(void*, const char*, const char*);
using MessageFn = const char*(__stdcall*)(int);
using CloseFn = void(__stdcall*)(void*);

// One [archive NAME] section with what Ready obtained from its DLL. The function pointers point
// into `module` and may be called only while it is loaded. Copies share the handle and are made
// only before opening, while LoadArchives builds and sorts the list.
struct Archive {
  std::string name, dll, config;
  long priority = 100;
  bool tried = false;   // loading and opening were tried
  std::string failure;  // why it cannot be asked; empty when open
  HMODULE module = nullptr;
  void* handle = nullptr;
  FetchFn fetch = nullptr;
  MessageFn message = nullptr;
  CloseFn close = nullptr;
};

// Sorted by priority, lowest first; FetchFromArchives asks in this order.
std::vector<Archive> archives;
CacheSettings cache;

// A missing key gives an empty string; a value longer than 2047 characters is cut to fit the
// buffer.
std::string Read(const std::string& path, const std::string& section, const char* key) {
  char buffer[2048];
  GetPrivateProfileStringA(section.c_str(), key, "", buffer, sizeof buffer, path.c_str());
  return buffer;
}

// Blanks inside stay: " a b " has a = 1 and b = 3, which gives "a b". A string of blanks alone
// gives an empty one.
std::string Trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string Quoted(const Archive& a) { return "Archive \"" + a.name + "\""; }

// Asks the DLL for the wording of `code`, so the DLL must still be loaded; a null answer becomes
// "error".
std::string ErrorText(const Archive& a, int code) {
  const char* text = a.message ? a.message(code) : nullptr;
  return Quoted(a) + ": " + (text ? text : "error") + " (" + std::to_string(code) + ")";
}

void LogEvicted(const std::vector<std::string>& evicted) {
  for (const std::string& gone : evicted) {
    LogInfo("document \"" + gone + "\" removed from the cache");
    TestLog("cache-evict " + gone);
  }
}

// Loads and opens archive `a` the first time it is needed.
bool Ready(Archive& a) {
  // `failure` is also empty before the first try, so it tells something only once `tried` is set.
  if (a.tried) return a.failure.empty();
  // Set before anything can fail, so that a failure is kept and the DLL is not loaded again for
  // each document.
  a.tried = true;
  if (a.dll.empty()) {
    a.failure = Quoted(a) + " names no DLL ([archive " + a.name + "] dll=)";
    return false;
  }
  // With this flag Windows looks for the DLLs that this one needs in its own folder instead of the
  // viewer's; it is meant for a full path.
  a.module = LoadLibraryExA(a.dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!a.module) {
    DWORD e = GetLastError();
    a.failure = Quoted(a) + ": " + a.dll +
                (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_MOD_NOT_FOUND
                     ? " does not exist"
                     : " could not be loaded (error " + std::to_string(e) + ")");
    return false;
  }
  // The names carry the 32-bit __stdcall decoration: the number after @ is the size of the
  // arguments in bytes, so two pointers of 4 bytes make @8.
  OpenFn open = reinterpret_cast<OpenFn>(
      reinterpret_cast<void*>(GetProcAddress(a.module, "_RastelArchiveOpen@8")));
  a.fetch = reinterpret_cast<FetchFn>(
      reinterpret_cast<void*>(GetProcAddress(a.module, "_RastelArchiveFetch@12")));
  a.message = reinterpret_cast<MessageFn>(
      reinterpret_cast<void*>(GetProcAddress(a.module, "_RastelArchiveMessage@4")));
  a.close = reinterpret_cast<CloseFn>(
      reinterpret_cast<void*>(GetProcAddress(a.module, "_RastelArchiveClose@4")));
  if (!open || !a.fetch || !a.message || !a.close) {
    std::string missing = !open        ? "_RastelArchiveOpen@8"
                          : !a.fetch   ? "_RastelArchiveFetch@12"
                          : !a.message ? "_RastelArchiveMessage@4"
                                       : "_RastelArchiveClose@4";
    a.failure = Quoted(a) + ": " + a.dll + " is not an archive DLL (it lacks " + missing + ")";
    FreeLibrary(a.module);
    a.module = nullptr;
    return false;
  }
  void* handle = nullptr;
  int code = open(a.config.c_str(), &handle);
  if (code != 0) {
    // The text is built before FreeLibrary because ErrorText calls into the DLL.
    a.failure = ErrorText(a, code) + ", opening " + a.dll;
    FreeLibrary(a.module);
    a.module = nullptr;
    return false;
  }
  a.handle = handle;
  LogInfo(Quoted(a) + " opened: " + a.dll);
  return true;
}

}  // namespace

void LoadArchives(const std::string& iniPath) {
  std::string problems;
  cache = LoadCacheSettings(iniPath, problems);
  if (!problems.empty()) LogWarning(problems);
  // This neither closes handles nor unloads DLLs, so the list must hold no open archive here.
  archives.clear();
  std::string list = Read(iniPath, "archives", "list");
  size_t start = 0;
  // With "a,b" `start` goes 0, 2, 4 and the loop ends after "b". An empty list makes one pass with
  // an empty name, which is skipped.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string name = Trimmed(list.substr(start, comma - start));
    start = comma + 1;
    if (name.empty()) continue;
    bool seen = false;
    // Names are compared without case, as INI section names are; the first of two equal names
    // counts.
    for (const Archive& a : archives) seen = seen || lstrcmpiA(a.name.c_str(), name.c_str()) == 0;
    if (seen) continue;
    Archive a;
    a.name = name;
    std::string section = "archive " + name;
    a.dll = Trimmed(Read(iniPath, section, "dll"));
    a.config = Read(iniPath, section, "config");
    std::string priority = Trimmed(Read(iniPath, section, "priority"));
    if (!priority.empty()) {
      char* end = nullptr;
      // `end` must reach the terminator: "10" is taken, while "10x" stops at the x and leaves the
      // priority at 100.
      long p = std::strtol(priority.c_str(), &end, 10);
      if (*end == 0)
        a.priority = p;
      else
        LogWarning("[" + section + "] priority is not a number; 100 is used");
    }
    archives.push_back(a);
  }
  // The stable sort keeps archives of equal priority in the order of the list.
  std::stable_sort(archives.begin(), archives.end(),
                   [](const Archive& x, const Archive& y) { return x.priority < y.priority; });
}

// Returns at the first archive that delivers. Failures met on the way stay in `problems`, so a
// result can have both a path and problems.
ArchiveResult FetchFromArchives(const std::string& id) {
  ArchiveResult result;
  std::string cached = CacheFind(cache, id);
  if (!cached.empty()) {
    LogInfo("document \"" + id + "\" from the cache: " + cached);
    TestLog("cache-hit " + id);
    result.path = cached;
    return result;
  }
  if (archives.empty()) {
    result.problems = "No archives are set up ([archives] list= in the settings).";
    return result;
  }
  for (Archive& a : archives) {
    // Read before Ready, which sets `tried`.
    bool reported = a.tried;
    if (!Ready(a)) {
      // A DLL that cannot be used is named once; later it is passed over.
      if (!reported)
        result.problems += a.failure + ".\n";
      else
        LogWarning(a.failure + "; not asked");
      continue;
    }
    // Worked out anew for each archive, since the file of a failed try is deleted below. An empty
    // path means that the cache folder cannot be made, and the document then goes to a temporary
    // file outside the cache.
    std::string target = CacheFetchPath(cache, id);
    bool temporary = target.empty();
    if (temporary) {
      char folder[MAX_PATH], file[MAX_PATH];
      // The 0 makes Windows choose a unique name and create the file, which reserves the name
      // until the DLL writes to it.
      if (!GetTempPathA(sizeof folder, folder) || !GetTempFileNameA(folder, "rv", 0, file)) {
        result.problems += "No file could be made to fetch the document into.\n";
        return result;
      }
      target = file;
    }
    int code = a.fetch(a.handle, id.c_str(), target.c_str());
    TestLog("archive-fetch " + a.name + " " + id + " result=" + std::to_string(code));
    if (code == RastelArchiveDone) {
      LogInfo("document \"" + id + "\" fetched from " + Quoted(a));
      result.archive = a.name;
      if (temporary) {
        result.path = target;
      } else {
        std::vector<std::string> evicted;
        // The path can still be `target` itself, when the file could not be moved to its final
        // name.
        result.path = CacheStore(cache, id, target, evicted);
        LogEvicted(evicted);
      }
      return result;
    }
    // Removes whatever the failed fetch left, before the next archive is asked.
    DeleteFileA(target.c_str());
    if (code == RastelArchiveNotFound) {
      LogInfo(Quoted(a) + " has no document \"" + id + "\"");
    } else {
      result.problems += ErrorText(a, code) + ".\n";
    }
  }
  // Put in front, so that the outcome is read before the archives that failed.
  result.problems = "No archive has the document \"" + id + "\".\n" + result.problems;
  return result;
}

void CloseArchives() {
  for (Archive& a : archives) {
    // Closed before the DLL is unloaded, since `close` is code inside it. Archives that were not
    // needed have neither handle nor module.
    if (a.handle && a.close) a.close(a.handle);
    if (a.module) FreeLibrary(a.module);
    a.handle = nullptr;
    a.module = nullptr;
  }
  archives.clear();
}

void AddArchiveMenuItem(HMENU fileMenu) {
  int at = 0, count = GetMenuItemCount(fileMenu);
  while (at < count && !(GetMenuState(fileMenu, at, MF_BYPOSITION) & MF_SEPARATOR)) ++at;
  // With no separator `at` equals `count` here, the position after the last item.
  InsertMenuA(fileMenu, at, MF_BYPOSITION | MF_STRING, kOpenFromArchiveCommand,
              "Open from &archive...");
}

void StartLogCacheAndArchives(const std::string& iniPath) {
  std::string problems;
  LogSettings log = LoadLogSettings(iniPath, problems);
  // The log file's folder is made before StartLog; for "C:\logs\v.txt" that is "C:\logs". With the
  // log off no folder is made.
  if (log.level > kLogOff) {
    size_t slash = log.file.find_last_of("\\/");
    if (slash != std::string::npos && slash > 0) MakeFolders(log.file.substr(0, slash));
  }
  StartLog(log);
  LogInfo(std::string("rastel-view ") + RASTEL_VERSION + " started; settings " + iniPath);
  // Held back until the log has started; LoadArchives comes later for the same reason, as it logs
  // warnings of its own.
  if (!problems.empty()) LogWarning(problems);
  LoadArchives(iniPath);
}

void OpenFromArchive() {
  std::string id;
  if (!AskDocumentId(app.main, id)) return;
  ArchiveResult r = FetchFromArchives(id);
  if (!r.path.empty()) {
    OpenFile(r.path);
    // OpenFile returns nothing and keeps the former document when it cannot show the new one, so
    // the path tells whether it worked.
    if (app.doc->path == r.path) {
      app.doc->name = id;
      // Only the front entry is looked at, and without case, as Windows paths are compared.
      if (!app.settings.recent.empty() &&
          lstrcmpiA(app.settings.recent.front().c_str(), r.path.c_str()) == 0) {
        app.settings.recent.erase(app.settings.recent.begin());
        UpdateRecentMenu();
        SaveSettings(app.settingsPath, app.settings);
      }
      UpdateTitle();
      TestLog("archive-open " + id + (r.archive.empty() ? " from=cache" : " from=" + r.archive));
    }
    // The document open before may have been one the cache could not remove.
    std::vector<std::string> evicted;
    CacheTrim(cache, evicted);
    LogEvicted(evicted);
  }
  // Shown even when a document was opened, so that a failed archive of higher priority is noticed.
  if (!r.problems.empty()) {
    while (!r.problems.empty() && r.problems.back() == '\n') r.problems.pop_back();
    ShowMessage(r.problems);
  }
}

// ---- the identifier dialog, from a template made in memory

namespace {

constexpr int kIdEdit = 100;

// Carries the typed identifier from IdProc back to AskDocumentId, on whose stack it lives while
// the modal dialog runs.
struct IdDialog {
  std::string id;
};

// The IdDialog pointer arrives with WM_INITDIALOG and is kept in DWLP_USER for the later messages.
// Escape and the close box arrive as IDCANCEL.
INT_PTR CALLBACK IdProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      // At most 1000 characters can be typed, so they fit the 1024 bytes read on IDOK.
      SendDlgItemMessageA(dialog, kIdEdit, EM_LIMITTEXT, 1000, 0);
      return TRUE;
    case WM_COMMAND: {
      IdDialog* d = reinterpret_cast<IdDialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
      if (LOWORD(wParam) == IDOK) {
        char text[1024];
        GetDlgItemTextA(dialog, kIdEdit, text, sizeof text);
        d->id = Trimmed(text);
        if (d->id.empty()) return TRUE;  // nothing to open yet
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    }
  }
  return FALSE;
}

// Each item must start on a 4-byte boundary, an even count of WORDs. The header made in
// AskDocumentId has 43, so one zero is added before the first item.
void Align(std::vector<WORD>& t) {
  if (t.size() % 2) t.push_back(0);
}

void Text(std::vector<WORD>& t, const wchar_t* s) {
  for (; *s; ++s) t.push_back(static_cast<WORD>(*s));
  t.push_back(0);
}

// Appends one control in the field order of DLGITEMTEMPLATE; position and size are in dialog
// units, which follow the font.
void Item(std::vector<WORD>& t, DWORD style, short x, short y, short cx, short cy, WORD id,
          WORD cls, const wchar_t* text) {
  Align(t);
  DWORD full = style | WS_CHILD | WS_VISIBLE;
  t.push_back(LOWORD(full));
  t.push_back(HIWORD(full));
  t.push_back(0);  // extended style
  t.push_back(0);
  for (short v : {x, y, cx, cy}) t.push_back(static_cast<WORD>(v));
  t.push_back(id);
  // 0xFFFF says that a predefined class number follows instead of a class name.
  t.push_back(0xFFFF);
  t.push_back(cls);
  Text(t, text);
  t.push_back(0);  // no creation data
}

}  // namespace

bool AskDocumentId(HWND owner, std::string& id) {
  std::vector<WORD> t;
  // DS_SETFONT promises a point size and a font name after the title; the flag and those two
  // fields must stay together.
  DWORD style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.push_back(LOWORD(style));
  t.push_back(HIWORD(style));
  t.push_back(0);  // extended style
  t.push_back(0);
  // Must equal the number of Item calls below.
  t.push_back(4);  // items
  for (short v : {short(0), short(0), short(220), short(62)}) t.push_back(static_cast<WORD>(v));
  t.push_back(0);  // no menu
  t.push_back(0);  // the dialog class
  Text(t, L"Open from archive");
  t.push_back(8);
  Text(t, L"MS Shell Dlg");
  // Comes right before the edit field, so that Alt+D moves the focus there.
  Item(t, SS_LEFT, 7, 7, 206, 8, 0xFFFF, 0x0082, L"&Document identifier:");
  Item(t, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 18, 206, 14, kIdEdit, 0x0081, L"");
  Item(t, BS_DEFPUSHBUTTON | WS_TABSTOP, 109, 41, 50, 14, IDOK, 0x0080, L"Open");
  Item(t, BS_PUSHBUTTON | WS_TABSTOP, 163, 41, 50, 14, IDCANCEL, 0x0080, L"Cancel");
  IdDialog d;
  INT_PTR r = DialogBoxIndirectParamA(GetModuleHandleA(nullptr),
                                      reinterpret_cast<LPCDLGTEMPLATEA>(t.data()), owner, IdProc,
                                      reinterpret_cast<LPARAM>(&d));
  // A dialog that could not be created returns -1 and counts as cancelled; `id` is then left as it
  // was.
  if (r != IDOK) return false;
  id = d.id;
  return true;
}

}  // namespace rastel_view
