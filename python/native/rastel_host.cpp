// The tool's host code behind a C interface for the Python binding: the
// binding says what the tool says, reads pages as the tool reads them and
// writes multi-page files with the tool's writer, from the same sources.
#include "rastel_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.h"
#include "options.h"
#include "output.h"
#include "pdf_writer.h"
#include "tiff_chain.h"
#include "tool.h"

using namespace rastel_tool;

// Made by RhOpen and released by RhClose; the pages of `input` are read through it in between.
struct RhDocument {
  Input input;
};

struct RhChain {
  TiffChain chain;
};

// The writer sends its bytes to `fd`, which is the temporary file of `pending`. The struct does
// not close `fd` itself, so RhPdfEnd, or the error path of RhPdfBegin, must do it.
struct RhPdf {
  PendingOutput pending;
  int fd = -1;
  std::unique_ptr<rastel_pdf::Writer> writer;
};

namespace {

// The text is allocated with malloc, so the caller must release it with RhFree. Null means that
// memory ran out.
char* Copy(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// Empty text becomes null, so the binding can take a null slot for "nothing to say".
void Set(char** slot, const std::string& text) {
  if (slot) *slot = text.empty() ? nullptr : Copy(text);
}

// What the tool prints while it runs, kept instead of printed: the C
// library's stdout and stderr are redirected to memory for one call (they
// are plain variables in the GNU C library; the interpreter's own streams
// are not C streams and are left alone).
class Capture {
 public:
  // Flushing first keeps text printed earlier out of the capture. The streams are swapped as a
  // pair or not at all. As they belong to the whole process, captures in different threads must
  // not overlap.
  Capture() {
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut_ = stdout;
    savedErr_ = stderr;
    FILE* out = open_memstream(&outText_, &outSize_);
    FILE* err = open_memstream(&errText_, &errSize_);
    if (out && err) {
      stdout = out;
      stderr = err;
    } else {
      if (out) std::fclose(out);
      if (err) std::fclose(err);
    }
  }
  // Restores the streams; what was printed.
  void Finish(std::string& out, std::string& err) {
    if (stdout != savedOut_) {
      // Closing comes before reading, because open_memstream makes its pointer and size valid only
      // on a flush or close, and the buffers are still ours to free afterwards.
      std::fclose(stdout);
      std::fclose(stderr);
      stdout = savedOut_;
      stderr = savedErr_;
    }
    if (outText_) out.assign(outText_, outSize_);
    if (errText_) err.assign(errText_, errSize_);
    std::free(outText_);
    std::free(errText_);
    // Clearing the pointers lets the destructor call Finish again without freeing twice; by then
    // the streams are restored as well.
    outText_ = errText_ = nullptr;
  }
  ~Capture() {
    std::string a, b;
    Finish(a, b);
  }

 private:
  FILE* savedOut_ = nullptr;
  FILE* savedErr_ = nullptr;
  char* outText_ = nullptr;
  char* errText_ = nullptr;
  size_t outSize_ = 0, errSize_ = 0;
};

// The tool's messages without its "rastel: " or "rastel COMMAND: " prefix,
// one a line.
std::string Unprefixed(const std::string& err) {
  std::string out;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(at, end - at);
    // "rastel info: no such page" becomes "no such page": the cut is at the first ": ". A line
    // that does not start with "rastel", or has no ": ", stays whole. Empty lines are dropped.
    if (line.rfind("rastel", 0) == 0) {
      size_t colon = line.find(": ");
      if (colon != std::string::npos) line = line.substr(colon + 2);
    }
    if (!line.empty()) out += (out.empty() ? "" : "\n") + line;
    at = end + 1;
  }
  return out;
}

// One bit, one sample, and photometric 0 or 1, which in TIFF are the two black-and-white senses.
bool Bilevel(const PageLook& look) {
  return look.bitsPerSample == 1 && look.samplesPerPixel == 1 && look.photometric <= 1;
}

}  // namespace

extern "C" {

// Returns null on failure, with `kind` as the class of error and `code` as the library's.
// `message` holds whatever was printed, so it can be set for a document that opened too.
RhDocument* RhOpen(const char* path, int32_t* kind, int32_t* code, char** message) {
  *kind = RhKindNone;
  *code = 0;
  *message = nullptr;
  auto* document = new (std::nothrow) RhDocument;
  if (!document) {
    *kind = RhKindOther;
    *code = RloErrorNoMemory;
    return nullptr;
  }
  Capture capture;
  bool opened = false;
  try {
    opened = OpenInput("", path, document->input);
  } catch (const std::bad_alloc&) {
    opened = false;
    document->input.code = RloErrorNoMemory;
  }
  std::string out, err;
  capture.Finish(out, err);
  Set(message, Unprefixed(err));
  if (opened) return document;
  const Input& in = document->input;
  *code = in.code;
  // The order decides: a code of 0 on failure means the file was not opened at all, and a BigTIFF
  // is reported as unsupported whatever its code.
  if (!in.code)
    *kind = RhKindCannotOpen;
  else if (in.look.bigTiff)
    *kind = RhKindUnsupported;
  else if (in.code == RloErrorNoMemory)
    *kind = RhKindOther;
  else
    *kind = RhKindNotTiff;
  delete document;
  return nullptr;
}

uint32_t RhPageCount(const RhDocument* document) { return document->input.pages; }

int32_t RhIncomplete(const RhDocument* document) { return document->input.incomplete ? 1 : 0; }

void RhClose(RhDocument* document) {
  if (!document) return;
  CloseInput(document->input);
  delete document;
}

// Returns 0 or the library's code. On failure `kind` is worked out afterwards from the page's
// tags, and what the tags show goes before the code: a page that is not bilevel is reported as
// such even when the code says damaged data.
int32_t RhReadPage(RhDocument* document, uint32_t page, RloImage* image, uint32_t* damaged,
                   int32_t* kind, char** message) {
  *kind = RhKindNone;
  *message = nullptr;
  Input& in = document->input;
  int32_t code;
  try {
    code = ReadPage(in, page, *image, damaged);
  } catch (const std::bad_alloc&) {
    code = RloErrorNoMemory;
  }
  if (code == 0) return 0;
  const PageLook* look = in.Page(page);
  if (look && !Bilevel(*look))
    *kind = RhKindNotBilevel;
  else if (look && !UnsupportedReason(*look, page, in.path).empty())
    *kind = RhKindUnsupported;
  else if (look && (look->stripTableCut || look->missingStrip))
    *kind = RhKindCutShort;
  else if (code == RloErrorDamagedData)
    *kind = RhKindDamaged;
  else
    *kind = RhKindOther;
  Set(message, PageFailure(in, page, code));
  return code;
}

char* RhNoPageMessage(const char* file, uint32_t page, uint32_t pages) {
  return Copy(NoPageMessage(file, page, pages));
}

char* RhResultMessage(int32_t code) { return Copy(ResultMessage(code)); }

// argv[0] is the command's name and the rest are its arguments. Unlike RhOpen, it hands back the
// captured text with its prefixes, and returns the tool's exit status.
int32_t RhRunCommand(int32_t argc, const char* const* argv, char** out, char** err) {
  *out = *err = nullptr;
  if (argc < 1) return ExitUsage;
  std::vector<std::string> rest(argv + 1, argv + argc);
  const std::string name = argv[0];
  int status;
  Capture capture;
  const Command* command = FindCommand(name);
  if (!command) {
    status = UsageError("", "no such command: " + name);
  } else {
    try {
      status = command->run(rest);
    } catch (const std::bad_alloc&) {
      status = OutOfMemory(name);
    } catch (const std::length_error&) {
      status = OutOfMemory(name);
    }
  }
  std::string o, e;
  capture.Finish(o, e);
  Set(out, o);
  Set(err, e);
  return status;
}

RhChain* RhChainNew(void) { return new (std::nothrow) RhChain; }

// Goes through a TIFF file at `scratch`, which is not removed here. A code from the TIFF writer or
// lack of memory comes back without text; -1 means that the file could not be read or appended,
// with the reason in `error`.
int32_t RhChainAddImage(RhChain* chain, const RloImage* image, uint32_t coding, const char* scratch,
                        char** error) {
  *error = nullptr;
  // The writer takes a pointer it may write through, so it gets a copy and the fields of the
  // caller's const structure stay as they are.
  RloImage copy = *image;
  int32_t code = WriteTiffFromImage(&copy, coding, scratch);
  if (code != 0) return code;
  std::vector<uint8_t> bytes;
  std::string text;
  try {
    if (!ReadWholeFile(scratch, bytes, text) || !chain->chain.Append(bytes, text)) {
      Set(error, text);
      return -1;
    }
  } catch (const std::bad_alloc&) {
    return RloErrorNoMemory;
  }
  return 0;
}

int32_t RhChainAddFile(RhChain* chain, const char* path, char** error) {
  *error = nullptr;
  std::vector<uint8_t> bytes;
  std::string text;
  try {
    if (!ReadWholeFile(path, bytes, text) || !chain->chain.AppendAll(bytes, text)) {
      Set(error, std::string(path) + ": " + text);
      return -1;
    }
  } catch (const std::bad_alloc&) {
    return RloErrorNoMemory;
  }
  return 0;
}

uint32_t RhChainPages(const RhChain* chain) { return chain->chain.Pages(); }

// Writes everything to the temporary file and then commits it, so a failed write is abandoned
// before it is committed to the target.
int32_t RhChainWrite(RhChain* chain, const char* target, char** error) {
  *error = nullptr;
  std::string text;
  PendingOutput pending;
  if (!BeginOutput(target, pending, text)) {
    Set(error, std::string(target) + ": cannot write: " + text);
    return -1;
  }
  const std::vector<uint8_t>& bytes = chain->chain.Finish();
  std::FILE* f = std::fopen(pending.temporary.c_str(), "wb");
  bool wrote = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only at fclose, so its failure counts as a failed write.
  if (f && std::fclose(f) != 0) wrote = false;
  if (!wrote || !CommitOutput(pending, text)) {
    AbandonOutput(pending);
    Set(error, std::string(target) + ": cannot write: " + (wrote ? text : "write failed"));
    return -1;
  }
  return 0;
}

void RhChainFree(RhChain* chain) { delete chain; }

RhPdf* RhPdfBegin(const char* target, int32_t pdfa, int32_t paper, const char* now,
                  const char* title, const char* fallbackTitle, char** error) {
  *error = nullptr;
  auto pdf = std::make_unique<RhPdf>();
  std::string text;
  if (!BeginOutput(target, pdf->pending, text)) {
    Set(error, std::string(target) + ": cannot write: " + text);
    return nullptr;
  }
  // Without O_CREAT this opens a file that must exist already, so BeginOutput has to come first.
  pdf->fd = open(pdf->pending.temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (pdf->fd < 0) {
    // The message is built before AbandonOutput, whose system calls could change errno.
    Set(error, std::string(target) + ": cannot write: " + std::strerror(errno));
    AbandonOutput(pdf->pending);
    return nullptr;
  }
  rastel_pdf::DocumentOptions options;
  options.pdfa = pdfa != 0;
  options.paper = paper == 1   ? rastel_pdf::Paper::A4
                  : paper == 2 ? rastel_pdf::Paper::Letter
                               : rastel_pdf::Paper::Fit;
  options.now = now;
  options.title = title;
  options.fallbackTitle = fallbackTitle;
  options.producer = std::string("rastel ") + kVersion;
  pdf->writer = std::make_unique<rastel_pdf::Writer>(rastel_pdf::FileSink(pdf->fd));
  if (!pdf->writer->Begin(options, text)) {
    Set(error, std::string(target) + ": " + text);
    close(pdf->fd);
    AbandonOutput(pdf->pending);
    return nullptr;
  }
  // From here on the caller owns the object and must hand it to RhPdfEnd, even to give the file
  // up.
  return pdf.release();
}

int32_t RhPdfAddImage(RhPdf* pdf, const RloImage* image, double xDpi, double yDpi,
                      int32_t orientation, const char* documentName, const char* dateTime,
                      char** error) {
  *error = nullptr;
  rastel_pdf::Page page;
  page.width = image->width;
  page.height = image->height;
  page.xDpi = xDpi;
  page.yDpi = yDpi;
  page.orientation = orientation;
  // The page points at the caller's image, which must stay valid until AddPage returns.
  page.decoded = image;
  page.documentName = documentName;
  page.dateTime = dateTime;
  std::string text;
  try {
    if (pdf->writer->AddPage(page, text)) return 0;
  } catch (const std::bad_alloc&) {
    text = ResultMessage(RloErrorNoMemory);
  }
  Set(error, pdf->pending.target + ": " + text);
  return -1;
}

// Finishes, closes and commits in that order, and the first failure sets the message. With
// `commit` 0 the output is abandoned and the result is 0. `pdf` is deleted on each path and must
// not be used again.
int32_t RhPdfEnd(RhPdf* pdf, int32_t commit, char** error) {
  *error = nullptr;
  std::string text;
  bool ok = commit != 0;
  if (ok && !pdf->writer->Finish(text)) {
    Set(error, pdf->pending.target + ": " + text);
    ok = false;
  }
  // The descriptor is closed even after a failure, but its error is reported only when nothing
  // failed before.
  if (close(pdf->fd) != 0 && ok) {
    Set(error, pdf->pending.target + ": cannot write: " + std::strerror(errno));
    ok = false;
  }
  if (ok && !CommitOutput(pdf->pending, text)) {
    Set(error, pdf->pending.target + ": cannot write: " + text);
    ok = false;
  }
  if (!ok) AbandonOutput(pdf->pending);
  const bool wanted = commit != 0;
  delete pdf;
  return ok || !wanted ? 0 : -1;
}

// Releases the texts handed out here, which come from malloc; null is allowed.
void RhFree(void* text) { std::free(text); }

}  // extern "C"
