// Scans as input of convert: PBM files (P1, P4) and PNG files (black and
// white, or grey cut at a level), turned into run lines that the library
// codes and writes like any page it read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_reader.h"
#include "rastel/image/rlo_image.h"

namespace rastel_tool {

enum class ScanKind { None, Pbm, Png };

// What the file's first bytes say it is.
ScanKind ScanKindOf(FileSource& source);

struct Scan {
  uint32_t width = 0, height = 0;
  double xDpi = 0, yDpi = 0;  // from the file (PNG pHYs), 0 when it gives none
  std::vector<uint8_t> bits;  // rows of (width + 7) / 8 bytes, 1 black, first pixel in the high bit
  const char* kind = "";      // "PBM", "PNG"
};

// Reads the scan.  A PNG with grey levels other than black and white needs
// `level` (0 to 255: darker than it is black), -1 when none was given.
// False with `error` set.
bool ReadScan(FileSource& source, ScanKind kind, int level, Scan& scan, std::string& error);

// The scan as a decoded image of the library (TypeRuns) at xDpi x yDpi,
// its blocks taken by the library's memory convention (released by
// ReleaseImage).  Returns 0 or the library's RloErrorNoMemory.
int32_t MakeRunImage(const Scan& scan, uint32_t xDpi, uint32_t yDpi, RloImage& image);

}  // namespace rastel_tool
