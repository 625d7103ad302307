// PDF output of `rastel convert`: the tool's side of the PDF writer
// (pdf_writer.h).  It takes the pages convert has read, copies the T.6
// bytes of a page that goes out as it stands in its file, codes every other
// page with the library, and gives the writer the page's resolution,
// orientation and text tags.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf_writer.h"
#include "tool.h"

namespace rastel_tool {

// The PDF options of convert.
struct PdfSettings {
  bool pdfa = false;
  rastel_pdf::Paper paper = rastel_pdf::Paper::Fit;
  std::string now;  // --pdf-date: the time of writing, for reproducible files
};

// True when `text` names a paper (a4, letter, fit); sets `paper`.
bool ParsePaper(const std::string& text, rastel_pdf::Paper& paper);

// One PDF file being written to `path` (the temporary of a PendingOutput).
class PdfOutput {
 public:
  PdfOutput();
  ~PdfOutput();
  // Opens the file and writes the header.  `titleFallback` is the title
  // when the first page has no DocumentName (the first input's file name).
  bool Begin(const std::string& path, const PdfSettings& settings, const std::string& titleFallback,
             std::string& error);
  // Adds page `page` of `in`, decoded as `image` (which stays the
  // caller's).  `untouched`: the image is the page as stored in its file,
  // not turned or otherwise changed, so its T.6 bytes may be copied.
  // `damaged` lines were replaced by the decoder (the page is then coded
  // anew from what was read).  `orientation` is how the image is shown
  // (TIFF Orientation, 1 when it is upright).
  bool Add(Input& in, uint32_t page, const RloImage& image, bool untouched, uint32_t damaged,
           int orientation, std::string& error);
  // Writes the end of the file and closes it.
  bool Finish(std::string& error);
  // Closes the file without finishing it (before it is abandoned: Windows
  // removes no open file).
  void Close();
  uint32_t Pages() const;
  // The file could not be written (not a page's fault): nothing can follow.
  bool WriteFailed() const { return writer_ && writer_->SinkFailed(); }
  uint32_t CopiedPages() const { return copied_; }
  uint64_t Bytes() const;

 private:
  int fd_ = -1;
  std::unique_ptr<rastel_pdf::Writer> writer_;
  uint32_t copied_ = 0;
};

// The orientation a page's look gives (1 when it names none or a value
// outside 1 to 8).
int PageOrientation(const Input& in, uint32_t page);

}  // namespace rastel_tool
