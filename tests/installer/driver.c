/* driver.exe SCRIPT: drives windows of other programs by title and control
 * id, as a user would, for the installer's and the viewer's tests under
 * Wine.  SCRIPT has one command a line (blank lines and "#" lines skipped);
 * the first failing command ends the run with status 1.  Every wait is
 * bounded (30 s), so a window that never comes fails the test.
 *
 *   window TITLE          wait for a visible, enabled top-level window with
 *                         exactly this title; it becomes the current window
 *   dialog TITLE          the same, for dialog windows only (message boxes)
 *   gone TITLE            wait until no visible window has this title
 *   disabled TITLE        wait until the window TITLE is disabled
 *   set ID TEXT           WM_SETTEXT to control ID of the current window
 *   expect ID TEXT        wait until control ID's text (WM_GETTEXT) is TEXT
 *   click ID              BM_CLICK on control ID (posted)
 *   command ID            WM_COMMAND ID posted to the current window
 *   key ID VK             a key (decimal virtual-key code) pressed in control ID
 *   close                 the close box of the current window (SC_CLOSE)
 *   checked ID 0|1        the check box's state
 *   select ID INDEX       list box selection, notified as a user's would be
 *   count ID N            the list box has N items
 *   item ID INDEX TEXT    item INDEX of the list box is TEXT
 *   contains TEXT         some control of the current window shows TEXT
 *   captions              no control of the current window shows a text
 *                         starting with "_", and every text fits its control
 *   setfile PATH          in a file chooser: PATH into the file-name field, Open
 *   shot FILE             the current window's pixels as a 24-bit BMP
 *   lines FILE N TEXT     wait until N lines of FILE (or more) contain TEXT
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static HWND current;
static int lineNumber;

static void Fail(const char *what, const char *detail) {
  printf("FAIL: line %d: %s%s%s\n", lineNumber, what, detail ? ": " : "", detail ? detail : "");
  fflush(stdout);
  exit(1);
}

typedef struct {
  const char *title;
  int dialogsOnly;
  HWND found;
} Search;

static BOOL CALLBACK FindTop(HWND hwnd, LPARAM lParam) {
  Search *s = (Search *)lParam;
  char text[512], cls[64];
  if (!IsWindowVisible(hwnd)) return TRUE;
  GetWindowTextA(hwnd, text, sizeof text);
  if (strcmp(text, s->title) != 0) return TRUE;
  GetClassNameA(hwnd, cls, sizeof cls);
  if (s->dialogsOnly && strcmp(cls, "#32770") != 0) return TRUE;
  s->found = hwnd;
  return FALSE;
}

static HWND FindTitle(const char *title, int dialogsOnly) {
  Search s = {title, dialogsOnly, NULL};
  EnumWindows(FindTop, (LPARAM)&s);
  return s.found;
}

static BOOL CALLBACK ListTop(HWND hwnd, LPARAM lParam) {
  (void)lParam;
  char text[512];
  if (IsWindowVisible(hwnd) && GetWindowTextA(hwnd, text, sizeof text) > 0)
    printf("    (a window: \"%s\"%s)\n", text, IsWindowEnabled(hwnd) ? "" : ", disabled");
  return TRUE;
}

#define WAIT_MS 30000
#define STEP_MS 100

static HWND WaitWindow(const char *title, int dialogsOnly) {
  for (int waited = 0; waited < WAIT_MS; waited += STEP_MS) {
    HWND w = FindTitle(title, dialogsOnly);
    if (w && IsWindowEnabled(w)) {
      Sleep(300); /* let it finish its first drawing and take the focus */
      return w;
    }
    Sleep(STEP_MS);
  }
  EnumWindows(ListTop, 0);
  Fail("no window", title);
  return NULL;
}

static HWND Control(const char *idText) {
  if (!current) Fail("no current window", NULL);
  int id = atoi(idText);
  HWND c = GetDlgItem(current, id);
  if (!c) Fail("no control", idText);
  return c;
}

static void Text(HWND w, char *out, int size) {
  out[0] = 0;
  SendMessageTimeoutA(w, WM_GETTEXT, (WPARAM)size, (LPARAM)out, SMTO_ABORTIFHUNG, 5000, NULL);
}

typedef struct {
  const char *text;
  int found;
  char problems[2048];
} Look;

static BOOL CALLBACK LookChild(HWND hwnd, LPARAM lParam) {
  Look *l = (Look *)lParam;
  char text[1024], cls[64];
  Text(hwnd, text, sizeof text);
  GetClassNameA(hwnd, cls, sizeof cls);
  if (l->text) {
    if (strstr(text, l->text)) l->found = 1;
    return TRUE;
  }
  if (!IsWindowVisible(hwnd) || !text[0]) return TRUE;
  if (_stricmp(cls, "Edit") == 0 || _stricmp(cls, "ListBox") == 0) return TRUE;
  char problem[256] = "";
  if (text[0] == '_') snprintf(problem, sizeof problem, "\"%s\" is not set; ", text);
  /* The text's width in the control's own font, against the room it has. */
  RECT r;
  GetClientRect(hwnd, &r);
  HDC dc = GetDC(hwnd);
  HFONT font = (HFONT)SendMessageA(hwnd, WM_GETFONT, 0, 0);
  HGDIOBJ old = font ? SelectObject(dc, font) : NULL;
  RECT need = {0, 0, 0, 0};
  DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_SINGLELINE);
  if (old) SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  LONG style = GetWindowLongA(hwnd, GWL_STYLE);
  int room = r.right;
  if (_stricmp(cls, "Button") == 0) {
    LONG kind = style & BS_TYPEMASK;
    if (kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX)
      room -= GetSystemMetrics(SM_CXMENUCHECK) + 4;
    else if (kind == BS_GROUPBOX)
      room -= 16;
    else
      room -= 6;
  }
  if (need.right > room)
    snprintf(problem + strlen(problem), sizeof problem - strlen(problem),
             "\"%s\" needs %ld pixels, has %d; ", text, need.right, room);
  if (problem[0] && strlen(l->problems) + strlen(problem) < sizeof l->problems)
    strcat(l->problems, problem);
  return TRUE;
}

static void Shot(const char *file) {
  RECT r;
  GetWindowRect(current, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(NULL), dc = CreateCompatibleDC(screen);
  BITMAPINFO bi;
  ZeroMemory(&bi, sizeof bi);
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void *bits = NULL;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
  HGDIOBJ old = SelectObject(dc, bmp);
  BitBlt(dc, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  int stride = (w * 3 + 3) & ~3;
  BITMAPFILEHEADER fh;
  ZeroMemory(&fh, sizeof fh);
  fh.bfType = 0x4d42;
  fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
  fh.bfSize = fh.bfOffBits + (DWORD)(stride * h);
  FILE *f = fopen(file, "wb");
  if (!f) Fail("cannot write", file);
  fwrite(&fh, sizeof fh, 1, f);
  fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f);
  fwrite(bits, (size_t)stride, (size_t)h, f);
  fclose(f);
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(NULL, screen);
}

/* The file-name field of the system's open-file dialog: a combo box (1148)
 * in the explorer style, an edit (1152) in the old one. */
static void SetFile(const char *path) {
  HWND field = GetDlgItem(current, 1148);
  if (!field) field = GetDlgItem(current, 1152);
  if (!field) Fail("no file-name field in", "the chooser");
  SendMessageA(field, WM_SETTEXT, 0, (LPARAM)path);
  PostMessageA(GetDlgItem(current, IDOK), BM_CLICK, 0, 0);
}

static int CountLines(const char *file, const char *text) {
  FILE *f = fopen(file, "rb");
  if (!f) return 0;
  char line[4096];
  int n = 0;
  while (fgets(line, sizeof line, f))
    if (strstr(line, text)) ++n;
  fclose(f);
  return n;
}

static char *Word(char **rest) {
  char *s = *rest;
  while (*s == ' ') ++s;
  char *end = s;
  while (*end && *end != ' ') ++end;
  if (*end) *end++ = 0;
  *rest = end;
  return s;
}

static void Run(char *line) {
  char *rest = line;
  char *cmd = Word(&rest);
  if (!strcmp(cmd, "window") || !strcmp(cmd, "dialog")) {
    current = WaitWindow(rest, !strcmp(cmd, "dialog"));
  } else if (!strcmp(cmd, "gone")) {
    for (int waited = 0; FindTitle(rest, 0); waited += STEP_MS) {
      if (waited >= WAIT_MS) Fail("still there", rest);
      Sleep(STEP_MS);
    }
  } else if (!strcmp(cmd, "disabled")) {
    for (int waited = 0;; waited += STEP_MS) {
      HWND w = FindTitle(rest, 0);
      if (w && !IsWindowEnabled(w)) break;
      if (waited >= WAIT_MS) Fail("not disabled", rest);
      Sleep(STEP_MS);
    }
  } else if (!strcmp(cmd, "set")) {
    HWND c = Control(Word(&rest));
    SendMessageA(c, WM_SETTEXT, 0, (LPARAM)rest);
  } else if (!strcmp(cmd, "expect")) {
    HWND c = Control(Word(&rest));
    char text[1024];
    for (int waited = 0;; waited += STEP_MS) {
      Text(c, text, sizeof text);
      if (!strcmp(text, rest)) break;
      if (waited >= 5000) {
        char detail[1200];
        snprintf(detail, sizeof detail, "\"%s\", not \"%s\"", text, rest);
        Fail("control shows", detail);
      }
      Sleep(STEP_MS);
    }
  } else if (!strcmp(cmd, "click")) {
    PostMessageA(Control(Word(&rest)), BM_CLICK, 0, 0);
    Sleep(200);
  } else if (!strcmp(cmd, "command")) {
    PostMessageA(current, WM_COMMAND, (WPARAM)atoi(Word(&rest)), 0);
    Sleep(200);
  } else if (!strcmp(cmd, "key")) {
    HWND c = Control(Word(&rest));
    WPARAM vk = (WPARAM)atoi(Word(&rest));
    PostMessageA(c, WM_KEYDOWN, vk, 1);
    PostMessageA(c, WM_KEYUP, vk, 0xC0000001);
    Sleep(200);
  } else if (!strcmp(cmd, "close")) {
    PostMessageA(current, WM_SYSCOMMAND, SC_CLOSE, 0);
    Sleep(200);
  } else if (!strcmp(cmd, "checked")) {
    HWND c = Control(Word(&rest));
    int want = atoi(Word(&rest));
    int have = SendMessageA(c, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (have != want) Fail("check box", have ? "checked" : "not checked");
  } else if (!strcmp(cmd, "select")) {
    char *id = Word(&rest);
    HWND c = Control(id);
    SendMessageA(c, LB_SETCURSEL, (WPARAM)atoi(Word(&rest)), 0);
    PostMessageA(current, WM_COMMAND, MAKEWPARAM(atoi(id), LBN_SELCHANGE), (LPARAM)c);
    Sleep(200);
  } else if (!strcmp(cmd, "count")) {
    HWND c = Control(Word(&rest));
    int want = atoi(Word(&rest)), have = 0;
    for (int waited = 0;; waited += STEP_MS) {
      have = (int)SendMessageA(c, LB_GETCOUNT, 0, 0);
      if (have == want) break;
      if (waited >= 5000) {
        char detail[64];
        snprintf(detail, sizeof detail, "%d", have);
        Fail("list box items", detail);
      }
      Sleep(STEP_MS);
    }
  } else if (!strcmp(cmd, "item")) {
    HWND c = Control(Word(&rest));
    int index = atoi(Word(&rest));
    /* The wide form: the page's list box is a Unicode window. */
    wchar_t wide[1024] = L"";
    char text[1024] = "";
    if (SendMessageW(c, LB_GETTEXTLEN, (WPARAM)index, 0) < 1024)
      SendMessageW(c, LB_GETTEXT, (WPARAM)index, (LPARAM)wide);
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, NULL, NULL);
    if (strcmp(text, rest)) Fail("list box item", text);
  } else if (!strcmp(cmd, "contains")) {
    Look l = {rest, 0, ""};
    EnumChildWindows(current, LookChild, (LPARAM)&l);
    if (!l.found) Fail("no control shows", rest);
  } else if (!strcmp(cmd, "captions")) {
    Look l = {NULL, 0, ""};
    EnumChildWindows(current, LookChild, (LPARAM)&l);
    if (l.problems[0]) Fail("captions", l.problems);
  } else if (!strcmp(cmd, "setfile")) {
    SetFile(rest);
  } else if (!strcmp(cmd, "lines")) {
    char *file = Word(&rest);
    int want = atoi(Word(&rest)), have = 0;
    for (int waited = 0; (have = CountLines(file, rest)) < want; waited += STEP_MS) {
      if (waited >= WAIT_MS) {
        char detail[64];
        snprintf(detail, sizeof detail, "%d such lines", have);
        Fail(rest, detail);
      }
      Sleep(STEP_MS);
    }
  } else if (!strcmp(cmd, "shot")) {
    Shot(rest);
  } else {
    Fail("unknown command", cmd);
  }
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: driver SCRIPT\n");
    return 2;
  }
  FILE *f = fopen(argv[1], "rb");
  if (!f) {
    fprintf(stderr, "driver: cannot read %s\n", argv[1]);
    return 2;
  }
  char line[2048];
  while (fgets(line, sizeof line, f)) {
    ++lineNumber;
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (n == 0 || line[0] == '#') continue;
    printf("  %s\n", line);
    fflush(stdout);
    Run(line);
  }
  fclose(f);
  return 0;
}
