// A PDF writer for bilevel pages: every page is one image XObject with the
// CCITTFaxDecode filter (T.6, K -1), so the pages stay lossless and small.
// A page comes either as T.6 bytes that are copied as they stand (a page
// that is T.6 in its file already) or as a decoded image of the library,
// which the library's T.6 coder codes.  Optionally PDF/A-1b: XMP metadata,
// a document ID and an output intent with a grey ICC profile.
//
// The file is written front to back through a sink as the pages come: a
// page's bytes are held only while it is written, so a file of thousands of
// pages takes little memory (a few bytes per page for the cross-reference
// table).  Self-contained: it needs only the library's chief header.
//
//   rastel_pdf::Writer w(rastel_pdf::FileSink(fd));
//   rastel_pdf::DocumentOptions o;  o.pdfa = true;  o.title = "scan.tif";
//   w.Begin(o, error);
//   rastel_pdf::Page p;  p.width = ...;  p.decoded = &image;   // or p.coded/p.codedSize
//   w.AddPage(p, error);  ...
//   w.Finish(error);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rastel/image/rlo_image.h"

namespace rastel_pdf {

// Takes the next bytes of the file; false when they could not be written.
using Sink = std::function<bool(const void* bytes, size_t count)>;
// A sink over an open file descriptor (the writer neither seeks nor closes it).
Sink FileSink(int fd);
// A sink that appends to a vector (tests, small files in memory).
Sink VectorSink(std::vector<uint8_t>& bytes);

enum class Paper {
  Fit,     // the page is the image's own size
  A4,      // 210 x 297 mm, turned to the image's shape, image centred
  Letter,  // 8.5 x 11 in, likewise
};

struct DocumentOptions {
  bool pdfa = false;  // PDF/A-1b: XMP metadata and the grey output intent
  Paper paper = Paper::Fit;
  // The document's title; when empty, the first page's documentName, then
  // `fallbackTitle` (the tool gives the first input's file name).
  std::string title, fallbackTitle;
  std::string producer = "rastel";  // the tool gives "rastel VERSION"
  // The time of writing as "YYYY-MM-DDTHH:MM:SS" in UTC; empty: the
  // system's clock.  Fixing it (with the pages) fixes every byte of the
  // file, the document ID included: for tests and reproducible builds.
  std::string now;
};

// One page.  Exactly one of `coded` and `decoded` is given.
struct Page {
  uint32_t width = 0, height = 0;  // pixels, 1 to 32767 across, 1 to 65535 down
  // Pixels per inch across and down (fax pages: 204 x 98 or 204 x 196);
  // 0 or less counts as 200.
  double xDpi = 0, yDpi = 0;
  // TIFF Orientation 1 to 8: how the stored rows are shown.  The image is
  // placed on the page so that it shows that way; its bytes stay as they are.
  int orientation = 1;
  // T.6 bytes, first bit in each byte's high bit, as they stand: `blackIs1`
  // when the coded white runs are to show black (a min-is-black page),
  // `byteAlign` when each line starts on a byte.  Copied as they are.
  const uint8_t* coded = nullptr;
  size_t codedSize = 0;
  bool blackIs1 = false, byteAlign = false;
  // Or a decoded image (type TypeRuns) of width x height, coded by the
  // library's Compress (T.6) for the page.  Not changed.
  const RloImage* decoded = nullptr;
  // The page's TIFF text tags (either may be empty): DocumentName gives the
  // title, DateTime ("YYYY:MM:DD HH:MM:SS") the document's creation date
  // (the first page's).
  std::string documentName, dateTime;
};

class Writer {
 public:
  explicit Writer(Sink sink);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Writes the header.  False with `error` set (the sink failed, or the
  // options are not valid: `now` not in its form).
  bool Begin(const DocumentOptions& options, std::string& error);
  // Writes one page.  False with `error` set; the document cannot go on
  // after a failed page (whatever was written is incomplete).
  bool AddPage(const Page& page, std::string& error);
  // Writes the page tree, metadata, cross-reference table and trailer.
  // At least one page is needed.  False with `error` set.
  bool Finish(std::string& error);

  uint32_t Pages() const { return pages_; }
  // The sink refused bytes: the file is lost, whatever follows.
  bool SinkFailed() const { return failed_; }
  uint64_t BytesWritten() const { return offset_; }

 private:
  bool Put(const void* bytes, size_t count);
  bool Put(const std::string& text) { return Put(text.data(), text.size()); }
  uint32_t NewObject();               // reserves an object number
  bool StartObject(uint32_t number);  // notes its offset, writes "N 0 obj\n"
  bool WriteStream(uint32_t number, const std::string& dictionary, const void* bytes, size_t count);
  bool CloseGroup();
  // The cross-reference table and the trailer, naming `catalog` and `info`.
  bool WriteTrailer(uint32_t catalog, uint32_t info);

  Sink sink_;
  DocumentOptions options_;
  std::string now_;  // "YYYY-MM-DDTHH:MM:SS"
  std::string title_, created_;
  uint64_t offset_ = 0;
  uint64_t hashA_ = 0, hashB_ = 0;       // of every byte written, for the document ID
  std::vector<uint64_t> objectOffsets_;  // by object number; 0 = not yet written
  uint32_t pages_ = 0;
  // The page tree: the root's children are groups of up to kGroupPages
  // pages (no array passes the 8191 entries that PDF/A allows).
  uint32_t rootObject_ = 0, groupObject_ = 0, groupPages_ = 0;
  std::vector<uint32_t> groups_;
  std::string groupKids_;
  bool begun_ = false, failed_ = false, finished_ = false;
};

}  // namespace rastel_pdf
