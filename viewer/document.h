// An open TIFF file: its pages, each decoded once when the file is opened
// (ReadCompressedImage) and released when it is closed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rastel/image/rlo_image.h"

namespace rastel_view {

struct Page {
  RloImage image{};  // decoded run lines when code is 0
  int32_t code = 0;  // the reader's result for this page
  bool drawFailureShown = false;
};

struct Document {
  std::string path;  // as given
  std::string name;  // the file name without its folder
  std::vector<Page> pages;
};

// The library's result codes in words (the rastel tool's wording).
const char* ResultMessage(int32_t code);
// "NAME, page N: message (code)"; without the page when page is 0.
std::string FailureText(const std::string& name, uint32_t page, int32_t code);

// Open `path` and decode all its pages.  Returns false when the file cannot
// be read as a TIFF file at all (`failures` says why, `document` is left
// empty); otherwise true, with one line in `failures` for every page that
// could not be decoded (those pages stay in the document without image).
bool OpenDocument(const std::string& path, Document& document, std::string& failures);
// Release every page's blocks; the document is empty afterwards.
void CloseDocument(Document& document);

// Blocks of decoded pages the viewer holds now (0 when every page it
// decoded has been released).
long BlocksHeld();
// Blocks of decoded pages the viewer was handed since it started.
long BlocksReceived();

}  // namespace rastel_view
