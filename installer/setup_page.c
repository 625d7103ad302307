/* rvsetup.dll: the installer's plug-in for the "Viewer Setup" page.
 *
 * The page is dialog template 129 of instaid.dll, shown modally over the
 * installer's window; its captions all start with "_" and are set here.
 * The page's values travel through a small INI file of the installer's
 * (page.ini, in the installer's temporary folder):
 *
 *   [page]        directory files background level logfile size_kb archives
 *                 removed result
 *   [archive N]   dll priority config        (one per archive of "archives")
 *
 * Functions (NSIS plug-in calls; arguments popped in this order):
 *   Prefill DEFAULTS USER PAGE   PAGE gets every value of USER (the user's
 *                                rastel-view.ini) where USER has one, else
 *                                the one of DEFAULTS (a page.ini)
 *   Show INSTAID PAGE            shows the page; pushes "next", "back",
 *                                "cancel" or "error: TEXT"
 *   Fragment PAGE DEFAULTS OUT CONFIRMED
 *                                writes the INI fragment for the merge:
 *                                with CONFIRMED "1" the page's values carry
 *                                {_UPDATE_}, else they are plain (added only
 *                                where missing); archive lists merge as a
 *                                comma list; DEFAULTS' [retired] keys
 *                                (section:key) get {_DELETE_}
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

/* ---- the plug-in interface of the installer (Unicode) */

typedef struct StackEntry {
  /* Nodes hang from the top of the stack downwards. `text` is declared with one unit but allocated
     with as many as the string needs, so copying a node by value would lose the rest of its text. */
  struct StackEntry *next;
  wchar_t text[1];
} StackEntry;

static int stringSize;
/* The address of the installer's own top pointer, so that a pop or push here changes the stack the
   installer sees. A plug-in function must set it from `stacktop` before its first PopString or
   PushString. */
static StackEntry **stack;

/* Copies the top string, then unlinks and frees its node. An empty stack yields "", so a missing
   argument looks like an empty one. `size` counts wchar_t, not bytes, and longer text is cut to
   fit. */
static void PopString(wchar_t *out, size_t size) {
  out[0] = 0;
  if (!stack || !*stack) return;
  StackEntry *top = *stack;
  lstrcpynW(out, top->text, (int)size);
  *stack = top->next;
  GlobalFree(top);
}

static void PushString(const wchar_t *text) {
  if (!stack) return;
  size_t n = wcslen(text);
  /* sizeof(StackEntry) already includes one unit of text, so n + 1 more leaves one to spare:
     "next" needs 5 units and gets at least 6. The memory must come from GlobalAlloc, because
     whoever pops the node releases it with GlobalFree. */
  StackEntry *e = (StackEntry *)GlobalAlloc(GPTR, sizeof(StackEntry) + (n + 1) * sizeof(wchar_t));
  if (!e) return;
  lstrcpynW(e->text, text, (int)(n + 1));
  e->next = *stack;
  *stack = e;
}

/* Declares and then defines an exported function with the one signature the installer calls. The
   arguments of the plug-in call are not parameters here; they wait on the stack behind `stacktop`. */
#define PLUGIN(name)                                                                       \
  void __declspec(dllexport)                                                               \
      name(HWND parent, int size, wchar_t *variables, StackEntry **stacktop, void *extra); \
  void __declspec(dllexport)                                                               \
      name(HWND parent, int size, wchar_t *variables, StackEntry **stacktop, void *extra)

/* ---- page.ini */

#define VALUE 1024
#define MAX_ARCHIVES 64

/* One entry takes 1,364 units, or 2,728 bytes, so the 64 entries of a PageValues come to about 175
   KB. Assigning either struct copies all of it. */
typedef struct {
  wchar_t name[64], dll[MAX_PATH], priority[16], config[VALUE];
} ArchiveEntry;

/* Numbers stay text, as they stand in the INI file and in the edit fields, and "" means no value.
   Only archives[0] to archives[count - 1] are valid; slots behind them may hold old data. */
typedef struct {
  wchar_t directory[MAX_PATH], files[16], background[4], level[4], logfile[MAX_PATH], sizeKb[16];
  ArchiveEntry archives[MAX_ARCHIVES];
  int count;
  wchar_t removed[VALUE];
} PageValues;

/* A missing file, section or key gives "", so callers cannot tell a missing value from an empty
   one. `ini` has to be a full path: the Windows profile functions look for a bare file name in the
   Windows folder. */
static void Read(const wchar_t *ini, const wchar_t *section, const wchar_t *key, wchar_t *out,
                 size_t size) {
  GetPrivateProfileStringW(section, key, L"", out, (DWORD)size, ini);
}

/* The archive "abc" has its values in [archive abc]. _snwprintf writes no terminator when the text
   fills the buffer, hence the explicit last unit. A name from an ArchiveEntry has at most 63
   units, which with the 8 of the prefix fits the callers' 96. */
static void ArchiveSection(const wchar_t *name, wchar_t *section, size_t size) {
  _snwprintf(section, size, L"archive %ls", name);
  section[size - 1] = 0;
}

/* Returns the index, or -1. Case is ignored, as Windows ignores it in INI section names, so "Abc"
   and "ABC" are one archive with one section. */
static int FindArchive(const PageValues *v, const wchar_t *name) {
  for (int i = 0; i < v->count; ++i)
    if (lstrcmpiW(v->archives[i].name, name) == 0) return i;
  return -1;
}

/* The next item of a comma list at *cursor (cut out in place), or NULL. */
static wchar_t *NextItem(wchar_t **cursor) {
  wchar_t *item = *cursor;
  if (!item) return NULL;
  /* The comma is overwritten with a terminator, so the caller must pass a writable copy of its
     list. "a,,b" gives "a", "" and "b", and an empty list gives one empty item, so callers have to
     skip empty items themselves. */
  wchar_t *comma = wcschr(item, L',');
  if (comma) {
    *comma = 0;
    *cursor = comma + 1;
  } else {
    *cursor = NULL;
  }
  return item;
}

/* Adds the names of the comma list `list` not yet in `v`. */
static void AddNames(PageValues *v, const wchar_t *list) {
  wchar_t copy[VALUE];
  lstrcpynW(copy, list, VALUE);
  wchar_t *cursor = copy;
  for (wchar_t *name; (name = NextItem(&cursor)) != NULL;) {
    while (*name == L' ' || *name == L'\t') ++name;
    size_t n = wcslen(name);
    while (n > 0 && (name[n - 1] == L' ' || name[n - 1] == L'\t')) name[--n] = 0;
    /* A name of 64 units or more is skipped, not cut, since a cut name would lead to a different
       section. Names already present keep their place: "a, b ,A" adds a and b, and the last item
       is found as a. */
    if (n == 0 || n >= 64 || v->count >= MAX_ARCHIVES || FindArchive(v, name) >= 0) continue;
    ArchiveEntry *a = &v->archives[v->count++];
    /* The slot may still hold an old entry, as in Prefill, which resets the count of a filled copy
       to 0. Without the clearing, its dll, priority and config would pass to the new name. */
    ZeroMemory(a, sizeof *a);
    lstrcpynW(a->name, name, 64);
  }
}

/* Scalars come first, then the archive list, because AddNames creates the entries whose names lead
   to the [archive N] sections. A section whose name is not in the list is not read, and neither is
   `result`. */
static void LoadPage(const wchar_t *ini, PageValues *v) {
  ZeroMemory(v, sizeof *v);
  Read(ini, L"page", L"directory", v->directory, MAX_PATH);
  Read(ini, L"page", L"files", v->files, 16);
  Read(ini, L"page", L"background", v->background, 4);
  Read(ini, L"page", L"level", v->level, 4);
  Read(ini, L"page", L"logfile", v->logfile, MAX_PATH);
  Read(ini, L"page", L"size_kb", v->sizeKb, 16);
  Read(ini, L"page", L"removed", v->removed, VALUE);
  wchar_t list[VALUE];
  Read(ini, L"page", L"archives", list, VALUE);
  AddNames(v, list);
  for (int i = 0; i < v->count; ++i) {
    wchar_t section[96];
    ArchiveSection(v->archives[i].name, section, 96);
    Read(ini, section, L"dll", v->archives[i].dll, MAX_PATH);
    Read(ini, section, L"priority", v->archives[i].priority, 16);
    Read(ini, section, L"config", v->archives[i].config, VALUE);
  }
}

static void ArchiveList(const PageValues *v, wchar_t *out, size_t size) {
  out[0] = 0;
  for (int i = 0; i < v->count; ++i) {
    /* The third argument of wcsncat is the number of units that may still be added, without the
       terminator; that is why both the present length and 1 are taken off `size`. */
    if (i) wcsncat(out, L",", size - wcslen(out) - 1);
    wcsncat(out, v->archives[i].name, size - wcslen(out) - 1);
  }
}

/* Sections of archives that are no longer in `v` stay in the file, but LoadPage passes over them
   because it follows the new list. */
static void SavePage(const wchar_t *ini, const PageValues *v, const wchar_t *result) {
  WritePrivateProfileStringW(L"page", L"directory", v->directory, ini);
  WritePrivateProfileStringW(L"page", L"files", v->files, ini);
  WritePrivateProfileStringW(L"page", L"background", v->background, ini);
  WritePrivateProfileStringW(L"page", L"level", v->level, ini);
  WritePrivateProfileStringW(L"page", L"logfile", v->logfile, ini);
  WritePrivateProfileStringW(L"page", L"size_kb", v->sizeKb, ini);
  WritePrivateProfileStringW(L"page", L"removed", v->removed, ini);
  wchar_t list[VALUE];
  ArchiveList(v, list, VALUE);
  WritePrivateProfileStringW(L"page", L"archives", list, ini);
  for (int i = 0; i < v->count; ++i) {
    wchar_t section[96];
    ArchiveSection(v->archives[i].name, section, 96);
    WritePrivateProfileStringW(section, L"dll", v->archives[i].dll, ini);
    WritePrivateProfileStringW(section, L"priority", v->archives[i].priority, ini);
    WritePrivateProfileStringW(section, L"config", v->archives[i].config, ini);
  }
  /* The test matters: a NULL value would make the profile function delete the key instead of
     leaving it alone. */
  if (result) WritePrivateProfileStringW(L"page", L"result", result, ini);
  WritePrivateProfileStringW(NULL, NULL, NULL, ini); /* flush */
}

/* ---- Prefill */

static void Prefer(const wchar_t *user, const wchar_t *section, const wchar_t *key, wchar_t *out,
                   size_t size) {
  /* `out` holds the default on entry and is overwritten only by a value that is not empty. With a
     default of 20, a user's "50" gives 50, and a missing or empty key leaves 20. */
  wchar_t value[VALUE];
  Read(user, section, key, value, VALUE);
  if (value[0]) lstrcpynW(out, value, (int)size);
}

/* Loads the defaults, lays the user's scalars over them, builds the merged archive order, fills
   the entries and writes a new page file. Nothing is pushed, so the installer gets no result from
   this call. */
PLUGIN(Prefill) {
  (void)parent;
  (void)variables;
  (void)extra;
  stringSize = size;
  stack = stacktop;
  wchar_t defaults[MAX_PATH], user[MAX_PATH], page[MAX_PATH];
  PopString(defaults, MAX_PATH);
  PopString(user, MAX_PATH);
  PopString(page, MAX_PATH);
  PageValues v;
  LoadPage(defaults, &v);
  /* A fresh page starts with nothing removed, whatever the defaults file holds, or Fragment could
     delete archives the user did not touch. */
  v.removed[0] = 0;
  Prefer(user, L"cache", L"directory", v.directory, MAX_PATH);
  Prefer(user, L"cache", L"files", v.files, 16);
  Prefer(user, L"cache", L"background", v.background, 4);
  Prefer(user, L"logging", L"level", v.level, 4);
  Prefer(user, L"logging", L"file", v.logfile, MAX_PATH);
  Prefer(user, L"logging", L"size_kb", v.sizeKb, 16);
  /* The user's archives first, in their order, then the defaults' others:
   * the list the merge makes. */
  PageValues merged = v;
  /* `merged` keeps the scalars just settled, while its archives are rebuilt from slot 0. With the
     user's list "b,c" and the defaults "a,b" the order becomes b, c, a. */
  merged.count = 0;
  wchar_t list[VALUE];
  Read(user, L"archives", L"list", list, VALUE);
  AddNames(&merged, list);
  for (int i = 0; i < v.count && merged.count < MAX_ARCHIVES; ++i)
    if (FindArchive(&merged, v.archives[i].name) < 0)
      merged.archives[merged.count++] = v.archives[i];
  for (int i = 0; i < merged.count; ++i) {
    ArchiveEntry *a = &merged.archives[i];
    int d = FindArchive(&v, a->name);
    /* An entry made from the user's list has just a name so far. The whole default entry goes in
       first and the user's values over it, so a key the user lacks still gets its default; an
       archive without a default has only what the user's section says. */
    if (d >= 0) *a = v.archives[d];
    wchar_t section[96];
    ArchiveSection(a->name, section, 96);
    Prefer(user, section, L"dll", a->dll, MAX_PATH);
    Prefer(user, section, L"priority", a->priority, 16);
    Prefer(user, section, L"config", a->config, VALUE);
  }
  /* SavePage changes single keys and would leave a `result` or archive sections of an earlier run
     standing. */
  DeleteFileW(page);
  SavePage(page, &merged, NULL);
}

/* ---- Show */

enum {
  /* The numbers must agree with the controls of template 129 in instaid.dll. IDOK and IDCANCEL,
     which PageProc also handles, come from windows.h. */
  kIdList = 1000,
  kIdAdd = 1001,
  kIdRemove = 1002,
  kIdArchiveName = 1003,
  kIdArchiveDll = 1004,
  kIdBrowseDll = 1005,
  kIdDirectory = 1009,
  kIdBackground = 1011,
  kIdBrowseLog = 1013,
  kIdLogFile = 1014,
  kIdSize = 1015,
  kIdFiles = 1016,
  kIdLevel = 1028,
  kIdPriority = 1031,
  /* Both a button id and the value passed to EndDialog, so it must be neither 0 nor -1, which Show
     takes for a failed dialog. */
  kIdBack = 4,
};

static const struct {
  int id;
  const wchar_t *text;
} kCaptions[] = {
    {1017, L"Cache"},
    {1020, L"Logging"},
    {1024, L"Archives"},
    {kIdAdd, L"&Add"},
    {kIdRemove, L"&Remove"},
    {1026, L"Name"},
    {1027, L"DLL"},
    {kIdBrowseDll, L"Browse..."},
    {1019, L"Folder"},
    {1018, L"Files"},
    {kIdBackground, L"Background decoding"},
    {1023, L"File"},
    {kIdBrowseLog, L"Browse..."},
    {1021, L"Level"},
    {1022, L"Size KB"},
    {1030, L"Priority"},
    {1032, L"(of the pages to come)"},
};

/* Created by Show, it outlives the modal dialog, and PageProc finds it through DWLP_USER. `result`
   points to string literals and is not freed. */
typedef struct {
  PageValues values;
  HMODULE instaid;
  int(__cdecl *fileDialog)(int type, char *path);
  const wchar_t *result;
} PageState;

static const wchar_t kCheckTitle[] = L"Viewer Setup - check";

static void GetText(HWND dialog, int id, wchar_t *out, size_t size) {
  GetDlgItemTextW(dialog, id, out, (int)size);
  /* Blanks around a value are never meant. */
  size_t n = wcslen(out), start = 0;
  while (start < n && (out[start] == L' ' || out[start] == L'\t')) ++start;
  while (n > start && (out[n - 1] == L' ' || out[n - 1] == L'\t')) --n;
  /* The ranges may overlap, hence memmove. For "  12 " the start is 2 and n drops to 4, so two
     units move to the front; for text of blanks alone both meet and the result is "". */
  memmove(out, out + start, (n - start) * sizeof(wchar_t));
  out[n - start] = 0;
}

/* True when field `id` holds a whole number in [low, high]; else says so,
 * naming the field, and puts the focus on it. */
static BOOL CheckNumber(HWND dialog, int id, const wchar_t *field, long low, long high) {
  wchar_t text[32];
  GetText(dialog, id, text, 32);
  wchar_t *end = NULL;
  long v = text[0] ? wcstol(text, &end, 10) : -1;
  /* text[0] is tested first because `end` is still NULL for an empty field. *end refuses "12x",
     and the length test allows 8 units at most: 1048576 has 7 and passes, while 000000001 has 9
     and fails although its value is 1. */
  if (text[0] && *end == 0 && v >= low && v <= high && wcslen(text) < 9) return TRUE;
  wchar_t message[256];
  _snwprintf(message, 256, L"%ls must be a whole number from %ld to %ld.", field, low, high);
  message[255] = 0;
  MessageBoxW(dialog, message, kCheckTitle, MB_OK | MB_ICONWARNING);
  SetFocus(GetDlgItem(dialog, id));
  SendDlgItemMessageW(dialog, id, EM_SETSEL, 0, -1);
  return FALSE;
}

/* Tests the trimmed text, so a field of blanks counts as empty. Whether the folder or file exists
   is not looked at. */
static BOOL CheckFilled(HWND dialog, int id, const wchar_t *field) {
  wchar_t text[MAX_PATH];
  GetText(dialog, id, text, MAX_PATH);
  if (text[0]) return TRUE;
  wchar_t message[256];
  _snwprintf(message, 256, L"%ls must not be empty.", field);
  message[255] = 0;
  MessageBoxW(dialog, message, kCheckTitle, MB_OK | MB_ICONWARNING);
  SetFocus(GetDlgItem(dialog, id));
  return FALSE;
}

static void FillList(HWND dialog, const PageValues *v, int select) {
  HWND list = GetDlgItem(dialog, kIdList);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (int i = 0; i < v->count; ++i) {
    wchar_t item[96];
    if (v->archives[i].priority[0])
      _snwprintf(item, 96, L"%ls (%ls)", v->archives[i].name, v->archives[i].priority);
    else
      _snwprintf(item, 96, L"%ls", v->archives[i].name);
    item[95] = 0;
    /* The row number is used later as the index into `archives`, so rows have to stay in array
       order. That requires a list box that does not sort, since LB_ADDSTRING would place the rows
       of a sorted one by their text. */
    SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)item);
  }
  /* Setting the selection by message sends no LBN_SELCHANGE, so callers that want the edit fields
     to follow must call ShowArchive as well. */
  if (select >= 0 && select < v->count) SendMessageW(list, LB_SETCURSEL, select, 0);
}

static void ShowArchive(HWND dialog, const PageValues *v, int i) {
  /* LB_GETCURSEL gives -1 when no row is selected, and an empty page has no entry 0. In both cases
     the fields keep their text. */
  if (i < 0 || i >= v->count) return;
  SetDlgItemTextW(dialog, kIdArchiveName, v->archives[i].name);
  SetDlgItemTextW(dialog, kIdArchiveDll, v->archives[i].dll);
  SetDlgItemTextW(dialog, kIdPriority, v->archives[i].priority);
}

static void AddArchive(HWND dialog, PageValues *v) {
  wchar_t name[64], dll[MAX_PATH];
  GetText(dialog, kIdArchiveName, name, 64);
  /* The name becomes an item of a comma list and part of an INI section header, so characters with
     a meaning in either place are refused. */
  if (!name[0] || wcspbrk(name, L",[]=;#")) {
    MessageBoxW(
        dialog,
        L"Name (archive) must be a name without \",\", \"[\", \"]\", \"=\", \";\" or \"#\".",
        kCheckTitle, MB_OK | MB_ICONWARNING);
    SetFocus(GetDlgItem(dialog, kIdArchiveName));
    return;
  }
  if (!CheckFilled(dialog, kIdArchiveDll, L"DLL (archive)")) return;
  if (!CheckNumber(dialog, kIdPriority, L"Priority (archive)", 0, 9999)) return;
  GetText(dialog, kIdArchiveDll, dll, MAX_PATH);
  /* A known name updates its entry in place, keeping its position, its stored spelling and its
     `config`. A new one goes to the end. If the name was removed earlier it stays in `removed`
     too, and Fragment passes over it there. */
  int i = FindArchive(v, name);
  if (i < 0) {
    if (v->count >= MAX_ARCHIVES) return;
    i = v->count++;
    ZeroMemory(&v->archives[i], sizeof v->archives[i]);
    lstrcpynW(v->archives[i].name, name, 64);
  }
  lstrcpynW(v->archives[i].dll, dll, MAX_PATH);
  GetText(dialog, kIdPriority, v->archives[i].priority, 16);
  FillList(dialog, v, i);
}

static void RemoveArchive(HWND dialog, PageValues *v) {
  int i = (int)SendDlgItemMessageW(dialog, kIdList, LB_GETCURSEL, 0, 0);
  if (i < 0 || i >= v->count) return;
  size_t used = wcslen(v->removed);
  /* The 2 covers the comma and the terminator, so neither wcscat can run past `removed`. Fragment
     needs these names to delete the archives' sections from the user's settings. */
  if (used + wcslen(v->archives[i].name) + 2 < VALUE) {
    if (used) wcscat(v->removed, L",");
    wcscat(v->removed, v->archives[i].name);
  }
  for (int k = i; k + 1 < v->count; ++k) v->archives[k] = v->archives[k + 1];
  --v->count;
  /* Selects the entry that moved up, or the new last one: removing index 2 of 3 selects index 1.
     After the last archive goes, the index is -1, so nothing is selected and the edit fields stay
     as they are. */
  FillList(dialog, v, i < v->count ? i : v->count - 1);
  ShowArchive(dialog, v, i < v->count ? i : v->count - 1);
}

/* FileDialog of instaid: the chooser has no owner, so the page is disabled
 * while it is open; it starts in (and may change) the current folder, so
 * that is set to the folder of the field's value and put back after.  A
 * cancelled chooser hands back the preset name, without a folder. */
static void Browse(HWND dialog, PageState *s, int type, int field) {
  if (!s->fileDialog) return;
  wchar_t current[MAX_PATH], before[MAX_PATH];
  GetText(dialog, field, current, MAX_PATH);
  /* The call returns the needed size when the buffer is too small, and 0 on failure. Only a value
     between the two means that `before` is filled and may be restored. */
  DWORD kept = GetCurrentDirectoryW(MAX_PATH, before);
  wchar_t *slash = wcsrchr(current, L'\\');
  if (slash) {
    *slash = 0;
    SetCurrentDirectoryW(current);
  }
  char path[MAX_PATH + 4];
  ZeroMemory(path, sizeof path);
  EnableWindow(dialog, FALSE);
  int ran = s->fileDialog(type, path);
  /* The page has to be enabled again before it is brought to the front, as a disabled window
     cannot take input. */
  EnableWindow(dialog, TRUE);
  SetForegroundWindow(dialog);
  if (kept > 0 && kept < MAX_PATH) SetCurrentDirectoryW(before);
  path[MAX_PATH - 1] = 0;
  /* A path without any separator is the preset name of a cancelled chooser, and the field keeps
     its text. */
  if (ran != 1 || (!strchr(path, '\\') && !strchr(path, '/'))) return;
  wchar_t chosen[MAX_PATH];
  /* FileDialog fills a char buffer, so the path is converted from the ANSI code page before it
     goes into the field. A result of 0 means it could not be converted or did not fit. */
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, chosen, MAX_PATH) > 0) {
    SetDlgItemTextW(dialog, field, chosen);
    SetFocus(GetDlgItem(dialog, field));
  }
}

/* Copies the fields without checks, for Back as well as for Next. The three archive edit fields
   are not read here: what is typed there counts once Add has put it into `archives`. */
static void KeepValues(HWND dialog, PageState *s) {
  PageValues *v = &s->values;
  GetText(dialog, kIdFiles, v->files, 16);
  GetText(dialog, kIdDirectory, v->directory, MAX_PATH);
  GetText(dialog, kIdLevel, v->level, 4);
  GetText(dialog, kIdSize, v->sizeKb, 16);
  GetText(dialog, kIdLogFile, v->logfile, MAX_PATH);
  lstrcpyW(v->background, IsDlgButtonChecked(dialog, kIdBackground) == BST_CHECKED ? L"1" : L"0");
}

/* Stops at the first bad field, so the user sees one message at a time, and stores the values
   after all checks have passed. */
static BOOL TakeValues(HWND dialog, PageState *s) {
  if (!CheckNumber(dialog, kIdFiles, L"Files (cache)", 1, 10000)) return FALSE;
  if (!CheckFilled(dialog, kIdDirectory, L"Folder (cache)")) return FALSE;
  if (!CheckNumber(dialog, kIdLevel, L"Level (logging)", 0, 3)) return FALSE;
  if (!CheckNumber(dialog, kIdSize, L"Size KB (logging)", 1, 1048576)) return FALSE;
  if (!CheckFilled(dialog, kIdLogFile, L"File (logging)")) return FALSE;
  KeepValues(dialog, s);
  return TRUE;
}

static INT_PTR CALLBACK PageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  PageState *s = (PageState *)GetWindowLongPtrW(dialog, DWLP_USER);
  switch (message) {
    case WM_INITDIALOG: {
      s = (PageState *)lParam;
      /* Later messages reach the state through this slot, so it must be set before any other work
         on the page. Until then `s` is NULL. */
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      for (size_t i = 0; i < sizeof kCaptions / sizeof kCaptions[0]; ++i)
        SetDlgItemTextW(dialog, kCaptions[i].id, kCaptions[i].text);
      const PageValues *v = &s->values;
      SetDlgItemTextW(dialog, kIdDirectory, v->directory);
      SetDlgItemTextW(dialog, kIdFiles, v->files);
      /* Anything but "0" checks the box, so a missing value counts as on. */
      CheckDlgButton(dialog, kIdBackground,
                     wcscmp(v->background, L"0") ? BST_CHECKED : BST_UNCHECKED);
      SetDlgItemTextW(dialog, kIdLevel, v->level);
      SetDlgItemTextW(dialog, kIdLogFile, v->logfile);
      SetDlgItemTextW(dialog, kIdSize, v->sizeKb);
      FillList(dialog, v, 0);
      ShowArchive(dialog, v, 0);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          if (TakeValues(dialog, s)) {
            s->result = L"next";
            EndDialog(dialog, IDOK);
          }
          return TRUE;
        case IDCANCEL:
          s->result = L"cancel";
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kIdBack:
          /* What was typed is kept (and checked when the page is left with
           * Next). */
          KeepValues(dialog, s);
          s->result = L"back";
          EndDialog(dialog, kIdBack);
          return TRUE;
        case kIdAdd:
          AddArchive(dialog, &s->values);
          return TRUE;
        case kIdRemove:
          RemoveArchive(dialog, &s->values);
          return TRUE;
        case kIdBrowseLog:
          Browse(dialog, s, 1, kIdLogFile);
          return TRUE;
        case kIdBrowseDll:
          Browse(dialog, s, 2, kIdArchiveDll);
          return TRUE;
        case kIdList:
          if (HIWORD(wParam) == LBN_SELCHANGE)
            ShowArchive(dialog, &s->values,
                        (int)SendDlgItemMessageW(dialog, kIdList, LB_GETCURSEL, 0, 0));
          return TRUE;
      }
      break;
    case WM_CLOSE:
      s->result = L"cancel";
      EndDialog(dialog, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

/* Loads page.ini, runs the dialog modally and pushes one string on each path. The values are
   written back for "next" and "back"; after "cancel" the page file stays as it was. */
PLUGIN(Show) {
  (void)variables;
  (void)extra;
  stringSize = size;
  stack = stacktop;
  wchar_t instaid[MAX_PATH], page[MAX_PATH];
  PopString(instaid, MAX_PATH);
  PopString(page, MAX_PATH);
  PageState *s = (PageState *)calloc(1, sizeof *s);
  if (!s) {
    PushString(L"error: not enough memory");
    return;
  }
  LoadPage(page, &s->values);
  /* The flag makes Windows look for the DLL's own dependencies in the DLL's folder instead of the
     installer's, and it needs a full path to do so. */
  s->instaid = LoadLibraryExW(instaid, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!s->instaid) {
    free(s);
    PushString(L"error: instaid.dll could not be loaded");
    return;
  }
  /* May be NULL when the DLL has no such export; Browse then does nothing, and the rest of the
     page still works. */
  s->fileDialog = (int(__cdecl *)(int, char *))(void *)GetProcAddress(s->instaid, "FileDialog");
  s->result = L"cancel";
  INT_PTR r = DialogBoxParamW(s->instaid, MAKEINTRESOURCEW(129), parent, PageProc, (LPARAM)s);
  /* DialogBoxParamW returns -1 on failure and 0 for an invalid parent window. The values PageProc
     ends with are 1, 2 and 4, so they cannot be mistaken for these. */
  if (r == -1 || r == 0) {
    PushString(L"error: the Viewer Setup page could not be shown");
  } else {
    if (wcscmp(s->result, L"cancel") != 0) SavePage(page, &s->values, s->result);
    PushString(s->result);
  }
  /* Only now may the DLL go: the dialog template and FileDialog both live in it. */
  FreeLibrary(s->instaid);
  free(s);
}

/* ---- Fragment */

typedef struct {
  char *text;
  size_t length, capacity;
} Text;

static void Append(Text *t, const wchar_t *w) {
  /* With -1 as length, n counts the terminator too. The buffer stays terminated, but `length`
     leaves the terminator out, so the next Append overwrites it. */
  int n = WideCharToMultiByte(CP_ACP, 0, w, -1, NULL, 0, NULL, NULL);
  if (n <= 0) return;
  if (t->length + (size_t)n + 1 > t->capacity) {
    /* Doubling keeps the number of reallocations low. The opening comment line of the fragment has
       49 characters, so n is 50 and the first buffer gets (0 + 50) * 2 + 256 = 356 bytes. */
    size_t c = (t->capacity + (size_t)n) * 2 + 256;
    char *grown = (char *)realloc(t->text, c);
    if (!grown) return;
    t->text = grown;
    t->capacity = c;
  }
  WideCharToMultiByte(CP_ACP, 0, w, -1, t->text + t->length, n, NULL, NULL);
  t->length += (size_t)n - 1;
}

/* "key=" + prefix + value + CR LF */
static void Line(Text *t, const wchar_t *key, const wchar_t *prefix, const wchar_t *value) {
  /* For the key files, the prefix {_UPDATE_} and the value 50 this gives "files={_UPDATE_}50"; an
     empty prefix gives a plain setting. */
  Append(t, key);
  Append(t, L"=");
  Append(t, prefix);
  Append(t, value);
  Append(t, L"\r\n");
}

static void Header(Text *t, const wchar_t *section) {
  Append(t, L"[");
  Append(t, section);
  Append(t, L"]\r\n");
}

/* DEFAULTS' [retired] values "section:key": keys the viewer reads no more. */
static void Retired(Text *t, const wchar_t *defaults) {
  wchar_t keys[VALUE];
  /* With NULL as key the call returns all key names of the section, each with its terminator and
     an empty one at the end; the loop steps through them that way. */
  GetPrivateProfileStringW(L"retired", NULL, L"", keys, VALUE, defaults);
  for (wchar_t *k = keys; *k; k += wcslen(k) + 1) {
    wchar_t entry[128];
    Read(defaults, L"retired", k, entry, 128);
    wchar_t *colon = wcschr(entry, L':');
    /* Entries without a colon, or with nothing on one side of it, are skipped. "cache:old" becomes
       [cache] with old={_DELETE_}. Each entry writes its own header, so a section can occur more
       than once in the fragment. */
    if (!colon || colon == entry || !colon[1]) continue;
    *colon = 0;
    Header(t, entry);
    Line(t, colon + 1, L"{_DELETE_}", L"");
  }
}

PLUGIN(Fragment) {
  (void)parent;
  (void)variables;
  (void)extra;
  stringSize = size;
  stack = stacktop;
  wchar_t page[MAX_PATH], defaults[MAX_PATH], out[MAX_PATH], confirmed[8];
  PopString(page, MAX_PATH);
  PopString(defaults, MAX_PATH);
  PopString(out, MAX_PATH);
  PopString(confirmed, 8);
  PageValues *v = (PageValues *)calloc(1, sizeof *v);
  PageValues *d = (PageValues *)calloc(1, sizeof *d);
  Text t = {NULL, 0, 0};
  if (!v || !d) {
    free(v);
    free(d);
    PushString(L"error: not enough memory");
    return;
  }
  LoadPage(page, v);
  LoadPage(defaults, d);
  /* Anything but exactly "1", a missing argument included, counts as not confirmed. */
  const wchar_t *u = wcscmp(confirmed, L"1") == 0 ? L"{_UPDATE_}" : L"";
  Append(&t, L"; rastel-view settings, merged by its installer\r\n");
  Header(&t, L"cache");
  Line(&t, L"directory", u, v->directory);
  Line(&t, L"files", u, v->files);
  Line(&t, L"background", u, v->background);
  Header(&t, L"logging");
  Line(&t, L"level", u, v->level);
  Line(&t, L"file", u, v->logfile);
  Line(&t, L"size_kb", u, v->sizeKb);
  /* Archives the user removed on the page: the list is replaced, their
   * sections go. */
  BOOL removed = u[0] && v->removed[0];
  wchar_t list[VALUE];
  ArchiveList(v, list, VALUE);
  Header(&t, L"archives");
  /* Merging as a comma list can only add names, so a removed archive would stay in the user's
     list. After a removal the list is therefore replaced by the page's. */
  Line(&t, L"list", removed ? L"{_UPDATE_}" : L"{_ADD_VALUES_TO_COMMA_DELIMITED_LIST_}", list);
  for (int i = 0; i < v->count; ++i) {
    wchar_t section[96];
    ArchiveSection(v->archives[i].name, section, 96);
    Header(&t, section);
    Line(&t, L"dll", u, v->archives[i].dll);
    Line(&t, L"priority", u, v->archives[i].priority);
    /* The configuration is not on the page: the default one, added only
     * where the user has none. */
    int k = FindArchive(d, v->archives[i].name);
    if (k >= 0 && d->archives[k].config[0]) Line(&t, L"config", L"", d->archives[k].config);
  }
  if (removed) {
    wchar_t copy[VALUE];
    /* NextItem cuts its list apart, so it works on a copy. */
    lstrcpynW(copy, v->removed, VALUE);
    wchar_t *cursor = copy;
    for (wchar_t *name; (name = NextItem(&cursor)) != NULL;) {
      if (!name[0] || FindArchive(v, name) >= 0) continue; /* removed, then added again */
      wchar_t section[96];
      ArchiveSection(name, section, 96);
      Header(&t, section);
      Line(&t, L"dll", L"{_DELETE_}", L"");
      Line(&t, L"priority", L"{_DELETE_}", L"");
      Line(&t, L"config", L"{_DELETE_}", L"");
    }
  }
  Retired(&t, defaults);
  BOOL ok = t.text != NULL;
  if (ok) {
    /* An existing file is replaced, and a write counts as done only when all bytes went out. The
       handle is closed in either case, before the result is pushed, so the installer can open the
       file at once. */
    HANDLE h = CreateFileW(out, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written = 0;
    ok = h != INVALID_HANDLE_VALUE && WriteFile(h, t.text, (DWORD)t.length, &written, NULL) &&
         written == t.length;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  free(t.text);
  free(v);
  free(d);
  PushString(ok ? L"ok" : L"error: the settings fragment could not be written");
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
