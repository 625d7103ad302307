// A TIFF file held in memory, opened by libtiff through TIFFClientOpen, so
// that the peer's reading and writing costs no file system work either.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace bench_tiff {

struct MemoryFile {
  std::vector<uint8_t> bytes;
  uint64_t at = 0;
};

// Opens `file` from its start with libtiff's `mode` ("w", "r", "rc", ...).
TIFF* OpenMemory(MemoryFile& file, const char* mode);

}  // namespace bench_tiff
