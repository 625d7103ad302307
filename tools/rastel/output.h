// Output files of the tool: written to a temporary file beside the target
// and renamed over it only when complete, so a failed run never leaves a
// half-written file and never truncates an existing one.  Where the system
// can, the temporary has no name until it is complete (an unnamed file in
// the target's folder, linked in at the end), so not even a killed run
// leaves one behind; elsewhere it is a hidden file named after the target
// and the process, and such files of earlier runs that no longer live are
// removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rastel_tool {

struct PendingOutput {
  std::string target;             // the path the user named
  std::string temporary;          // the path to write the file through
  int fd = -1;                    // the unnamed temporary, when there is one
  bool toStandardOutput = false;  // "-": the file goes to standard output when complete
  // A FIFO, a character device or a descriptor's name (/dev/fd/N): never
  // replaced, the complete file is written into it.
  bool direct = false;
  std::string directPath;
};

// "-" as the target is standard output (and so are /dev/stdout, /dev/fd/1
// and /proc/self/fd/1): the file is made in the system's temporary folder
// and copied to standard output by CommitOutput.  A target that is a FIFO
// or a character device (or names a descriptor) is written into the same
// way, never replaced; a folder, a socket or a block device is refused.
// Creates a new, empty temporary file beside `target` (exclusively, so an
// existing file or link of that name is never followed).  False with
// `error` set when the folder cannot take it.
bool BeginOutput(const std::string& target, PendingOutput& out, std::string& error);
// True for the names of this process's standard output (/dev/stdout,
// /dev/fd/1, /proc/self/fd/1), which the commands take as "-".
bool IsStandardOutputName(const std::string& path);
// Renames the temporary over the target.  On failure the temporary is
// removed and `error` set.
bool CommitOutput(PendingOutput& out, std::string& error);
// Removes the temporary (after a failure).  Safe to call twice.
void AbandonOutput(PendingOutput& out);

// Abandons the output in progress, if any (after an allocation failure).
void AbandonPendingOutput();

// Removes the pending temporary file when the process is interrupted.
void InstallInterruptCleanup();

// True when `a` and `b` name the same existing file (links included).
bool SameFile(const std::string& a, const std::string& b);

// Which file a path names (device and inode, or volume and file index),
// to compare many paths with each other.
struct FileId {
  uint64_t volume = 0, high = 0, low = 0;
  bool operator<(const FileId& o) const {
    return volume != o.volume ? volume < o.volume : high != o.high ? high < o.high : low < o.low;
  }
};
// False when the path names no existing file (or "-").
bool IdentifyFile(const std::string& path, FileId& id);
bool PathExists(const std::string& path);
// True when the folder that would hold `target` exists; else false with
// `error` the one message for it ("OUT: cannot write: the folder DIR does
// not exist").
bool FolderReady(const std::string& target, std::string& error);

// Lower-case extension of a path without the dot ("png"), or "".
std::string Extension(const std::string& path);

// An 8-bit grey picture (0 black, 255 white), row after row.
struct GreyPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  bool bilevel = false;  // only 0 and 255 occur
  // A black and white view as drawn: rows of `bitStride` bytes, first
  // pixel in the high bit, 1 white.  When these are given, `pixels` may
  // be empty (the PBM and PNG writers take the rows as they are).
  std::vector<uint8_t> bits;
  size_t bitStride = 0;
  // The resolution, in pixels per metre (0: not known), for the formats
  // that carry one (PNG pHYs, BMP).
  uint32_t xPixelsPerMetre = 0, yPixelsPerMetre = 0;
};

// Fills `pixels` from `bits` when only the bits are there.
void ExpandBits(GreyPicture& picture);

// Sets the resolution fields of a BMP file (the library's BMP writer
// leaves them 0).  False with `error` set.
bool SetBmpResolution(const std::string& path, uint32_t xPixelsPerMetre, uint32_t yPixelsPerMetre,
                      std::string& error);

// Writers of the formats the tool writes itself, into an open path (the
// temporary of a PendingOutput).  False with `error` set.
bool WritePbm(const std::string& path, const GreyPicture& picture, std::string& error);
bool WritePgm(const std::string& path, const GreyPicture& picture, std::string& error);
bool WritePng(const std::string& path, const GreyPicture& picture, std::string& error);
// An 8-bit BMP with a grey palette, for grey views (black and white views
// go through the library's own BMP writer).
bool WriteGreyBmp(const std::string& path, const GreyPicture& picture, std::string& error);

}  // namespace rastel_tool
