// An open TIFF file and its pages.  Opening looks at the file's directories
// and counts its pages but decodes none; a page is decoded when it is first
// wanted (DecodePage) or by the background decoder, and every page's blocks
// are released when the file is closed.
//
// Threads: the window thread and one background decoder.  A page's image
// and code are written only under the library guard, and its state is set
// after them; a page whose state is Decoded or Failed no longer changes
// until the document is closed, so the window thread reads it freely.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "rastel/image/rlo_image.h"
#include "tools/rastel/file_reader.h"
#include "tools/rastel/tiff_look.h"

namespace rastel_view {

enum PageState : int { kWaiting = 0, kDecoded = 1, kFailed = 2 };

struct Page {
  RloImage image{};  // decoded run lines when state is kDecoded
  int32_t code = 0;  // the reader's result when state is kFailed
  std::atomic<int> state{kWaiting};
  int angle = 0;  // the user's turn of this page, counter-clockwise: 0, 90, 180, 270
  bool failureShown = false;
};

struct Document {
  std::string path;  // as given
  std::string name;  // the file name without its folder
  std::vector<Page> pages;
  rastel_tool::FileSource source;  // open while the document is
  rastel_tool::FileLook look;      // what each directory says
  std::atomic<uint32_t> decoded{0};
  std::atomic<bool> stop{false};
  HANDLE worker = nullptr;
};

// The library's result codes in words (the rastel tool's wording).
const char* ResultMessage(int32_t code);
// "NAME, page N: message (code)"; without the page when page is 0.
std::string FailureText(const std::string& name, uint32_t page, int32_t code);

// Opens `path` and counts its pages.  Returns false when the file cannot
// be read as a TIFF file at all (`failures` says why, `document` is left
// empty); otherwise true, with `failures` holding the warning of a file
// whose chain of directories breaks off (the pages before the break are
// shown), or empty.
bool OpenDocument(const std::string& path, Document& document, std::string& failures);
// Decodes page `index` unless it is decoded already (takes the library
// guard); its state afterwards is kDecoded or kFailed.
void DecodePage(Document& document, size_t index);
// Why page `index` could not be decoded, in the tool's words.
std::string PageFailureText(const Document& document, size_t index);
// Decodes the pages after `first`, then those before it, in a thread of its
// own; posts `message` (wParam: pages decoded) to `window` as it goes.
void StartBackgroundDecode(Document& document, size_t first, HWND window, UINT message);
// Stops the background decoder and waits for it.
void StopBackgroundDecode(Document& document);
// Stops the decoder, releases every page's blocks and closes the file;
// the document is empty afterwards.
void CloseDocument(Document& document);

// Blocks of decoded pages the viewer holds now (0 when every page it
// decoded has been released).
long BlocksHeld();
// Blocks of decoded pages the viewer was handed since it started.
long BlocksReceived();

}  // namespace rastel_view
