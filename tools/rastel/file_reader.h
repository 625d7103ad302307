// A read function over a file, for hosts of the library.
//
// The library pulls coded bytes through a host read function; this one
// serves them from an open file.  The path is only opened, never handed to
// anything that interprets it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "rastel/image/rlo_image.h"

namespace rastel_tool {

struct FileSource {
  std::FILE* file = nullptr;
  uint64_t size = 0;                // bytes in the file when it was opened
  const uint8_t* memory = nullptr;  // the bytes, when they are held in memory (standard input)
};

// The most the tool reads from standard input (it is held in memory, as
// the pages are read at any offset).
inline constexpr uint64_t kMaxStandardInput = uint64_t{256} << 20;

// Opens `path` for reading; false with `error` set (the system's message,
// or what the path names when it is no regular file).  The open does not
// wait: a pipe without a writer or a device is refused, not read.
// "-" is standard input, read whole into memory (once per run: a second
// "-" is refused), up to kMaxStandardInput bytes.
bool OpenFileSource(const std::string& path, FileSource& source, std::string& error);
void CloseFileSource(FileSource& source);

// The read function (context: FileSource*): copies up to `count` bytes
// from `offset` into `buffer` and returns how many it copied; 0 at or past
// the end of the file and on a read error.
uint32_t RLO_CALLBACK ReadFromFile(void* context, uint32_t offset, void* buffer, uint32_t count);

// The file as the reader would see it if the directory at `firstDirectory`
// were the first of the chain: the header's offset of the first directory
// is replaced, every other byte is the file's.  Lets the reader select a
// page as page 1 without walking the chain to it.
struct RebasedSource {
  FileSource* source = nullptr;
  uint32_t firstDirectory = 0;
  bool bigEndian = false;
};
uint32_t RLO_CALLBACK ReadRebased(void* context, uint32_t offset, void* buffer, uint32_t count);

// Reads exactly `count` bytes at `offset`; false when the file is shorter.
bool ReadExactly(FileSource& source, uint64_t offset, void* buffer, uint32_t count);

}  // namespace rastel_tool
