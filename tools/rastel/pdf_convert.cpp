// PDF output of convert (see pdf_convert.h).
#include "pdf_convert.h"

#include <fcntl.h>

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "tiff_bytes.h"

namespace rastel_tool {

namespace {

// The largest T.6 page copied as it stands; larger ones are coded anew
// (from lines that fit the library's 16-bit widths, they cannot be larger
// than this unless padded).
constexpr uint64_t kMaxCopiedBytes = uint64_t{256} << 20;

// What a page's directory says beyond the look: where its one strip lies.
struct DirectoryFacts {
  bool oneStrip = false;
  uint32_t stripOffset = 0;
  uint32_t t6Options = 0;
};

using namespace tiff;

DirectoryFacts ReadFacts(Input& in, const PageLook& look) {
  DirectoryFacts facts;
  const ByteOrder order{in.look.bigEndian};
  uint8_t countBytes[2];
  if (!ReadExactly(in.source, look.offset, countBytes, 2)) return facts;
  const uint32_t entries = order.U16(countBytes);
  std::vector<uint8_t> table(size_t{entries} * kEntryBytes);
  if (entries == 0 || !ReadExactly(in.source, uint64_t{look.offset} + 2, table.data(),
                                   static_cast<uint32_t>(table.size())))
    return facts;
  for (uint32_t k = 0; k < entries; ++k) {
    const uint8_t* e = &table[size_t{k} * kEntryBytes];
    const uint32_t tag = order.U16(e), type = order.U16(e + 2), count = order.U32(e + 4);
    if (tag == kStripOffsets && count == 1 && (type == kShort || type == kLong)) {
      facts.oneStrip = true;
      facts.stripOffset = type == kShort ? order.U16(e + 8) : order.U32(e + 8);
    } else if (tag == kT6Options && count == 1 && (type == kShort || type == kLong)) {
      facts.t6Options = type == kShort ? order.U16(e + 8) : order.U32(e + 8);
    }
  }
  return facts;
}

uint8_t Reversed(uint8_t b) {
  b = static_cast<uint8_t>((b >> 4) | (b << 4));
  b = static_cast<uint8_t>(((b & 0xCC) >> 2) | ((b & 0x33) << 2));
  return static_cast<uint8_t>(((b & 0xAA) >> 1) | ((b & 0x55) << 1));
}

// The page's T.6 bytes as they stand in the file (first bit high), when
// the page can go out as coded: one strip of T.6 without uncompressed
// mode, one bit per pixel, the look's size equal to what was decoded.
bool CodedBytes(Input& in, const PageLook& look, const DirectoryFacts& facts, const RloImage& image,
                std::vector<uint8_t>& bytes, bool& blackIs1) {
  if (look.compression != kCompressionT6 || look.strips != 1 || !facts.oneStrip || look.tiled ||
      look.bitsPerSample != 1 || look.samplesPerPixel != 1 || image.photometric > 1 ||
      (facts.t6Options & kUncompressedModeBit) != 0 || !look.hasWidth || !look.hasHeight ||
      look.width != image.width || look.height != image.height || !look.codedBytesKnown ||
      look.codedBytes == 0 || look.codedBytes > kMaxCopiedBytes)
    return false;
  bytes.resize(look.codedBytes);
  if (!ReadExactly(in.source, facts.stripOffset, bytes.data(), static_cast<uint32_t>(bytes.size())))
    return false;
  // The bit order and photometric the reader took (a directory may carry
  // them over from an earlier one).
  if (!image.msbFirst)
    for (uint8_t& b : bytes) b = Reversed(b);
  blackIs1 = image.photometric == 1;
  return true;
}

}  // namespace

bool ParsePaper(const std::string& text, rastel_pdf::Paper& paper) {
  if (text == "a4")
    paper = rastel_pdf::Paper::A4;
  else if (text == "letter")
    paper = rastel_pdf::Paper::Letter;
  else if (text == "fit")
    paper = rastel_pdf::Paper::Fit;
  else
    return false;
  return true;
}

int PageOrientation(const Input& in, uint32_t page) {
  const PageLook* look = in.Page(page);
  if (!look || !look->hasOrientation || look->orientation < 1 || look->orientation > 8) return 1;
  return static_cast<int>(look->orientation);
}

PdfOutput::PdfOutput() = default;

PdfOutput::~PdfOutput() { Close(); }

void PdfOutput::Close() {
  if (fd_ < 0) return;
#ifdef _WIN32
  _close(fd_);
#else
  close(fd_);
#endif
  fd_ = -1;
}

bool PdfOutput::Begin(const std::string& path, const PdfSettings& settings,
                      const std::string& titleFallback, std::string& error) {
#ifdef _WIN32
  fd_ = _open(path.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY);
#else
  fd_ = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
#endif
  if (fd_ < 0) {
    error = "cannot write: the temporary file cannot be opened";
    return false;
  }
  writer_ = std::make_unique<rastel_pdf::Writer>(rastel_pdf::FileSink(fd_));
  rastel_pdf::DocumentOptions options;
  options.pdfa = settings.pdfa;
  options.paper = settings.paper;
  options.now = settings.now;
  options.producer = std::string("rastel ") + kVersion;
  // The file name without its folder.
  const size_t slash = titleFallback.find_last_of("/\\");
  options.fallbackTitle =
      titleFallback == "-"
          ? ""
          : (slash == std::string::npos ? titleFallback : titleFallback.substr(slash + 1));
  return writer_->Begin(options, error);
}

bool PdfOutput::Add(Input& in, uint32_t page, const RloImage& image, bool untouched,
                    uint32_t damaged, int orientation, std::string& error) {
  rastel_pdf::Page p;
  p.width = image.width;
  p.height = image.height;
  p.xDpi = image.xResolution;
  p.yDpi = image.yResolution;
  p.orientation = orientation;
  std::vector<uint8_t> bytes;
  const PageLook* look = in.scan ? nullptr : in.Page(page);
  if (look) {
    // The look keeps the fraction the record's integers lose (and the
    // unit: centimetres are turned into inches).
    if (look->hasResolution && look->xResolution > 0 && look->yResolution > 0 &&
        look->resolutionUnit != 1 && untouched) {
      const double k = look->resolutionUnit == 3 ? 2.54 : 1.0;
      p.xDpi = look->xResolution * k;
      p.yDpi = look->yResolution * k;
    }
    if (const std::string* name = look->TextOf(kDocumentName)) p.documentName = *name;
    if (const std::string* date = look->TextOf(kDateTime)) p.dateTime = *date;
    DirectoryFacts facts = ReadFacts(in, *look);
    if (untouched && damaged == 0 && CodedBytes(in, *look, facts, image, bytes, p.blackIs1)) {
      p.coded = bytes.data();
      p.codedSize = bytes.size();
    }
  }
  if (!p.coded) p.decoded = &image;
  if (!writer_->AddPage(p, error)) return false;
  if (p.coded) ++copied_;
  return true;
}

bool PdfOutput::Finish(std::string& error) {
  bool ok = writer_->Finish(error);
#ifdef _WIN32
  const bool closed = _close(fd_) == 0;
#else
  const bool closed = close(fd_) == 0;
#endif
  fd_ = -1;
  if (ok && !closed) {
    error = "write failed";
    ok = false;
  }
  return ok;
}

uint32_t PdfOutput::Pages() const { return writer_ ? writer_->Pages() : 0; }
uint64_t PdfOutput::Bytes() const { return writer_ ? writer_->BytesWritten() : 0; }

}  // namespace rastel_tool
