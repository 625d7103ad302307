// What a user does with pages besides looking at them: copy to the
// clipboard, export, save with their turns, print.
#include "actions.h"

#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "library.h"
#include "resource.h"
#include "test_log.h"
#include "tiff_join.h"
#include "tools/release_block.h"

namespace rastel_view {

namespace {

// A page's blocks, released at the end of the scope.
struct OwnedImage {
  // Value-initialised, so both addresses are null until a library call fills them. RloReleaseBlock
  // ignores null, which lets the destructor run after a failed call or when the image was never
  // used.
  RloImage image{};
  ~OwnedImage() {
    RloReleaseBlock(image.runs);
    RloReleaseBlock(image.lineIndex);
  }
};

// A packed DIB (header, colour table, bits) of `bitmap`, in a movable
// block for the clipboard; null when it cannot be made.
HGLOBAL PackedDib(HBITMAP bitmap, int bitCount) {
  BITMAP info{};
  // The size comes from the bitmap itself, so a caller that wants an exact width must pass a
  // bitmap of that width.
  if (!GetObjectA(bitmap, sizeof info, &info)) return nullptr;
  // A 1-bit DIB carries two palette entries between header and bits, which GetDIBits fills in;
  // 24-bit pixels hold their own colours and need none.
  const int colours = bitCount == 1 ? 2 : 0;
  // DIB rows are padded to whole 32-bit words. At 1 bit, a width of 100 gives (100 + 31) / 32 = 4
  // words, so 16 bytes; at 24 bits, a width of 5 gives 151 / 32 = 4 words, also 16 bytes.
  const size_t stride = ((size_t(info.bmWidth) * bitCount + 31) / 32) * 4;
  const size_t header = sizeof(BITMAPINFOHEADER) + colours * sizeof(RGBQUAD);
  const size_t size = header + stride * info.bmHeight;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return nullptr;
  auto* bmi = static_cast<BITMAPINFO*>(GlobalLock(block));
  std::memset(bmi, 0, header);
  bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi->bmiHeader.biWidth = info.bmWidth;
  bmi->bmiHeader.biHeight = info.bmHeight;  // bottom-up, as DIBs usually are
  bmi->bmiHeader.biPlanes = 1;
  bmi->bmiHeader.biBitCount = static_cast<WORD>(bitCount);
  bmi->bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  // GetDIBits needs a bitmap that is not selected into a device context, so callers deselect
  // theirs before they come here.
  int lines = GetDIBits(screen, bitmap, 0, info.bmHeight, reinterpret_cast<uint8_t*>(bmi) + header,
                        bmi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  GlobalUnlock(block);
  // Fewer lines than asked for means an incomplete picture; the block is dropped rather than
  // handed out.
  if (lines != info.bmHeight) {
    GlobalFree(block);
    return nullptr;
  }
  return block;
}

// Takes over `dib` whatever happens: after success the system owns the block, and on each failure
// it is freed here. Callers must not touch it afterwards. Null is accepted, so the result of
// PackedDib can be passed straight in.
bool PutOnClipboard(HGLOBAL dib) {
  if (!dib) return false;
  if (!OpenClipboard(app.main)) {
    GlobalFree(dib);
    return false;
  }
  // Emptying also makes the window that opened the clipboard its owner, which has to come before
  // SetClipboardData.
  EmptyClipboard();
  bool ok = SetClipboardData(CF_DIB, dib) != nullptr;
  CloseClipboard();
  if (!ok) GlobalFree(dib);
  return ok;
}

// Asks for a file to write and returns its path, or "" when the dialog is cancelled or fails.
// `filter` is a list of null-separated pairs ended by a double null; the literal's own terminator
// supplies the last one. `filterIndex`, counted from 1, goes in as the preselected type and comes
// back as the chosen one.
std::string SaveName(const char* title, const char* filter, const char* extension,
                     const std::string& suggested, DWORD* filterIndex = nullptr) {
  char file[MAX_PATH] = "";
  // Cuts a long suggestion to fit the buffer and still ends it with a null.
  lstrcpynA(file, suggested.c_str(), sizeof file);
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = app.main;
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrTitle = title;
  ofn.lpstrDefExt = extension;
  ofn.lpstrInitialDir = app.settings.folder.empty() ? nullptr : app.settings.folder.c_str();
  // OFN_NOCHANGEDIR keeps browsing in the dialog from moving the process's current directory, on
  // which relative paths depend.
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (filterIndex) ofn.nFilterIndex = *filterIndex;
  TestLog(std::string("dialog save ") + title);
  if (!GetSaveFileNameA(&ofn)) return "";
  if (filterIndex) *filterIndex = ofn.nFilterIndex;
  return file;
}

// Whether `path` names the open document, whose pages are still read from
// it as they are wanted: writing over it would lose them.
bool IsOpenFile(const std::string& path) {
  char a[MAX_PATH], b[MAX_PATH];
  return GetFullPathNameA(path.c_str(), MAX_PATH, a, nullptr) &&
         GetFullPathNameA(app.doc->path.c_str(), MAX_PATH, b, nullptr) && lstrcmpiA(a, b) == 0;
}

// Cuts at the last dot only: "scan.v2.tif" gives "scan.v2", and a name without a dot comes back
// whole.
std::string Stem(const std::string& name) {
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The page index keeps the parts of one export apart: "out.tif" with index 3 gives
// "out.tif.part3.tmp", in the same folder as the final file.
std::string TempFile(const std::string& beside, size_t index) {
  return beside + ".part" + std::to_string(index) + ".tmp";
}

// Writes pages [first, last] (indices) to `path`: T.6 TIFF (one file, the
// pages in order) or BMP (one file per page, "NAME-N.bmp" for a range).
// `turned` applies each page's turn.  Says what failed, and which pages.
void WritePages(size_t first, size_t last, const std::string& path, bool bmp, bool turned) {
  Document& d = *app.doc;
  std::vector<std::string> parts, problems;
  size_t written = 0;
  // `last` is included. A page that fails is noted and skipped, so the remaining pages are still
  // written.
  for (size_t i = first; i <= last; ++i) {
    DecodePage(d, i);
    const Page& page = d.pages[i];
    if (page.state.load() != kDecoded) {
      problems.push_back(PageFailureText(d, i) + "; not written");
      continue;
    }
    // Each TIFF page first becomes a file of its own, to be joined below. For BMP, one page takes
    // `path` as it is, while indices 2 to 4 with "out.bmp" give "out-3.bmp" to "out-5.bmp".
    std::string target = !bmp            ? TempFile(path, i)
                         : first == last ? path
                                         : Stem(path) + "-" + std::to_string(i + 1) + ".bmp";
    int32_t code;
    {
      // Declared before `rotated`, so it is destroyed after it: the rotated blocks are released
      // while the guard is still held.
      LibraryGuard guard;
      OwnedImage rotated;
      // Points at the page's own image unless a turn is applied, so an unturned page is written
      // without a copy.
      const RloImage* image = &page.image;
      code = 0;
      if (turned && page.angle != 0) {
        code = Rotate(&page.image, &rotated.image, page.angle);
        image = &rotated.image;
      }
      if (code == 0)
        code = bmp ? WriteBmpFromImage(image, target.c_str())
                   : WriteTiffFromImage(image, CodeT6, target.c_str());
    }
    if (code != 0) {
      problems.push_back(FailureText(d.name, static_cast<uint32_t>(i + 1), code) + "; not written");
      // A failed write may leave part of a file behind; it must neither stay on disk nor be
      // joined.
      DeleteFileA(target.c_str());
      continue;
    }
    // Parts are added in page order, and that is the order in which they are joined.
    if (!bmp) parts.push_back(target);
    ++written;
  }
  if (!bmp && !parts.empty()) {
    std::string error;
    // Without the join there is no finished TIFF, so the pages counted so far no longer count as
    // written.
    if (!JoinTiffFiles(parts, path, error)) {
      problems.push_back(path + ": " + error);
      written = 0;
    }
    // The parts are temporary and go whether or not the join succeeded.
    for (const std::string& part : parts) DeleteFileA(part.c_str());
  }
  TestLog("wrote pages=" + std::to_string(written) + " file=" + path);
  if (!problems.empty()) {
    std::string text;
    for (const std::string& p : problems) text += (text.empty() ? "" : "\n") + p;
    ShowMessage(text);
  }
}

// A page dialog (go to, export): what it asks for and, once confirmed, the
// numbers typed.
struct PageQuestion {
  const char* label;    // "Page", "Pages"
  int first, last;      // the number fields (last 0: one number)
  const char* logName;  // the test log's line when it opens
  // Set only when OK accepts the input; with a single field both numbers are the same.
  UINT numbers[2] = {0, 0};
};

// "LABEL (1 to N):" above the number fields, each holding the page shown,
// the first selected; OK takes numbers from 1 to N, the second (if any)
// not below the first.
INT_PTR CALLBACK PageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  const UINT count = static_cast<UINT>(app.doc->pages.size());
  switch (message) {
    case WM_INITDIALOG: {
      // `lParam` carries the PageQuestion only in WM_INITDIALOG, so its address is kept with the
      // dialog for the OK button.
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      const auto* q = reinterpret_cast<const PageQuestion*>(lParam);
      std::string range = std::string(q->label) + " (1 to " + std::to_string(count) + "):";
      SetDlgItemTextA(dialog, IDC_GOTO_RANGE, range.c_str());
      for (int field : {q->first, q->last})
        if (field) SetDlgItemInt(dialog, field, app.pageIndex + 1, FALSE);
      HWND edit = GetDlgItem(dialog, q->first);
      SendMessageA(edit, EM_SETSEL, 0, -1);
      SetFocus(edit);
      TestLog(q->logName);
      // FALSE because the focus was set above; TRUE would let the dialog manager move it to its
      // default control.
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        auto* q = reinterpret_cast<PageQuestion*>(GetWindowLongPtrA(dialog, DWLP_USER));
        // With a single field, that field is read twice. Both numbers are then equal and the range
        // check below serves both kinds of dialog.
        const int fields[2] = {q->first, q->last ? q->last : q->first};
        UINT n[2] = {0, 0};
        bool ok = true;
        for (int k = 0; k < 2; ++k) {
          BOOL read = FALSE;
          // Read as unsigned; `read` stays false for an empty field or one that is not a number.
          n[k] = GetDlgItemInt(dialog, fields[k], &read, FALSE);
          ok = ok && read;
        }
        // The upper limit is tested on the second number only, as the first may not exceed it.
        // With 10 pages, 3 to 10 passes, while 0 to 4, 5 to 3 and 3 to 11 are refused.
        if (!ok || n[0] < 1 || n[1] < n[0] || n[1] > count) {
          MessageBeep(MB_ICONWARNING);
          // The dialog stays open with what was typed, ready to be corrected.
          return TRUE;
        }
        // The question lives on the stack of AskPages, which waits in the modal dialog, so the
        // address is still valid here.
        q->numbers[0] = n[0];
        q->numbers[1] = n[1];
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// Draws page `index` onto a printer-like device context of `paper` pixels
// at `dpiX` x `dpiY`, in black and white.
int32_t DrawOnPaper(HDC dc, size_t index, Size paper, uint32_t dpiX, uint32_t dpiY) {
  Document& d = *app.doc;
  DecodePage(d, index);
  const Page& page = d.pages[index];
  // The page's own code is returned, and nothing has been drawn at this point.
  if (page.state.load() != kDecoded) return page.code;
  PaperPlacement place = PlaceOnPaper(PageSize(&page), page.image.xResolution,
                                      page.image.yResolution, page.angle, paper, dpiX, dpiY);
  // The view is cut off at the paper's right and bottom edges: at x = 100, a view 2400 wide on
  // paper 2450 wide ends at 2450, not 2500.
  RECT wanted{place.x, place.y, std::min(paper.width, place.x + place.view.width),
              std::min(paper.height, place.y + place.view.height)};
  bool grey = false;
  int32_t code = DrawViewPart(dc, page, place.scale, page.angle, POINT{place.x, place.y}, wanted,
                              grey, static_cast<int>(index + 1));
  TestLog("printed page=" + std::to_string(index + 1) + " scale=" + ScaleText(place.scale) +
          " angle=" + std::to_string(page.angle) + " at=" + std::to_string(place.x) + "," +
          std::to_string(place.y) + " view=" + std::to_string(place.view.width) + "," +
          std::to_string(place.view.height) + " paper=" + std::to_string(paper.width) + "," +
          std::to_string(paper.height) + " result=" + std::to_string(code));
  return code;
}

// The test mode's printer: a monochrome bitmap of the paper's size, written
// out as a BMP file per page.
void PrintToBitmaps(size_t first, size_t last) {
  const PrintTarget& t = app.printTarget;
  for (size_t i = first; i <= last; ++i) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HBITMAP bitmap = CreateBitmap(t.width, t.height, 1, 1, nullptr);
    // Failing to get a bitmap ends the whole run, not just this page, after freeing whichever of
    // the two objects was made.
    if (!dc || !bitmap) {
      if (dc) DeleteDC(dc);
      if (bitmap) DeleteObject(bitmap);
      ShowMessage("no room for a page of " + std::to_string(t.width) + " x " +
                  std::to_string(t.height) + " pixels");
      return;
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    // A bitmap created without bits has undefined contents, so the paper is whitened before the
    // page is drawn.
    PatBlt(dc, 0, 0, t.width, t.height, WHITENESS);
    DrawOnPaper(dc, i, {t.width, t.height}, t.dpi, t.dpi);
    // The bitmap must leave the device context before PackedDib reads it and before it is deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    HGLOBAL dib = PackedDib(bitmap, 1);
    DeleteObject(bitmap);
    if (!dib) continue;
    const std::string file = t.prefix + "-" + std::to_string(i + 1) + ".bmp";
    // GlobalSize may report more than was asked for; the header and the write below both use this
    // figure, so they agree.
    const size_t size = GlobalSize(dib);
    auto* bytes = static_cast<uint8_t*>(GlobalLock(dib));
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    header.bfSize = static_cast<DWORD>(sizeof header + size);
    // The bits start after the file header, the info header and the two palette entries: 14 + 40 +
    // 8 = 62 bytes. This matches the 1-bit layout PackedDib produces.
    header.bfOffBits = sizeof header + sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD);
    bool written = false;
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
      written =
          std::fwrite(&header, sizeof header, 1, f) == 1 && std::fwrite(bytes, 1, size, f) == size;
      // Buffered data may fail to reach the disk only at closing, so the result of fclose counts
      // too. It stands first in the condition so that the file is closed even after a failed
      // write.
      written = std::fclose(f) == 0 && written;
    }
    GlobalUnlock(dib);
    GlobalFree(dib);
    // Said once the file is whole, so that a reader never finds it half written.
    TestLog("print file page=" + std::to_string(i + 1) + " written=" + (written ? "1" : "0"));
  }
}

}  // namespace

// Draws the view afresh into a memory bitmap instead of reading the screen, so windows lying over
// it do not appear in the copy.
void CopyView() {
  Size client = ClientSize();
  if (client.width <= 0 || client.height <= 0) return;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made compatible with the screen, not with `dc`: a new memory context holds a 1 x 1 monochrome
  // bitmap, and a bitmap compatible with it would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, client.width, client.height);
  ReleaseDC(nullptr, screen);
  if (!dc || !bitmap) {
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
    ShowMessage("no room to copy the view");
    return;
  }
  HGDIOBJ old = SelectObject(dc, bitmap);
  // What the window shows: the background, then the visible part of the view.
  RECT all{0, 0, client.width, client.height};
  FillRect(dc, &all, GetSysColorBrush(COLOR_APPWORKSPACE));
  const Page* p = CurrentPage();
  // Without a decoded page the copy is just the background.
  if (HasImage(p)) {
    Size view = CurrentViewSize();
    POINT origin = Origin(view, client);
    RECT pageRect{origin.x, origin.y, origin.x + view.width, origin.y + view.height}, wanted;
    // Only the part of the page inside the window is drawn; nothing is drawn when the two do not
    // meet.
    if (IntersectRect(&wanted, &all, &pageRect)) {
      Scale s = CurrentScale();
      bool grey = GreyActive(s) && !app.greyRefused;
      DrawViewPart(dc, *p, s, CurrentAngle(), origin, wanted, grey, app.pageIndex + 1);
      // The grey drawer paints whole rows of 16 pixels: the background again.
      RECT bands[2] = {{pageRect.right, 0, client.width, client.height},
                       {0, pageRect.bottom, client.width, client.height}};
      for (const RECT& b : bands)
        if (b.right > b.left && b.bottom > b.top)
          FillRect(dc, &b, GetSysColorBrush(COLOR_APPWORKSPACE));
    }
  }
  // Deselected first, because PackedDib reads the bitmap and DeleteObject cannot remove one that
  // is still selected.
  SelectObject(dc, old);
  DeleteDC(dc);
  bool ok = PutOnClipboard(PackedDib(bitmap, 24));
  DeleteObject(bitmap);
  TestLog(std::string("copied view=") + std::to_string(client.width) + "," +
          std::to_string(client.height) + " ok=" + (ok ? "1" : "0"));
  if (!ok) ShowMessage("the view could not be put on the clipboard");
}

// Copies the whole page at its own resolution, however it is zoomed or scrolled in the window.
void CopyPage() {
  Page* p = CurrentPage();
  if (!p) return;
  DecodeCurrentPage();
  if (!HasImage(p)) return;
  HBITMAP bitmap = nullptr;
  uint8_t* bits = nullptr;
  int32_t code;
  {
    LibraryGuard guard;
    // The edges are inclusive, hence the - 1: a page 2480 pixels wide spans 0 to 2479.
    ClipRect all{0, 0, p->image.width - 1, p->image.height - 1};
    code = GetBitmapOfRect(&p->image, 1, 1, 1, 1, p->angle, &all, &bitmap, &bits);
  }
  bool ok = false;
  if (code == 0) {
    // The page's own pixels, with its turn, as a 1-bit DIB of the page's
    // width (the library's bitmap is rounded up to 32 pixels).
    const bool turned = p->angle == 90 || p->angle == 270;
    // A quarter turn swaps the sides: a 2480 x 3508 page turned by 90 is copied as 3508 x 2480.
    const int w = turned ? p->image.height : p->image.width;
    const int h = turned ? p->image.width : p->image.height;
    HDC screen = GetDC(nullptr);
    HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    // PackedDib takes its width from the bitmap, so copying into one of exactly `w` pixels drops
    // the padding: a page 2470 wide arrives in a bitmap of 2496.
    HBITMAP exact = CreateBitmap(w, h, 1, 1, nullptr);
    if (from && to && exact) {
      HGDIOBJ a = SelectObject(from, bitmap), b = SelectObject(to, exact);
      BitBlt(to, 0, 0, w, h, from, 0, 0, SRCCOPY);
      SelectObject(from, a);
      SelectObject(to, b);
      ok = PutOnClipboard(PackedDib(exact, 1));
    }
    if (from) DeleteDC(from);
    if (to) DeleteDC(to);
    if (exact) DeleteObject(exact);
    // The bitmap and the block of bits are two separate results of GetBitmapOfRect, and each needs
    // its own release.
    DeleteObject(bitmap);
    RloReleaseBlock(bits);
  }
  TestLog("copied page=" + std::to_string(app.pageIndex + 1) + " ok=" + (ok ? "1" : "0"));
  if (!ok)
    ShowMessage(code ? FailureText(app.doc->name, app.pageIndex + 1, code)
                     : std::string("the page could not be put on the clipboard"));
}

// Returns page numbers counted from 1, with `from` not above `to`. On cancel, or when the dialog
// cannot be opened, it returns false and leaves both untouched.
bool AskPages(int dialogId, const char* label, int first, int last, const char* logName,
              unsigned& from, unsigned& to) {
  PageQuestion question{label, first, last, logName};
  if (DialogBoxParamA(app.instance, MAKEINTRESOURCEA(dialogId), app.main, PageDialogProc,
                      reinterpret_cast<LPARAM>(&question)) <= 0)
    return false;
  from = question.numbers[0];
  to = question.numbers[1];
  return true;
}

void ExportPages() {
  if (app.doc->pages.empty()) return;
  struct {
    unsigned first = 1, last = 1;
  } range;
  if (!AskPages(IDD_RANGE, "Pages", IDC_RANGE_FIRST, IDC_RANGE_LAST, "dialog range", range.first,
                range.last))
    return;
  // Filter indices count from 1 in the order of the filter string below: 1 is TIFF, 2 is BMP.
  DWORD kind = 1;
  // From "scan.tif", pages 2 to 5 suggest "scan-2-5" and page 2 alone "scan-2"; the dialog
  // supplies the extension.
  std::string suggested = Stem(app.doc->name) + "-" + std::to_string(range.first) +
                          (range.last > range.first ? "-" + std::to_string(range.last) : "");
  std::string path =
      SaveName("Export pages", "TIFF, T.6 coded (*.tif)\0*.tif\0BMP, 1 bit (*.bmp)\0*.bmp\0", "tif",
               suggested, &kind);
  if (path.empty()) return;
  // A typed ".bmp" ending selects BMP even under the TIFF filter. The length test keeps the
  // pointer from falling before the start of a short path.
  bool bmp =
      kind == 2 || (path.size() > 4 && lstrcmpiA(path.c_str() + path.size() - 4, ".bmp") == 0);
  // The dialog counts pages from 1, WritePages from 0. Turns made in the viewer are left out of an
  // export.
  WritePages(range.first - 1, range.last - 1, path, bmp, false);
}

void SaveTurnedPages() {
  if (app.doc->pages.empty()) return;
  std::string path = SaveName("Save turned pages", "TIFF, T.6 coded (*.tif)\0*.tif\0", "tif",
                              Stem(app.doc->name) + "-turned");
  if (path.empty()) return;
  if (IsOpenFile(path)) {
    ShowMessage(app.doc->name + ": the turned pages go into a new file, not over the open one");
    return;
  }
  // Writes the whole document, so pages that were not turned are in the new file as well.
  WritePages(0, app.doc->pages.size() - 1, path, false, true);
}

void PrintPages() {
  if (app.doc->pages.empty()) return;
  const size_t count = app.doc->pages.size();
  // A print target with a width replaces the printer: the current page goes to a bitmap file and
  // no dialog opens.
  if (app.printTarget.width > 0) {
    PrintToBitmaps(app.pageIndex, app.pageIndex);
    return;
  }
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = app.main;
  // PD_RETURNDC yields the device context used below. Copies and collation are left to the printer
  // driver, so the loop sends each page once.
  pd.Flags = PD_RETURNDC | PD_ALLPAGES | PD_NOSELECTION | PD_USEDEVMODECOPIESANDCOLLATE;
  pd.nMinPage = 1;
  // The dialog's page fields are 16 bits wide, so the highest page it can offer is 65535.
  pd.nMaxPage = static_cast<WORD>(std::min<size_t>(count, 0xFFFF));
  pd.nFromPage = pd.nToPage = static_cast<WORD>(app.pageIndex + 1);
  TestLog("dialog print");
  if (!PrintDlgA(&pd)) {
    // A cancelled dialog returns false as well, with error 0, and passes without a message.
    DWORD error = CommDlgExtendedError();
    if (error == PDERR_NODEFAULTPRN || error == PDERR_NODEVICES)
      ShowMessage("There is no printer to print on.");
    return;
  }
  size_t first = 0, last = count - 1;
  if (pd.Flags & PD_PAGENUMS) {
    // Clamping keeps the range within the document and never empty: of 12 pages, "5 to 3" gives
    // index 4 for both ends and prints page 5 alone.
    first = std::clamp<size_t>(pd.nFromPage, 1, count) - 1;
    last = std::clamp<size_t>(pd.nToPage, first + 1, count) - 1;
  }
  HDC dc = pd.hDC;
  DOCINFOA doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = app.doc->name.c_str();
  // This output name makes Windows ask for the file to print into.
  if (pd.Flags & PD_PRINTTOFILE) doc.lpszOutput = "FILE:";
  std::vector<std::string> problems;
  if (StartDocA(dc, &doc) > 0) {
    // HORZRES and VERTRES give the printable area in device pixels, so the placement is relative
    // to that area, not to the edge of the sheet.
    Size paper{GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
    uint32_t dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    for (size_t i = first; i <= last; ++i) {
      // When a page cannot be started the loop stops, but EndDoc below still closes the document.
      if (StartPage(dc) <= 0) break;
      int32_t code = DrawOnPaper(dc, i, paper, dpiX, dpiY);
      // A page that failed is still ended, so its sheet is sent and later pages follow. The
      // message tells a page that could not be decoded from one that could not be drawn.
      if (code != 0)
        problems.push_back(app.doc->pages[i].state.load() == kFailed
                               ? PageFailureText(*app.doc, i)
                               : FailureText(app.doc->name, static_cast<uint32_t>(i + 1), code));
      EndPage(dc);
    }
    EndDoc(dc);
  } else {
    problems.push_back("the printer did not start the document");
  }
  // The dialog passes the device context and both memory blocks to the caller, who has to free
  // them.
  DeleteDC(dc);
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  if (!problems.empty()) {
    std::string text;
    for (const std::string& p : problems) text += (text.empty() ? "" : "\n") + p;
    ShowMessage(text);
  }
}

}  // namespace rastel_view
