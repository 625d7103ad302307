/*
 * Takes a page from a path to a decoded image, or to a message on standard error, for the commands
 * to share. OpenInput finds out what the file is, counts its pages and closes it again unless it
 * is standard input; ReadPage and ReadScanPage reopen it when needed. A failed ReadPage returns a
 * code, which PageFailure words with what was noted about the page at opening. Besides Input, the
 * page last given to NoteWork is kept here, for the messages when memory runs out.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "options.h"
#include "output.h"
#include "progress.h"
#include "rastel_version.h"
#include "tool.h"
#include "tools/release_block.h"
#include "tools/result_text.h"

// The count of lines the decoder replaced: a call of the library that
// rastel.dll does not export (the Windows tool links the library's objects).
#include "rastel/decode/decode_report.h"

namespace rastel_tool {

const char* const kVersion = RASTEL_VERSION;

std::string ResultMessage(int32_t code) { return RloResultText(code); }

// An empty command gives "rastel: ..." and "info" gives "rastel info: ...". An active progress
// display is cleared before the message is written.
void Complain(const std::string& command, const std::string& message) {
  if (ActiveProgress()) ActiveProgress()->Clear();
  std::fprintf(stderr, "rastel%s%s: %s\n", command.empty() ? "" : " ", command.c_str(),
               message.c_str());
}

namespace {

// The page being worked on, as set by NoteWork. It outlives the call that set it, so a handler
// further up that catches a failed allocation can still name the page; page 0 means that none was
// noted.
struct Work {
  std::string file;
  uint32_t page = 0, width = 0, height = 0;
} work;

std::string MemoryMessage(const std::string& file, uint32_t page) {
  std::string text = file + ": not enough memory";
  if (page) text += " for page " + std::to_string(page);
  // The noted size is added only when it belongs to this very file and page and both sides are
  // known; otherwise one page would be reported with the size of another.
  if (page && work.file == file && work.page == page && work.width && work.height)
    text += ", " + std::to_string(work.width) + " x " + std::to_string(work.height) + " pixels";
  return text + " (" + std::to_string(RloErrorNoMemory) + ")";
}

uint32_t DamagedLineCount() { return RloDamagedLineCount(); }

}  // namespace

// Page 0 stands for the file as a whole and leaves the page number out.
void ComplainPage(const std::string& command, const std::string& file, uint32_t page,
                  int32_t code) {
  if (code == RloErrorNoMemory) {
    Complain(command, MemoryMessage(file, page));
    return;
  }
  std::string where = file;
  if (page) where += ", page " + std::to_string(page);
  Complain(command, where + ": " + ResultMessage(code) + " (" + std::to_string(code) + ")");
}

void WarnDamaged(const std::string& command, const std::string& file, uint32_t page,
                 uint32_t lines) {
  if (!lines) return;
  Complain(command, file + ", page " + std::to_string(page) +
                        ": warning: " + std::to_string(lines) +
                        (lines == 1 ? " damaged line was" : " damaged lines were") +
                        " replaced by blank lines");
}

void NoteWork(const std::string& file, uint32_t page, uint32_t width, uint32_t height) {
  work.file = file;
  work.page = page;
  work.width = width;
  work.height = height;
}

// Ends a command in which an allocation failed. The unfinished output is given up before the
// message is printed.
int OutOfMemory(const std::string& command) {
  AbandonPendingOutput();
  if (work.page)
    Complain(command, MemoryMessage(work.file, work.page));
  else
    Complain(command, "not enough memory (" + std::to_string(RloErrorNoMemory) + ")");
  return ExitFailed;
}

int UsageError(const std::string& command, const std::string& message) {
  Complain(command, message);
  std::fprintf(stderr, "Try 'rastel %s%s--help'.\n", command.c_str(), command.empty() ? "" : " ");
  return ExitUsage;
}

// Maps the TIFF orientation to the counter-clockwise turn, in degrees, that sets the page upright:
// 6 needs a quarter turn clockwise, hence 270. The mirrored orientations (2, 4, 5 and 7) give -1,
// since no turn alone rights them, and so do values outside 1 to 8.
int UprightAngle(uint32_t orientation) {
  switch (orientation) {
    case 3:
      return 180;
    case 6:
      return 270;
    case 8:
      return 90;
    case 1:
      return 0;
    default:
      return -1;
  }
}

void ReleaseBlock(const void* address) { RloReleaseBlock(address); }

void ReleaseImage(RloImage& image) {
  ReleaseBlock(image.runs);
  ReleaseBlock(image.lineIndex);
  image.runs = nullptr;
  image.lineIndex = nullptr;
}

// Fills input with the page count and the facts that later reads rely on. On failure the message
// has already been printed and is also left in input.failure, so the caller need not report it
// again. Without scans, a file of one of the other kinds is refused.
bool OpenInput(const std::string& command, const std::string& path, Input& input, bool scans) {
  input = Input{};
  input.path = path;
  std::string error;
  if (!OpenFileSource(path, input.source, error)) {
    input.failure = "cannot open: " + error;
    Complain(command, path + ": " + input.failure);
    return false;
  }
  const ScanKind kind = ScanKindOf(input.source);
  if (kind != ScanKind::None && !scans) {
    input.failure = std::string("a ") + ScanKindName(kind) +
                    " file, not a TIFF file (rastel convert makes a TIFF file of it)";
    Complain(command, path + ": " + input.failure);
    CloseFileSource(input.source);
    return false;
  }
  if (kind != ScanKind::None) {
    std::string warning;
    bool indexed = IndexScan(input.source, kind, input.images, error, warning);
    input.size = input.source.size;
    // Standard input can be read only once, so its source is kept for the pages. A named file is
    // closed here and reopened by ReopenInput, which keeps a long list of inputs from holding a
    // descriptor each.
    if (path != "-") CloseFileSource(input.source);
    if (!indexed) {
      input.failure = error;
      Complain(command, path + ": " + error);
      return false;
    }
    if (!warning.empty()) {
      Complain(command, path + ": warning: " + warning);
      input.incomplete = true;
    }
    input.scan = true;
    input.pages = static_cast<uint32_t>(input.images.images.size());
    return true;
  }
  input.size = input.source.size;
  LookAtFile(input.source, input.look);
  uint32_t pages = 0;
  RloImage unused{};  // count mode leaves it alone
  int32_t code = ReadCompressedImage(&unused, &pages, &input.source, ReadFromFile);
  // A chain that breaks off (cut short, or a directory without entries):
  // the library's count fails, or counts a directory that is not in the
  // file; the pages before the break are still read.
  const uint32_t found = static_cast<uint32_t>(input.look.pages.size());
  // If the look finds 3 pages before the break and the library fails or counts 4, the count
  // becomes 3 and the error is dropped. With no page found the library's error stands.
  if (found > 0 && (input.look.cutShort || input.look.emptyDirectory) &&
      (code != 0 || pages >= found)) {
    input.incomplete = true;
    code = 0;
    pages = found;
  }
  if (input.look.tooMany)
    Complain(command, path +
                          ": warning: the file holds more than 65535 pages; only the first "
                          "65535 are read");
  if (input.look.loopsTo)
    Complain(command, path + ": warning: the chain of pages leads back from page " +
                          std::to_string(found) + " to page " + std::to_string(input.look.loopsTo) +
                          "; the " + std::to_string(found) + " pages before that are read");
  if (input.incomplete) {
    Complain(command, path + ": " + RloIncompleteFileText(input.look.cutShort, found));
  }
  if (code != 0 || pages == 0) {
    // A count of 0 without an error is taken as a bad TIFF, so input.code is not 0 after this
    // failure.
    input.code = code ? code : RloErrorBadTiff;
    if (input.look.bigTiff) {
      input.failure = "BigTIFF files are not supported";
      Complain(command, path + ": " + input.failure);
    } else {
      input.failure = ResultMessage(input.code);
      ComplainPage(command, path, 0, input.code);
    }
    CloseFileSource(input.source);
    return false;
  }
  input.pages = pages;
  if (input.path != "-") CloseFileSource(input.source);
  return true;
}

// Page offsets and counts date from the opening, so a file whose size has changed since is refused
// rather than read at stale positions. The new source goes into input only after that check.
bool ReopenInput(Input& input, std::string& error) {
  if (input.source.file || input.source.memory) return true;
  FileSource source;
  if (!OpenFileSource(input.path, source, error)) return false;
  if (source.size != input.size) {
    CloseFileSource(source);
    error = "the file changed since its pages were counted";
    return false;
  }
  input.source = source;
  return true;
}

// Ends the walk before its file is closed. Bytes held from standard input stay in place, and a
// named file can still be used afterwards, as the next read reopens it.
void CloseInput(Input& input) {
  input.walk.reset();
  if (input.path != "-") CloseFileSource(input.source);
}

bool ReadScanPage(Input& input, uint32_t page, int level, Scan& scan, std::string& error) {
  if (!ReopenInput(input, error)) return false;
  // Pages are counted from 1, the images from 0.
  return ReadScanImage(input.source, input.images, page - 1, level, scan, error);
}

// Decodes one page, counted from 1, and returns 0 or an error code. What the look at the file
// noted about the page is checked first; then the page is reached either directly or by the walk.
// After a success the blocks in image are the caller's to give back with ReleaseImage.
int32_t ReadPage(Input& input, uint32_t page, RloImage& image, uint32_t* damaged) {
  image = RloImage{};
  if (damaged) *damaged = 0;
  std::string error;
  if (!ReopenInput(input, error)) {
    input.failure = "cannot open: " + error;
    return RloErrorFile;
  }
  const PageLook* look = input.Page(page);
  // Noted before decoding, so that a failed allocation can be reported with this page. An unknown
  // width or height goes in as 0, which leaves the size out of the message.
  NoteWork(input.path, page, look && look->hasWidth ? look->width : 0,
           look && look->hasHeight ? look->height : 0);
  // Judged by the declared size before anything is decoded, so a small file that declares a huge
  // page is refused without memory being taken for it.
  if (look && look->hasWidth && look->hasHeight &&
      DecodedBound(look->width, look->height) > MemoryCap())
    return kOverMemoryCap;
  // Strips outside the file would read as white lines, not as a failure.
  if (look && UnsupportedReason(*look, page, input.path).empty()) {
    if (look->stripTableCut) return RloErrorBadTiff;
    if (look->missingStrip) return RloErrorDamagedData;
    // No coded byte at all: nothing to decode, whatever the coding.
    if (look->codedBytesKnown && look->codedBytes == 0 && look->strips > 0 && !look->tiled)
      return RloErrorDamagedData;
  }
  int32_t code;
  // Through the view the wanted directory comes first, so the reader is asked for page 1 even when
  // page is, say, 40.
  if (page > 1 && look && ReadableAlone(input.look, page - 1)) {
    RebasedSource view{&input.source, look->offset, input.look.bigEndian};
    uint32_t first = 1;
    code = ReadCompressedImage(&image, &first, &view, ReadRebased);
  } else {
    // Walking from page 1 for every such page would cost the square of the
    // file's length.
    if (!input.walk) input.walk.reset(RloBeginPageWalk(), RloEndPageWalk);
    code = input.walk
               ? RloReadPageOfWalk(input.walk.get(), &image, page, &input.source, ReadFromFile)
               : RloErrorNoMemory;
  }
  if (code != 0) {
    // The reader leaves no blocks behind on failure; clear what it filled.
    image.runs = nullptr;
    image.lineIndex = nullptr;
  } else if (damaged) {
    *damaged = DamagedLineCount();
  }
  return code;
}

// Goes from the most specific explanation to the plainest: an unsupported feature comes before
// damaged strips, and the general text of the code is the last resort. Moving a general case up
// would hide the reasons below it.
std::string PageFailure(const Input& input, uint32_t page, int32_t code) {
  if (code == RloErrorFile && !input.failure.empty()) return input.path + ": " + input.failure;
  const PageLook* look = input.Page(page);
  if (code == kOverMemoryCap && look)
    return MemoryCapMessage(input.path, page, look->width, look->height,
                            DecodedBound(look->width, look->height));
  if (look && (code == RloErrorBadTiff || code == RloErrorUnsupported)) {
    std::string reason = UnsupportedReason(*look, page, input.path);
    if (!reason.empty()) return reason;
  }
  if (look && look->stripTableCut && code == RloErrorBadTiff)
    return input.path + ", page " + std::to_string(page) + ": " + RloStripTableBeyondEndText(code);
  if (look && look->missingStrip && code == RloErrorDamagedData)
    return input.path + ", page " + std::to_string(page) + ": " +
           RloStripBeyondEndText(look->missingStrip, look->strips, code);
  if (code == RloErrorNoMemory) return MemoryMessage(input.path, page);
  if (look && look->codedBytesKnown && look->codedBytes == 0 && look->strips > 0)
    return input.path + ", page " + std::to_string(page) +
           ": its strips are all empty (no coded data at all) (" + std::to_string(code) + ")";
  return input.path + ", page " + std::to_string(page) + ": " + ResultMessage(code) + " (" +
         std::to_string(code) + ")";
}

void ComplainPageRead(const std::string& command, const Input& input, uint32_t page, int32_t code) {
  Complain(command, PageFailure(input, page, code));
}

// Accepts decimal digits only, with no sign or space. The limit of ten characters, leading zeros
// included, keeps v at 9999999999 or less, so it cannot overflow before it is compared with
// maximum. On failure value is left alone.
bool ParseUnsigned(const std::string& text, uint32_t maximum, uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > maximum) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// Needs exactly count numbers: with ',' and 4, "0,-5,10,20" gives 0, -5, 10 and 20. An empty part
// fails, so "1,,2", "1," and an empty text are refused. After a failure values may hold the
// numbers read so far.
bool ParseList(const std::string& text, char separator, size_t count, std::vector<long>& values) {
  values.clear();
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    std::string part =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    bool negative = !part.empty() && part[0] == '-';
    uint32_t v = 0;
    // The limit applies once the minus sign is taken off, so the negated value also fits a long of
    // 32 bits.
    if (!ParseUnsigned(negative ? part.substr(1) : part, 0x7FFFFFFF, v)) return false;
    values.push_back(negative ? -static_cast<long>(v) : static_cast<long>(v));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return values.size() == count;
}

}  // namespace rastel_tool
