/*
 * Turns a path into an open Document, decodes its pages and gives their memory back. OpenDocument
 * fixes the number of pages and leaves them waiting; DecodePage moves a waiting page to decoded or
 * failed, whether WorkerMain or another thread calls it. The library guard settles which thread
 * decodes a page, and the state, stored after image and code, publishes the result. CloseDocument
 * must stop the worker before it releases blocks, since the worker uses the same pages and file
 * source.
 */
#include "document.h"

#include "library.h"
#include "tools/release_block.h"
#include "tools/result_text.h"

namespace rastel_view {

namespace {

using rastel_tool::FileSource;

std::atomic<long> g_blocksHeld{0};
std::atomic<long> g_blocksReceived{0};

// Every block the library hands out is a locked movable global block known
// by its locked address.
void ReleaseBlock(const void* address) {
  // The count drops only when the library reports the release, so a refused address stays visible
  // in BlocksHeld.
  if (RloReleaseBlock(address)) --g_blocksHeld;
}

// Why a file cannot be opened, in the rastel tool's words where it has them.
std::string OpenFailure(const std::string& path, DWORD error) {
  // The error code arrives as a parameter, so this query cannot overwrite it. The folder test
  // comes first because opening a folder as a file otherwise gives just an access error.
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return "is a folder";
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_SHARING_VIOLATION:
      return "the file is in use by another program";
  }
  char text[256] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == '.')) text[--n] = 0;
  // The loop above has cut the system text's final period and line break, so it fits inside a
  // longer message. With no system text, n is 0 and the bare number is given.
  return n ? std::string(text) : "error " + std::to_string(error);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const rastel_tool::PageLook* LookOf(const Document& d, size_t index) {
  // Null when the library counted more pages than the look at the directories found; callers must
  // test for it.
  return index < d.look.pages.size() ? &d.look.pages[index] : nullptr;
}

// With the guard held.
int32_t ReadPage(Document& d, size_t index, RloImage& image) {
  image = RloImage{};
  const rastel_tool::PageLook* look = LookOf(d, index);
  // Strips outside the file would read as white lines, not as a failure.
  if (look && rastel_tool::UnsupportedReason(*look, 1, d.name).empty()) {
    // These codes are set without calling the library. PageFailureText tests the same two flags
    // with the same codes to choose its wording, so the two must change together.
    if (look->stripTableCut) return RloErrorBadTiff;
    if (look->missingStrip) return RloErrorDamagedData;
  }
  int32_t code;
  // Page 0 needs no shortcut, as no chain lies before it. For a later page the view starts from
  // that page's own directory, which is why the number asked for is 1 and not index + 1.
  if (index > 0 && look && rastel_tool::ReadableAlone(d.look, index)) {
    // Straight to the page's directory, without walking the chain to it.
    rastel_tool::RebasedSource view{&d.source, look->offset, d.look.bigEndian};
    uint32_t first = 1;
    code = ReadCompressedImage(&image, &first, &view, rastel_tool::ReadRebased);
  } else {
    uint32_t number = static_cast<uint32_t>(index + 1);
    code = ReadCompressedImage(&image, &number, &d.source, rastel_tool::ReadFromFile);
  }
  if (code != 0) image = RloImage{};  // a failed read leaves nothing to release
  return code;
}

struct Worker {
  Document* document;
  size_t first;
  HWND window;
  UINT message;
};

DWORD WINAPI WorkerMain(void* context) {
  // The thread owns the heap copy of its arguments; it takes them over and frees them at once, so
  // no later exit can leak them.
  Worker w = *static_cast<Worker*>(context);
  delete static_cast<Worker*>(context);
  Document& d = *w.document;
  const size_t n = d.pages.size();
  for (size_t k = 1; k <= n && !d.stop.load(); ++k) {
    // Wraps round the end: with 5 pages and first 2 the order is 3, 4, 0, 1, 2. The starting page
    // comes last, in case nobody has decoded it by then.
    size_t index = (w.first + k) % n;
    // A cheap test without the guard; DecodePage repeats it under the guard, because another
    // thread may take the page in between.
    if (d.pages[index].state.load(std::memory_order_acquire) != kWaiting) continue;
    DecodePage(d, index);
    // Posted, not sent: the window thread may be blocked in StopBackgroundDecode, and a sent
    // message would leave the two threads waiting for each other.
    PostMessageA(w.window, w.message, d.decoded.load(), 0);
  }
  return 0;
}

}  // namespace

const char* ResultMessage(int32_t code) { return RloResultText(code); }

std::string FailureText(const std::string& name, uint32_t page, int32_t code) {
  std::string text = name;
  if (page) text += ", page " + std::to_string(page);
  return text + ": " + ResultMessage(code) + " (" + std::to_string(code) + ")";
}

bool OpenDocument(const std::string& path, Document& document, std::string& failures) {
  // Whatever the caller passes is emptied first, so a failed open leaves an empty document. A
  // caller that wants to keep its current document must pass another one.
  CloseDocument(document);
  failures.clear();
  std::string name = BaseName(path);
  // The system's own open says best why a file cannot be read.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    failures = name + ": cannot open: " + OpenFailure(path, GetLastError());
    return false;
  }
  CloseHandle(file);
  FileSource source;
  std::string error;
  if (!rastel_tool::OpenFileSource(path, source, error)) {
    failures = name + ": cannot open: " + error;
    return false;
  }
  rastel_tool::FileLook look;
  rastel_tool::LookAtFile(source, look);
  uint32_t count = 0;
  int32_t result;
  {
    LibraryGuard guard;
    RloImage unused{};  // count mode leaves it alone
    result = ReadCompressedImage(&unused, &count, &source, rastel_tool::ReadFromFile);
  }
  // A chain that breaks off (cut short, or a directory without entries):
  // the library's count fails, or counts a directory that is not in the
  // file; the pages before the break are still shown.
  const uint32_t found = static_cast<uint32_t>(look.pages.size());
  // With 3 directories found before the break, a library count of 4 or a failed count becomes 3
  // pages and a warning. A count of 2 is kept as it is, without a warning.
  if (found > 0 && (look.cutShort || look.emptyDirectory) && (result != 0 || count >= found)) {
    failures = name + ": " + RloIncompleteFileText(look.cutShort, found);
    result = 0;
    count = found;
  }
  // A successful count of 0 is a failure too and is reported as RloErrorBadTiff. The local source
  // must be closed here, as no document has taken it over yet.
  if (result != 0 || count == 0) {
    rastel_tool::CloseFileSource(source);
    failures = look.bigTiff ? name + ": BigTIFF files are not supported"
                            : FailureText(name, 0, result ? result : RloErrorBadTiff);
    return false;
  }
  document.path = path;
  document.name = name;
  // Page holds an atomic and can be neither copied nor moved, so the vector is built at its final
  // size and never grown.
  document.pages = std::vector<Page>(count);
  document.source = source;
  document.look = std::move(look);
  document.decoded = 0;
  document.stop = false;
  return true;
}

void DecodePage(Document& d, size_t index) {
  if (index >= d.pages.size()) return;
  Page& page = d.pages[index];
  LibraryGuard guard;
  // Checked with the guard held, so two threads that want the same page decode it once; the second
  // finds it finished and returns.
  if (page.state.load(std::memory_order_acquire) != kWaiting) return;
  page.code = ReadPage(d, index, page.image);
  if (page.code == 0) {
    // Counts the non-null blocks, 0 to 2, that CloseDocument will have to release.
    long blocks = (page.image.runs != nullptr) + (page.image.lineIndex != nullptr);
    g_blocksHeld += blocks;
    g_blocksReceived += blocks;
  }
  // The release store pairs with the acquire loads: a thread that sees the new state also sees
  // image and code. It must stay after both.
  page.state.store(page.code == 0 ? kDecoded : kFailed, std::memory_order_release);
  // Failed pages count as well, so this reaches the number of pages even in a damaged file.
  ++d.decoded;
}

std::string PageFailureText(const Document& d, size_t index) {
  const uint32_t number = static_cast<uint32_t>(index + 1);
  // The index must be below pages.size(); it is not checked here.
  const int32_t code = d.pages[index].code;
  const rastel_tool::PageLook* look = LookOf(d, index);
  const std::string where = d.name + ", page " + std::to_string(number) + ": ";
  if (look && (code == RloErrorBadTiff || code == RloErrorUnsupported)) {
    std::string reason = rastel_tool::UnsupportedReason(*look, number, d.name);
    if (!reason.empty()) return reason;
  }
  if (look && look->stripTableCut && code == RloErrorBadTiff)
    return where + RloStripTableBeyondEndText(code);
  if (look && look->missingStrip && code == RloErrorDamagedData)
    return where + RloStripBeyondEndText(look->missingStrip, look->strips, code);
  return FailureText(d.name, number, code);
}

void StartBackgroundDecode(Document& d, size_t first, HWND window, UINT message) {
  StopBackgroundDecode(d);
  if (d.pages.size() < 2) return;
  // StopBackgroundDecode leaves the flag set, and a new worker would quit at once if it were not
  // cleared.
  d.stop = false;
  // The worker keeps the address of d, so the document must stay at that address until the worker
  // has been stopped.
  auto* w = new Worker{&d, first, window, message};
  d.worker = CreateThread(nullptr, 0, WorkerMain, w, 0, nullptr);
  if (!d.worker) delete w;  // pages are then decoded when they are wanted
}

void StopBackgroundDecode(Document& d) {
  if (!d.worker) return;
  d.stop = true;
  // Waits until the page being decoded is finished. The caller must not hold the library guard, or
  // the worker could wait for it forever.
  WaitForSingleObject(d.worker, INFINITE);
  CloseHandle(d.worker);
  d.worker = nullptr;
}

void CloseDocument(Document& d) {
  StopBackgroundDecode(d);
  {
    LibraryGuard guard;
    for (Page& page : d.pages) {
      // Failed and waiting pages own no blocks, since ReadPage clears the image after a failure.
      if (page.state.load() != kDecoded) continue;
      ReleaseBlock(page.image.runs);
      ReleaseBlock(page.image.lineIndex);
      page.image = RloImage{};
    }
  }
  rastel_tool::CloseFileSource(d.source);
  d.pages.clear();
  d.look = rastel_tool::FileLook{};
  d.path.clear();
  d.name.clear();
  d.decoded = 0;
  d.stop = false;
}

long BlocksHeld() { return g_blocksHeld; }
long BlocksReceived() { return g_blocksReceived; }

}  // namespace rastel_view
