// The rastel command-line tool: a thin host over the library's exports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file_reader.h"
#include "rastel/image/rlo_image.h"
#include "rastel/tiff/page_walk.h"
#include "scan_input.h"
#include "tiff_look.h"

namespace rastel_tool {

// Exit status of every command.
enum Exit { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

extern const char* const kVersion;

// The message for a result code of the library ("coding not supported").
std::string ResultMessage(int32_t code);

// Messages on standard error, prefixed with "rastel COMMAND: ".
void Complain(const std::string& command, const std::string& message);
// "FILE, page N: MESSAGE (CODE)" for a failed library call.
void ComplainPage(const std::string& command, const std::string& file, uint32_t page, int32_t code);
// "FILE, page N: warning: K damaged lines were replaced by blank lines".
void WarnDamaged(const std::string& command, const std::string& file, uint32_t page,
                 uint32_t lines);

// The page being worked on, for the message when memory runs out: every
// allocation failure of the tool ends in OutOfMemory, which names it
// ("FILE: not enough memory for page N, W x H pixels (102)").
void NoteWork(const std::string& file, uint32_t page, uint32_t width, uint32_t height);
// Prints that message (or a plain one when no page is noted), removes a
// pending output, and returns ExitFailed.
int OutOfMemory(const std::string& command);

// A usage error: the message, then a hint to --help.  Returns ExitUsage.
int UsageError(const std::string& command, const std::string& message);

// Releases the runs and lineIndex blocks of an image the library made, by
// the library's memory convention, and clears the two pointers.
void ReleaseImage(RloImage& image);
void ReleaseBlock(const void* address);

// The library's counter-clockwise angle that shows a page of TIFF
// `orientation` upright: 180 for row 0 at the bottom (3), 270 for row 0 at
// the right (6), 90 for row 0 at the left (8), 0 for 1; -1 for the
// mirrored ones (2, 4, 5, 7: no turn shows them) and for values that are
// no orientation.
int UprightAngle(uint32_t orientation);

// An input file and its page count.  It is opened to count its pages and
// closed again; reading a page opens it again (one input open at a time,
// however many are given).
struct Input {
  std::string path;
  FileSource source;  // open only while its pages are read
  uint64_t size = 0;  // its size when counted
  uint32_t pages = 0;
  std::string failure;  // why it could not be opened, when it could not
  int32_t code = 0;     // the library's result then, or 0
  FileLook look;        // the tool's own look at its directories
  // The chain of directories breaks off (the file is cut short, or a
  // directory is damaged): `pages` counts only those before the break.
  bool incomplete = false;
  bool scan = false;  // a scan (PBM, PGM, PNG): one page per image of `images`
  ScanIndex images;   // where a scan's images lie
  // The library's walk along the chain, for pages that take fields from
  // earlier directories: read in rising order, each directory is walked once.
  std::shared_ptr<RloPageWalk> walk;
  // A look at page `page` (1 = first), or null when the look did not reach it.
  const PageLook* Page(uint32_t page) const {
    return page >= 1 && page <= look.pages.size() ? &look.pages[page - 1] : nullptr;
  }
};

// Opens `path`, counts its pages through the library, and closes it
// again.  On failure the message is printed (naming the file) and false
// returned.  With `scans`, a PBM, PGM or PNG file is taken as scans (one
// page per image); without, such a file is named for what it is.
bool OpenInput(const std::string& command, const std::string& path, Input& input,
               bool scans = false);
// Opens the file of a counted input again (to read its pages); false with
// `error` set.  ReadPage and ReadScanPage do it themselves.
bool ReopenInput(Input& input, std::string& error);
void CloseInput(Input& input);
// Reads page `page` (1 = first) of a scan input; false with `error` set.
bool ReadScanPage(Input& input, uint32_t page, int level, Scan& scan, std::string& error);

// Reads and decodes page `page` (1 = first).  Returns the library's result;
// on failure the image owns nothing.  A page whose strips do not all lie
// in the file is not read (105, named by PageFailure).  A page that holds every field it
// would otherwise carry over from earlier directories is read as if it
// were the first (no walk along the chain); others by the plain walk.
// `damaged` receives how many lines the decoder replaced by blank lines.
// A page whose decoded form could pass the memory cap is not read
// (kOverMemoryCap, named by PageFailure).
int32_t ReadPage(Input& input, uint32_t page, RloImage& image, uint32_t* damaged = nullptr);
inline constexpr int32_t kOverMemoryCap = -2;
// The library's failure for a page, or the look's reason when the look
// sees why the library refuses it ("page 2 is not black and white ...").
void ComplainPageRead(const std::string& command, const Input& input, uint32_t page, int32_t code);
// The text of that complaint without the command's prefix.
std::string PageFailure(const Input& input, uint32_t page, int32_t code);

// Argument helpers.
bool ParseUnsigned(const std::string& text, uint32_t maximum, uint32_t& value);
bool ParseList(const std::string& text, char separator, size_t count, std::vector<long>& values);

// True when one of `files` is "-" (standard input, which only this process
// can read).
inline bool HasStandardInput(const std::vector<std::string>& files) {
  for (const std::string& f : files)
    if (f == "-") return true;
  return false;
}

// Commands: argument vectors after the command name.
int RunInfo(const std::vector<std::string>& args);
int RunRender(const std::vector<std::string>& args);
int RunConvert(const std::vector<std::string>& args);
int RunBlank(const std::vector<std::string>& args);

}  // namespace rastel_tool
