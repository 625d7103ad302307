// A read function over an open file, for hosts and tests: the context is a
// FILE* opened for binary reading.  Offsets are counted from the file's
// start; the result is the number of bytes delivered, 0 at the end.
#pragma once

#include <cstdint>
#include <cstdio>

#include "rastel/image/rlo_image.h"

namespace file_source {

inline uint32_t RLO_CALLBACK ReadFromFile(void* context, uint32_t offset, void* buffer,
                                          uint32_t count) {
  FILE* file = static_cast<FILE*>(context);
#ifdef _WIN32
  if (_fseeki64(file, static_cast<long long>(offset), SEEK_SET) != 0) return 0;
#else
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
#endif
  return static_cast<uint32_t>(std::fread(buffer, 1, count, file));
}

}  // namespace file_source
