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

enum class ScanKind { None, Pbm, Pgm, Png };

// What the file's first bytes say it is (PBM P1/P4, PGM P2/P5, PNG).
ScanKind ScanKindOf(FileSource& source);
// "PBM", "PGM", "PNG".
const char* ScanKindName(ScanKind kind);

// Where each image of a scan file lies: PBM and PGM files (and streams)
// may hold many images one after the other, one page each; a PNG file is
// one page.  Found from the headers alone, each checked to have all its
// pixels in the file before anything is allocated for them.
struct ScanImage {
  uint64_t header = 0;  // where the image's "Pn" starts
  uint64_t data = 0;    // where its pixels start
  uint32_t width = 0, height = 0, maxval = 1;
  char format = '4';  // '1', '2', '4', '5'; 'G' for PNG
};
struct ScanIndex {
  ScanKind kind = ScanKind::None;
  std::vector<ScanImage> images;
};
// Indexes the file.  False with `error` set when its first image is not
// readable; a later image that is cut short or damaged ends the list, with
// `warning` saying so.
bool IndexScan(FileSource& source, ScanKind kind, ScanIndex& index, std::string& error,
               std::string& warning);

struct Scan {
  uint32_t width = 0, height = 0;
  double xDpi = 0, yDpi = 0;  // from the file (PNG pHYs), 0 when it gives none
  std::vector<uint8_t> bits;  // rows of (width + 7) / 8 bytes, 1 black, first pixel in the high bit
  const char* kind = "";      // "PBM", "PNG"
};

// Reads image `k` of the index.  A PNG or PGM with grey levels other than
// black and white needs `level` (0 to 255: darker than it is black), -1
// when none was given.  False with `error` set.
bool ReadScanImage(FileSource& source, const ScanIndex& index, size_t k, int level, Scan& scan,
                   std::string& error);

// The scan as a decoded image of the library (TypeRuns) at xDpi x yDpi,
// its blocks taken by the library's memory convention (released by
// ReleaseImage).  Returns 0 or the library's RloErrorNoMemory.
int32_t MakeRunImage(const Scan& scan, uint32_t xDpi, uint32_t yDpi, RloImage& image);

}  // namespace rastel_tool
