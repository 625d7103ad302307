#include "document.h"

#include "library.h"
#include "tools/result_text.h"

namespace rastel_view {

namespace {

long g_blocksHeld = 0;
long g_blocksReceived = 0;

// The library's read function over a Win32 file handle.
uint32_t RLO_CALLBACK ReadFromHandle(void* context, uint32_t offset, void* buffer, uint32_t count) {
  HANDLE file = static_cast<HANDLE>(context);
  LARGE_INTEGER position;
  position.QuadPart = offset;
  if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) return 0;
  DWORD read = 0;
  if (!ReadFile(file, buffer, count, &read, nullptr)) return 0;
  return read;
}

// Every block the library hands out is a locked movable global block known
// by its locked address.
void ReleaseBlock(const void* address) {
  if (!address) return;
  HGLOBAL handle = GlobalHandle(address);
  if (!handle) return;
  GlobalUnlock(handle);
  if (GlobalFree(handle) == nullptr) --g_blocksHeld;
}

// Why a file cannot be opened, in the rastel tool's words where it has them.
std::string OpenFailure(const std::string& path, DWORD error) {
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
  return n ? std::string(text) : "error " + std::to_string(error);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

const char* ResultMessage(int32_t code) { return RloResultText(code); }

std::string FailureText(const std::string& name, uint32_t page, int32_t code) {
  std::string text = name;
  if (page) text += ", page " + std::to_string(page);
  return text + ": " + ResultMessage(code) + " (" + std::to_string(code) + ")";
}

bool OpenDocument(const std::string& path, Document& document, std::string& failures) {
  document = Document{};
  failures.clear();
  std::string name = BaseName(path);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    failures = name + ": cannot open: " + OpenFailure(path, GetLastError());
    return false;
  }
  LibraryGuard guard;
  RloImage probe{};
  uint32_t count = 0;
  int32_t result = ReadCompressedImage(&probe, &count, file, ReadFromHandle);
  if (result != 0 || count == 0) {
    CloseHandle(file);
    failures = FailureText(name, 0, result ? result : RloErrorBadTiff);
    return false;
  }
  document.path = path;
  document.name = name;
  document.pages.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    Page& page = document.pages[i];
    uint32_t number = i + 1;
    page.code = ReadCompressedImage(&page.image, &number, file, ReadFromHandle);
    if (page.code == 0) {
      long blocks = (page.image.runs != nullptr) + (page.image.lineIndex != nullptr);
      g_blocksHeld += blocks;
      g_blocksReceived += blocks;
    } else {
      page.image = RloImage{};  // a failed read leaves nothing to release
      if (!failures.empty()) failures += "\n";
      failures += FailureText(name, number, page.code);
    }
  }
  CloseHandle(file);
  return true;
}

void CloseDocument(Document& document) {
  for (Page& page : document.pages) {
    if (page.code != 0) continue;
    ReleaseBlock(page.image.runs);
    ReleaseBlock(page.image.lineIndex);
    page.image = RloImage{};
  }
  document = Document{};
}

long BlocksHeld() { return g_blocksHeld; }
long BlocksReceived() { return g_blocksReceived; }

}  // namespace rastel_view
