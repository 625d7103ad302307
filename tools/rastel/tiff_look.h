// The tool's own small look at a TIFF page directory, for what `info`
// shows beyond what the reader leaves in the record: the library decodes
// the page on reading, so afterwards the record no longer says how the page
// was coded, and the strip tables are gone.  Everything else (size,
// resolutions, fill order, photometric, rows per strip) comes from the
// record that ReadCompressedImage fills.
#pragma once

#include <cstdint>
#include <string>

#include "file_reader.h"

namespace rastel_tool {

struct PageLook {
  uint32_t compression = 0;   // TIFF Compression value, 0 when absent
  uint32_t t4Options = 0;     // T4Options value
  bool hasT4Options = false;
  uint32_t strips = 0;        // entries of StripOffsets
  uint64_t codedBytes = 0;    // sum of StripByteCounts
  bool codedBytesKnown = false;
  uint32_t resolutionUnit = 2;  // 1 none, 2 inch, 3 centimetre (the TIFF default is inch)
};

// Looks at directory `page` (1 = first).  Every read is checked against the
// file; a loop in the directory chain ends the walk.  False when the page's
// directory cannot be reached or read.
bool LookAtPage(FileSource& source, uint32_t page, PageLook& look);

// "T.6", "T.4 two-dimensional", ... for the Compression and T4Options.
std::string CodingName(const PageLook& look);
// A short token for JSON: "t6", "t4-2d", "t4-1d", "mh", "packbits", "none".
std::string CodingToken(const PageLook& look);

}  // namespace rastel_tool
