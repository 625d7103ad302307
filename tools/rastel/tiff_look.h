// The tool's own look at the directories of a TIFF file, for what the
// library's reader does not say: the reader accepts only bilevel pages,
// decodes a page as it reads it (so its record no longer says how the page
// was coded and keeps no strip table), and reports every page it refuses
// with one code.  The look reports what each directory says, names what
// makes a page unreadable for the library, and gives every directory's
// offset, so that a page can be read without walking the chain again.
//
// Every read is checked against the file; a loop in the chain ends the
// walk; no allocation is larger than the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_reader.h"

namespace rastel_tool {

// The text fields carried from each input page to its output page by
// convert, and shown by info: the tag, its name in `info --json`, and
// its label in info's lines.
struct TextTag {
  uint16_t tag;
  const char* json;
  const char* label;
};
inline constexpr TextTag kCarriedTextTags[] = {
    {269, "documentName", "document name"},
    {270, "imageDescription", "description"},
    {271, "make", "make"},
    {272, "model", "model"},
    {285, "pageName", "page name"},
    {306, "dateTime", "date and time"},
    {315, "artist", "artist"},
    {316, "hostComputer", "host computer"},
};
// The longest text a carried field keeps (bytes, before its NUL).
inline constexpr size_t kMaxCarriedText = 65535;

// What one directory says.  A `has...` flag is false when the directory
// lacks the field (its value is then the TIFF default or 0).
struct PageLook {
  uint32_t offset = 0;  // where the directory lies in the file

  bool hasWidth = false, hasHeight = false;
  uint32_t width = 0, height = 0;
  bool hasBitsPerSample = false;
  uint32_t bitsPerSample = 1;  // the first sample's
  bool hasSamplesPerPixel = false;
  uint32_t samplesPerPixel = 1;
  bool hasPhotometric = false;
  uint32_t photometric = 0;
  uint32_t compression = 0;  // TIFF Compression value, 0 when absent
  uint32_t t4Options = 0;    // T4Options value
  bool hasT4Options = false;
  uint32_t fillOrder = 1;
  bool hasOrientation = false;
  uint32_t orientation = 1;
  bool hasResolution = false;  // both XResolution and YResolution
  double xResolution = 0, yResolution = 0;
  bool hasResolutionUnit = false;
  uint32_t resolutionUnit = 2;  // 1 none, 2 inch, 3 centimetre (the TIFF default is inch)
  bool hasRowsPerStrip = false;
  uint32_t rowsPerStrip = 0;
  uint32_t strips = 0;  // entries of StripOffsets
  bool tiled = false;   // TileWidth, TileLength, TileOffsets or TileByteCounts present
  uint32_t tileWidth = 0, tileLength = 0, tiles = 0;
  uint64_t codedBytes = 0;  // sum of StripByteCounts (or TileByteCounts)
  bool codedBytesKnown = false;
  // The first strip (1 = first) whose bytes do not lie wholly in the file,
  // or 0 when every strip does (or the strip table could not be read).
  uint32_t missingStrip = 0;
  // The table of strip offsets or byte counts lies (partly) beyond the end
  // of the file.
  bool stripTableCut = false;
  std::string software;  // Software, printable characters only
  bool hasNewSubfileType = false;
  uint32_t newSubfileType = 0;
  // The carried text fields the directory has (tag, bytes up to the first
  // NUL), in the order of kCarriedTextTags.
  std::vector<std::pair<uint16_t, std::string>> texts;
  // The text of `tag`, or null when the directory lacks it.
  const std::string* TextOf(uint16_t tag) const {
    for (const auto& t : texts)
      if (t.first == tag) return &t.second;
    return nullptr;
  }
  bool hasPageNumber = false;
  uint32_t pageNumber = 0, pageTotal = 0;  // PageNumber's two values (counted from 0)

  // Which of the fields that the library's reader carries over from earlier
  // directories this directory has (bits of kInheritedTags).
  uint32_t inheritedHere = 0;
};

struct FileLook {
  bool tiff = false;       // a classic TIFF header
  bool bigTiff = false;    // a BigTIFF header (version 43)
  bool bigEndian = false;  // "MM"
  // The chain leads to a directory that lies (wholly or partly) beyond the
  // end of the file: the file is cut short after the pages found.
  bool cutShort = false;
  // The chain leads to a directory without entries.
  bool emptyDirectory = false;
  // The chain goes on past the 65535 directories a TIFF file's page
  // numbers can count (the rest is not read).
  bool tooMany = false;
  // The chain leads back to an earlier directory: the page (1 = first) it
  // leads back to, or 0.
  uint32_t loopsTo = 0;
  std::vector<PageLook> pages;  // every directory that could be read, in chain order
  // Per page, the fields (bits of kInheritedTags) that some earlier
  // directory has: a page may be read on its own only when it has each.
  std::vector<uint32_t> inheritedBefore;
};

// Looks at every directory of the file.  False when the file is not a TIFF
// file (BigTIFF is reported through `bigTiff`); a directory that cannot be
// read ends the list.
bool LookAtFile(FileSource& source, FileLook& look);

// True when page `index` (0 = first) lacks none of the fields the reader
// would carry over to it from an earlier directory, so that reading it as
// the first directory of the file gives what the walk gives.
bool ReadableAlone(const FileLook& look, size_t index);

// Why the library cannot read the page, in the user's words ("page 2 is
// not black and white (RGB, 3 samples of 8 bits)"), or "" when the page
// looks like one it reads.  `file` names the file.
std::string UnsupportedReason(const PageLook& page, uint32_t number, const std::string& file);

// A text field as a line may show it: control characters dropped, at most
// 200 characters, trailing spaces cut.
std::string Printable(const std::string& text);

// "T.6", "T.4 two-dimensional", "LZW", ... for the Compression and T4Options.
std::string CodingName(const PageLook& look);
// A short token for JSON: "t6", "t4-2d", "t4-1d", "mh", "packbits", "none",
// "lzw", "deflate", "jpeg", ...
std::string CodingToken(const PageLook& look);
// "min-is-white", "RGB", "palette", ... for the PhotometricInterpretation.
std::string PhotometricName(uint32_t photometric);
// "1 sample of 1 bit", "3 samples of 8 bits".
std::string SampleText(const PageLook& look);

}  // namespace rastel_tool
