// ReadCompressedImage: one page of a bilevel TIFF file, through the host's
// read function, into a run-line image.
//
// The file is outside input.  Every read lands in a buffer that was cleared
// first, and the bytes a read was asked for always fit that buffer, so a
// short or failed read shows as zeros and fails the structure checks; no
// offset, count or entry of the file ever addresses memory outside the
// directory window, the fraction buffer or the strip arrays.
#include "rastel/tiff/reader.h"

#include <cstring>
#include <new>

#include "rastel/decode/decompress.h"
#include "rastel/image/codings.h"
#include "rastel/image/rlo_lines.h"
#include "rastel/platform/platform.h"
#include "rastel/platform/rlo_memory.h"
#include "rastel/tiff/page_walk.h"
#include "rastel/tiff/tiff_tags.h"

namespace rastel {
namespace {

constexpr uint32_t kWindowBytes = 512;
// An entry (12 bytes) or the next-directory offset (4 bytes) that would
// start at this byte of the window or later is read from a refilled window.
constexpr uint32_t kRefillAt = 497;
constexpr uint32_t kMaxArrayBytes = 65535;

using namespace tiff;

// Static work areas, shared by all calls (the library is not re-entrant).
uint8_t gWindow[kWindowBytes];
uint8_t gFraction[8];
// The byte-order selection: which shift pattern assembles 32-bit numbers,
// and where the low byte of a 16-bit number lies (0 for "II", 1 for "MM").
int gPattern = 0;
int gLowByte = 0;

// Byte k of a 32-bit number in the file is shifted left by pattern[k].
constexpr uint8_t kPatterns[4][4] = {
    {0, 8, 16, 24}, {8, 0, 24, 16}, {16, 24, 0, 8}, {24, 16, 8, 0}};

uint32_t Get32(const uint8_t* p) {
  const uint8_t* shift = kPatterns[gPattern];
  return uint32_t{p[0]} << shift[0] | uint32_t{p[1]} << shift[1] | uint32_t{p[2]} << shift[2] |
         uint32_t{p[3]} << shift[3];
}

uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[gLowByte] | p[1 - gLowByte] << 8);
}

void ResetByteOrder() {
  gPattern = 0;
  gLowByte = 0;
}

// The pattern under which `sample` reads as 1.
void SelectByteOrder(const uint8_t* sample) {
  for (gPattern = 0; gPattern < 3; ++gPattern) {
    if (Get32(sample) == 1) break;
  }
}

struct Source {
  void* context;
  RloReadFn read;
};

// Clear `buffer`, then read `count` bytes at `offset` into it; the number
// of bytes delivered.  What the read function reports is not trusted beyond
// `count`, and bytes it did not deliver stay 0.  Offsets past 32 bits lie
// beyond any file and deliver nothing.
uint32_t ReadAt(const Source& source, uint64_t offset, void* buffer, uint32_t count) {
  std::memset(buffer, 0, count);
  if (offset > 0xFFFFFFFFu) return 0;
  const uint32_t delivered =
      source.read(source.context, static_cast<uint32_t>(offset), buffer, count);
  return delivered < count ? delivered : count;
}

// The directory window: bytes [start, start + 512) of the directory at
// `directory`, refilled forward as entries are reached; `valid` of them
// were delivered by the last read.
struct DirectoryWindow {
  uint32_t directory;
  uint32_t start;
  uint32_t valid;
};

// Read the window at a directory's first byte; its entry count, or 0 when
// not even the count could be read.
uint32_t OpenDirectory(const Source& source, DirectoryWindow& window, uint32_t offset) {
  window = {offset, 0, 0};
  window.valid = ReadAt(source, offset, gWindow, kWindowBytes);
  return window.valid < 2 ? 0 : Get16(gWindow);
}

// The window address of directory byte `position` (at or after the window
// start); at least 16 bytes of the window lie from there on.
const uint8_t* WindowAt(const Source& source, DirectoryWindow& window, uint32_t position) {
  if (position - window.start >= kRefillAt) {
    window.start = position;
    window.valid = ReadAt(source, uint64_t{window.directory} + position, gWindow, kWindowBytes);
  }
  return gWindow + (position - window.start);
}

// Whether the `bytes` bytes of the directory from `position` were all
// delivered: a directory, or the link behind it, that the file holds only
// in part cannot be read.  `position` must have been reached by WindowAt.
bool Delivered(const DirectoryWindow& window, uint32_t position, uint32_t bytes) {
  return position - window.start + bytes <= window.valid;
}

uint32_t EntryPosition(uint32_t index) { return 2 + kEntryBytes * index; }

// Whether a directory of `entries` entries (at least one) lies whole in the
// file: its last entry was delivered.  The window is left at that entry.
bool ReadWhole(const Source& source, DirectoryWindow& window, uint32_t entries) {
  if (entries == 0) return false;
  const uint32_t last = EntryPosition(entries - 1);
  WindowAt(source, window, last);
  return Delivered(window, last, kEntryBytes);
}

// Check the header and select its byte order; the first directory offset.
int32_t ReadHeader(const Source& source, uint32_t* firstDirectory) {
  static const uint8_t kLittleSample[4] = {1, 0, 0, 0};
  static const uint8_t kBigSample[4] = {0, 0, 0, 1};
  ResetByteOrder();
  ReadAt(source, 0, gWindow, kHeaderBytes);
  const uint8_t* header = gWindow;
  if (header[0] != header[1] || (header[0] != 'I' && header[0] != 'M')) return TiffBadHeader;
  SelectByteOrder(header[0] == 'I' ? kLittleSample : kBigSample);
  gLowByte = (header[0] >> 2) & 1;
  const uint8_t highByte = header[2 + (1 - gLowByte)];
  if ((header[2] | header[3]) != 42 || highByte != 0) return TiffBadHeader;
  *firstDirectory = Get32(header + 4);
  return 0;
}

// The next-directory offset of the directory at `offset`, read on its own
// (for the loop checks, which revisit directories already parsed).
uint32_t NextDirectory(const Source& source, uint32_t offset) {
  uint8_t bytes[4];
  ReadAt(source, offset, bytes, 2);
  const uint32_t entries = Get16(bytes);
  ReadAt(source, uint64_t{offset} + EntryPosition(entries), bytes, 4);
  return Get32(bytes);
}

// A chain that leads back to an earlier directory would be walked forever.
// Brent's cycle finding notices it without remembering every offset: one
// remembered offset moves forward at powers of two; meeting it again means
// the chain loops, through `steps` directories.
struct LoopGuard {
  uint32_t mark;
  uint32_t power = 1;
  uint32_t steps = 0;
};

bool ChainLoops(LoopGuard& guard, uint32_t next) {
  ++guard.steps;
  if (next == guard.mark) return true;
  if (guard.steps == guard.power) {
    guard.mark = next;
    guard.power *= 2;
    guard.steps = 0;
  }
  return false;
}

// The number of different directories of a chain from `first` that loops
// through `loopLength` of them, at most `walked`.
uint32_t DistinctDirectories(const Source& source, uint32_t first, uint32_t loopLength,
                             uint32_t walked) {
  uint32_t behind = first, ahead = first;
  for (uint32_t i = 0; i < loopLength; ++i) ahead = NextDirectory(source, ahead);
  uint32_t tail = 0;
  while (behind != ahead && tail + loopLength < walked) {
    behind = NextDirectory(source, behind);
    ahead = NextDirectory(source, ahead);
    ++tail;
  }
  return tail + loopLength;
}

// Whether `offset`, reached as directory number `number`, is one of the
// directories before it: then the chain has looped back and the page number
// lies beyond the chain's real directories.
bool SeenBefore(const Source& source, uint32_t first, uint32_t offset, uint32_t number) {
  uint32_t directory = first;
  for (uint32_t i = 1; i < number; ++i) {
    if (directory == offset) return true;
    directory = NextDirectory(source, directory);
  }
  return false;
}

bool IsHandledTag(uint16_t tag) {
  switch (tag) {
    case kImageWidth:
    case kImageLength:
    case kBitsPerSample:
    case kCompression:
    case kPhotometric:
    case kFillOrder:
    case kMake:
    case kModel:
    case kStripOffsets:
    case kSamplesPerPixel:
    case kRowsPerStrip:
    case kStripByteCounts:
    case kXResolution:
    case kYResolution:
    case kT4Options:
    case kT6Options:
    case kResolutionUnit:
    case kPageNumber:
      return true;
    default:
      return false;
  }
}

// A resolution as the directory gives it, before it is turned into dots
// per inch by the directory's unit.
struct Fraction {
  bool seen;
  uint32_t numerator;
  uint32_t denominator;
};

struct Parse {
  Source source;
  RloImage* image;
  StripIndex** stripIndexRef;
  // Value fields of the strip entries, for arrays that fit in them.
  uint8_t offsetsField[4];
  uint8_t byteCountsField[4];
  // Compression 3 starts one-dimensional; T4Options may switch it.
  bool oneDimensional;
  // Of the directory being handled only: its resolutions and their unit
  // (inch unless it says otherwise), and whether it is stored in tiles.
  Fraction x, y;
  uint32_t unit;
  bool tiled;
};

// Dots per inch of a resolution given in `unit`: a centimetre value times
// 2.54, rounded; any other unit (inch, none) as the whole part of the
// fraction.
uint32_t DotsPerInch(const Fraction& f, uint32_t unit) {
  if (unit != kUnitCentimetre) return f.numerator / f.denominator;
  const uint64_t dpi = (uint64_t{f.numerator} * 254 * 2 + uint64_t{f.denominator} * 100) /
                       (uint64_t{f.denominator} * 100 * 2);
  return dpi > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(dpi);
}

// Start a directory: only these fields restart; every other one keeps what
// earlier directories set, so a page inherits what it lacks.
void BeginDirectory(Parse& parse) {
  parse.image->dataLength = 0;
  parse.image->msbFirst = 1;
  parse.x.seen = parse.y.seen = false;
  parse.unit = kUnitInch;
  parse.tiled = false;
}

// After a directory's entries: its resolutions in dots per inch.
void EndDirectory(Parse& parse) {
  if (parse.x.seen) parse.image->xResolution = DotsPerInch(parse.x, parse.unit);
  if (parse.y.seen) parse.image->yResolution = DotsPerInch(parse.y, parse.unit);
}

// One directory entry as the reader takes it: its tag, type and count, its
// value field, and the number the field yields (a RATIONAL's numerator,
// with its denominator).
struct EntryValue {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  const uint8_t* field;
  bool valid;  // the entry yields one number
  uint32_t number;
  uint32_t denominator;
};

// ReadNumber's result for an entry that is passed over without a reason.
constexpr int32_t kPassOver = 1;

// The number of an entry's value field, into e.number (e.denominator, for
// a RATIONAL, read from the file); e.valid is false where the count or the
// type yields no single number.  0; kPassOver for a resolution that lies
// beyond the end of a file cut short (the file does not hold it: the page
// is read without it); TiffBadStrips for a denominator of 0.
int32_t ReadNumber(Parse& parse, EntryValue& e) {
  const bool stripTag = e.tag == kStripOffsets || e.tag == kStripByteCounts;
  e.valid = e.count == 1 || (e.count > 1 && (stripTag || e.tag == kPageNumber));
  e.number = 0;
  e.denominator = 1;
  if (!e.valid) return 0;
  switch (e.type) {
    case kByte:
      e.number = e.field[0];
      break;
    case kShort:
      e.number = Get16(e.field);
      break;
    case kLong:
      e.number = Get32(e.field);
      break;
    case kRational:
      if (ReadAt(parse.source, Get32(e.field), gFraction, sizeof gFraction) < sizeof gFraction &&
          (e.tag == kXResolution || e.tag == kYResolution)) {
        return kPassOver;
      }
      e.number = Get32(gFraction);
      e.denominator = Get32(gFraction + 4);
      if (e.denominator == 0) return TiffBadStrips;
      break;
    default:
      e.valid = false;
      break;
  }
  return 0;
}

// The checks on the number of a tag the reader handles: 0, or the reason
// the entry is refused.  A strip array's number becomes its file offset,
// or its first element when the whole array fits in the value field.
int32_t CheckHandledNumber(EntryValue& e) {
  if (!e.valid) return TiffNoNumber;
  if (e.type == kRational && e.tag != kMake && e.tag != kModel && e.tag != kXResolution &&
      e.tag != kYResolution) {
    return TiffRationalTag;
  }
  if ((e.tag == kStripOffsets || e.tag == kStripByteCounts) && e.count > 1) {
    // SHORT or LONG elements only.
    if (e.type != kShort && e.type != kLong) return TiffNoNumber;
    const uint64_t bytes = uint64_t{e.count} * (e.type == kShort ? 2 : 4);
    e.number = bytes <= 4 ? Get16(e.field) : Get32(e.field);
  }
  return 0;
}

// Where the entry of one strip array (offsets or byte counts) is kept: the
// record's field for a page of one strip, the strip record's count, number
// and type, and the value field for an array that fits in it.
struct StripArrayFields {
  uint32_t RloImage::*recordValue;
  uint32_t StripIndex::*count;
  uint32_t StripIndex::*value;
  uint16_t StripIndex::*type;
  uint8_t (Parse::*field)[4];
};
constexpr StripArrayFields kOffsetsFields{&RloImage::dataOffset, &StripIndex::stripCount,
                                          &StripIndex::offsetsValue, &StripIndex::offsetsType,
                                          &Parse::offsetsField};
constexpr StripArrayFields kByteCountsFields{&RloImage::dataLength, &StripIndex::byteCountCount,
                                             &StripIndex::byteCountsValue,
                                             &StripIndex::byteCountsType, &Parse::byteCountsField};

void KeepStripArray(Parse& parse, const StripArrayFields& fields, const EntryValue& e) {
  parse.image->*fields.recordValue = e.number;
  StripIndex* strips = *parse.stripIndexRef;
  strips->*fields.count = e.count;
  strips->*fields.value = e.number;
  strips->*fields.type = e.type;
  std::memcpy(parse.*fields.field, e.field, 4);
}

// A handled tag's checked number, kept in the record or the parse: 0, or
// the reason the value is refused (nothing is changed then).
int32_t KeepValue(Parse& parse, const EntryValue& e) {
  RloImage* image = parse.image;
  const uint32_t number = e.number;
  switch (e.tag) {
    case kImageWidth:
      // Columns are signed 16-bit values: a wider page cannot be held.
      if (number == 0 || number > kMaxColumn) return TiffNoWidth;
      image->width = static_cast<uint16_t>(number);
      break;
    case kImageLength:
      if (number == 0 || number > 65535) return TiffNoHeight;
      image->height = static_cast<uint16_t>(number);
      break;
    case kBitsPerSample:
    case kSamplesPerPixel:
      if (number != 1) return TiffNotBilevel;
      break;
    case kCompression: {
      // A coding that T4Options splits in two is recorded as its
      // two-dimensional row, and one-dimensional until T4Options says
      // otherwise; CompleteDirectory settles which row the page has.
      const Coding* coding = CodingOfCompression(number, true);
      if (!coding) return TiffBadCompression;
      image->type = coding->type;
      if (coding->dimensions != CodingDimensions::kAny) parse.oneDimensional = true;
      if (coding->type == TypeT6) image->t6Marker = -1;
      break;
    }
    case kPhotometric:
      if (number > kBlackIsZero) return TiffNotBilevel;
      image->photometric = static_cast<uint16_t>(number);
      break;
    case kFillOrder:
      image->msbFirst = static_cast<uint16_t>(number & 1);
      break;
    case kStripOffsets:
      KeepStripArray(parse, kOffsetsFields, e);
      break;
    case kRowsPerStrip: {
      const StripIndex* strips = *parse.stripIndexRef;
      if (number >= image->height ? strips->stripCount != 1 : strips->stripCount < 2) {
        return TiffBadStrips;
      }
      image->rowsPerStrip = number;
      break;
    }
    case kStripByteCounts:
      KeepStripArray(parse, kByteCountsFields, e);
      break;
    case kXResolution:
    case kYResolution:
      if (e.type != kRational) return TiffResolutionType;
      (e.tag == kXResolution ? parse.x : parse.y) = {true, number, e.denominator};
      break;
    case kT4Options:
      parse.oneDimensional = (number & 1) == 0;
      break;
    case kResolutionUnit:
      parse.unit = number;
      break;
    default:  // Make, Model, T6Options, PageNumber: nothing to keep
      break;
  }
  return 0;
}

// One entry of a directory.  An entry whose value the reader refuses
// returns its reason and changes nothing, so that the caller can fail the
// selected page on it and pass over it in any other directory.
int32_t HandleEntry(Parse& parse, const uint8_t* entry) {
  EntryValue e{Get16(entry), Get16(entry + 2), Get32(entry + 4), entry + 8, false, 0, 1};

  // A tiled page has no strips of its own; it must not be decoded from the
  // strips an earlier page left behind.
  if (e.tag >= kTileWidth && e.tag <= kTileByteCounts) {
    parse.tiled = true;
    return 0;
  }

  // Text (Make, Model and the like) carries nothing the reader uses.
  if (e.type == kAscii) return 0;

  // The number is read whatever the tag: a zero denominator fails even a
  // tag the reader does not handle.
  const int32_t read = ReadNumber(parse, e);
  if (read != 0) return read == kPassOver ? 0 : read;
  if (!IsHandledTag(e.tag)) return 0;
  if (const int32_t reason = CheckHandledNumber(e)) return reason;
  return KeepValue(parse, e);
}

// A strip array as 32-bit numbers in a new zero-filled movable block of
// `count` elements, or null when the block cannot be had.  `count` x the
// element size is at most kMaxArrayBytes (checked by the caller).
uint32_t* ReadStripArray(const Source& source, uint32_t count, uint16_t type, const uint8_t* field,
                         uint32_t offset) {
  const uint32_t size = type == kShort ? 2 : 4;
  const uint32_t bytes = count * size;
  auto* array = static_cast<uint32_t*>(BlockAlloc(size_t{count} * 4, true));
  if (!array) return nullptr;
  auto* raw = reinterpret_cast<uint8_t*>(array);
  if (bytes <= 4) {
    std::memcpy(raw, field, bytes);
  } else {
    ReadAt(source, offset, raw, bytes);
  }
  // In place: from the last element down, a SHORT at bytes 2i is read
  // before its 32-bit number overwrites bytes 4i..4i+3.
  for (uint32_t i = count; i-- > 0;) {
    array[i] = size == 2 ? Get16(raw + 2 * i) : Get32(raw + 4 * i);
  }
  return array;
}

int32_t CompleteDirectory(Parse& parse) {
  RloImage* image = parse.image;
  StripIndex* strips = *parse.stripIndexRef;
  if (const Coding* coding = CodingOfType(image->type);
      coding && coding->dimensions != CodingDimensions::kAny) {
    image->type = CodingOfCompression(coding->compression, !parse.oneDimensional)->type;
  }
  if (parse.tiled) return TiffNoStrips;

  if (strips->stripCount < 2) {
    // One strip, read from dataOffset on: it must not start inside the
    // header, nor end beyond 32-bit offsets (its reads would wrap round to
    // the start of the file).
    if (image->dataOffset < kHeaderBytes) return TiffNoStrips;
    if (uint64_t{image->dataOffset} + image->dataLength > 0xFFFFFFFFu) return TiffBadStrips;
    FreeStripIndex(parse.stripIndexRef);
    return 0;
  }

  const uint32_t count = strips->stripCount;
  if (count != strips->byteCountCount) return TiffBadStrips;
  // The decoder changes strips every rowsPerStrip rows; without a usable
  // value (none given, or one inherited from a page of one strip) it would
  // decode the strips as one.
  if (image->rowsPerStrip == 0 || image->rowsPerStrip >= image->height) return TiffBadStrips;
  const uint32_t offsetsSize = strips->offsetsType == kShort ? 2 : 4;
  const uint32_t byteCountsSize = strips->byteCountsType == kShort ? 2 : 4;
  if (uint64_t{count} * offsetsSize > kMaxArrayBytes ||
      uint64_t{count} * byteCountsSize > kMaxArrayBytes) {
    return TiffBadStrips;
  }
  strips->stripOffsets = ReadStripArray(parse.source, count, strips->offsetsType,
                                        parse.offsetsField, strips->offsetsValue);
  if (!strips->stripOffsets) return TiffBadStrips;
  strips->stripByteCounts = ReadStripArray(parse.source, count, strips->byteCountsType,
                                           parse.byteCountsField, strips->byteCountsValue);
  if (!strips->stripByteCounts) return TiffBadStrips;
  strips->stripStarts = static_cast<uint8_t**>(BlockAlloc(size_t{count} * sizeof(uint8_t*), true));
  if (!strips->stripStarts) return TiffBadStrips;
  // Every strip lies after the header and within 32-bit offsets.
  for (uint32_t k = 0; k < count; ++k) {
    const uint64_t end = uint64_t{strips->stripOffsets[k]} + strips->stripByteCounts[k];
    if (strips->stripOffsets[k] < kHeaderBytes || end > 0xFFFFFFFFu) return TiffBadStrips;
  }
  return 0;
}

}  // namespace

bool StripsInFile(const RloImage* image, const StripIndex* strips, void* context, RloReadFn read) {
  // The file is one piece from offset 0: when the strip that starts
  // furthest in holds a byte, every strip starts within the file.  Empty
  // strips of a page of several are never read and do not count; the one
  // strip of a page starts at dataOffset whatever its length.
  uint32_t furthest = image->dataOffset;
  if (strips) {
    furthest = 0;
    bool any = false;
    for (uint32_t k = 0; k < strips->stripCount; ++k) {
      if (strips->stripByteCounts[k] == 0) continue;
      any = true;
      if (strips->stripOffsets[k] > furthest) furthest = strips->stripOffsets[k];
    }
    if (!any) return true;
  }
  uint8_t probe;
  return ReadAt(Source{context, read}, furthest, &probe, 1) != 0;
}

void FreeStripIndex(StripIndex** ref) {
  StripIndex* strips = *ref;
  if (!strips) return;
  BlockFree(strips->stripStarts);
  BlockFree(strips->stripOffsets);
  BlockFree(strips->stripByteCounts);
  BlockFree(strips);
  *ref = nullptr;
}

int32_t CountTiffPages(void* context, RloReadFn read) {
  const Source source{context, read};
  uint32_t offset = 0;
  if (const int32_t reason = ReadHeader(source, &offset)) return reason;
  const uint32_t first = offset;
  LoopGuard guard{first};
  uint32_t count = 0;
  while (offset != 0 && count < kTiffMaxDirectories) {
    // A directory that cannot be read whole ends the chain: the directories
    // before it still count (a file cut short keeps its complete pages);
    // without any, the file holds no page.
    DirectoryWindow window;
    const uint32_t entries = OpenDirectory(source, window, offset);
    if (!ReadWhole(source, window, entries)) {
      return count == 0 ? TiffEmptyDirectory : static_cast<int32_t>(count);
    }
    ++count;
    const uint32_t link = EntryPosition(entries);
    const uint8_t* nextField = WindowAt(source, window, link);
    if (!Delivered(window, link, 4)) break;  // the chain's link is cut: it ends here
    const uint32_t next = Get32(nextField);
    if (ChainLoops(guard, next)) {
      return static_cast<int32_t>(DistinctDirectories(source, first, guard.steps, count));
    }
    offset = next;
  }
  return static_cast<int32_t>(count);
}

namespace {

// The end of a parse: the checks on the whole record, then whether the
// page was found.
int32_t FinishParse(RloImage* image, bool found) {
  if (image->dataOffset == 0) return TiffNoStrips;
  if (image->width == 0) return TiffNoWidth;
  if (image->height == 0) return TiffNoHeight;
  image->dataBitEnd = (image->dataOffset + image->dataLength) * 8;
  if (!found) return TiffNoPage;
  image->dataBitStart = image->dataOffset * 8;
  return 0;
}

// The entries of the directory at `offset`, handled in turn into `parse`
// between BeginDirectory and EndDirectory; `entries` is set to their
// number.  0, or TiffEmptyDirectory for a directory without entries or one
// the file holds only in part.  A value the reader refuses fails the parse
// with its reason when `refuse` is set (the selected page); otherwise it is
// passed over.
int32_t ParseDirectory(Parse& parse, DirectoryWindow& window, uint32_t offset, bool refuse,
                       uint32_t& entries) {
  entries = OpenDirectory(parse.source, window, offset);
  if (entries == 0) return TiffEmptyDirectory;
  BeginDirectory(parse);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t position = EntryPosition(i);
    const uint8_t* entry = WindowAt(parse.source, window, position);
    if (!Delivered(window, position, kEntryBytes)) return TiffEmptyDirectory;
    const int32_t reason = HandleEntry(parse, entry);
    if (reason && refuse) return reason;
  }
  EndDirectory(parse);
  return 0;
}

// The selected directory at `offset`, parsed into `parse` (which holds what
// the directories before it set): its entries, then the completion of the
// page.  `seenBefore` tells whether the directory is one of those before
// it (the chain has looped back).  `found` is set when the page is whole.
template <typename SeenBefore>
int32_t ParseSelected(Parse& parse, uint32_t offset, SeenBefore seenBefore, bool& found) {
  DirectoryWindow window;
  uint32_t entries = 0;
  if (const int32_t reason = ParseDirectory(parse, window, offset, true, entries)) return reason;
  if (seenBefore()) return 0;
  if (const int32_t reason = CompleteDirectory(parse)) return reason;
  found = true;
  return 0;
}

// A directory before the selected one: its entries carried into `parse`,
// values refused passed over.  0 with `next` set to the next directory's
// offset (0 when the link is cut), or TiffEmptyDirectory.
int32_t ParseCarried(Parse& parse, uint32_t offset, uint32_t& next) {
  DirectoryWindow window;
  uint32_t entries = 0;
  // An empty directory, or one the file holds only in part, ends the chain.
  // Another page's values that this reader refuses (a colour page, a
  // coding it cannot decode) are that page's business: they are passed
  // over and carry nothing to the pages after it.
  if (const int32_t reason = ParseDirectory(parse, window, offset, false, entries)) return reason;
  const uint32_t link = EntryPosition(entries);
  const uint8_t* nextField = WindowAt(parse.source, window, link);
  // The chain's link is cut: it ends here.
  next = Delivered(window, link, 4) ? Get32(nextField) : 0;
  return 0;
}

void ClearStripFields(StripIndex* strips) {
  strips->stripCount = 1;
  strips->byteCountCount = 1;
  strips->offsetsValue = strips->byteCountsValue = 0;
  strips->offsetsType = strips->byteCountsType = 0;
}

}  // namespace

int32_t ParseTiffPage(RloImage* image, uint32_t page, void* context, RloReadFn read,
                      StripIndex** stripIndexRef) {
  Parse parse{{context, read}, image, stripIndexRef, {}, {}, false, {}, {}, kUnitInch, false};
  std::memset(image, 0, sizeof *image);
  ClearStripFields(*stripIndexRef);

  uint32_t offset = 0;
  if (const int32_t reason = ReadHeader(parse.source, &offset)) return reason;
  const uint32_t first = offset;
  const uint32_t wanted = page & 0xFFFF;
  LoopGuard guard{first};
  uint32_t counter = 0;
  bool found = false;
  while (offset != 0 && counter < kTiffMaxDirectories) {
    ++counter;
    if (counter == wanted) {
      const int32_t reason = ParseSelected(
          parse, offset,
          [&] { return counter > 1 && SeenBefore(parse.source, first, offset, counter); }, found);
      if (reason) return reason;
      break;
    }
    uint32_t next = 0;
    if (const int32_t reason = ParseCarried(parse, offset, next)) return reason;
    if (next == 0 || ChainLoops(guard, next)) break;
    offset = next;
  }
  return FinishParse(image, found);
}

}  // namespace rastel

// A walk along one file's chain that goes on where the last read stopped:
// what the directories walked so far carry to the pages after them, and
// where the next one lies.  Directories are remembered by their offsets, so
// that a chain leading back to one of them ends where it does so.
struct RloPageWalk {
  bool started = false;
  uint32_t first = 0;    // the header's first directory: another file starts again
  uint32_t counter = 0;  // directories walked
  uint32_t next = 0;     // the directory after them; 0 when the chain ended
  int32_t ended = 0;     // TiffEmptyDirectory when a directory could not be read
  RloImage carried{};
  StripIndex strips{};  // only the fields the entries set; no arrays
  uint8_t offsetsField[4]{};
  uint8_t byteCountsField[4]{};
  bool oneDimensional = false;
  // Offsets of the directories walked: open addressing, 0 marks a free slot
  // (no directory lies at offset 0).
  uint32_t* seen = nullptr;
  uint32_t seenSlots = 0;  // a power of two, or 0
  uint32_t seenCount = 0;
};

namespace rastel {
namespace {

uint32_t SeenSlot(uint32_t offset, uint32_t slots) { return (offset * 2654435761u) & (slots - 1); }

bool WalkSaw(const RloPageWalk& walk, uint32_t offset) {
  if (walk.seenSlots == 0) return false;
  for (uint32_t k = SeenSlot(offset, walk.seenSlots);; k = (k + 1) & (walk.seenSlots - 1)) {
    if (walk.seen[k] == offset) return true;
    if (walk.seen[k] == 0) return false;
  }
}

// False when the table cannot grow.
bool WalkRemember(RloPageWalk& walk, uint32_t offset) {
  if ((walk.seenCount + 1) * 2 > walk.seenSlots) {
    const uint32_t slots = walk.seenSlots ? walk.seenSlots * 2 : 64;
    auto* table = static_cast<uint32_t*>(BlockAlloc(size_t{slots} * 4, true));
    if (!table) return false;
    for (uint32_t k = 0; k < walk.seenSlots; ++k) {
      const uint32_t o = walk.seen[k];
      if (o == 0) continue;
      uint32_t j = SeenSlot(o, slots);
      while (table[j] != 0) j = (j + 1) & (slots - 1);
      table[j] = o;
    }
    BlockFree(walk.seen);
    walk.seen = table;
    walk.seenSlots = slots;
  }
  uint32_t j = SeenSlot(offset, walk.seenSlots);
  while (walk.seen[j] != 0) j = (j + 1) & (walk.seenSlots - 1);
  walk.seen[j] = offset;
  ++walk.seenCount;
  return true;
}

void RestartWalk(RloPageWalk& walk, uint32_t first) {
  uint32_t* seen = walk.seen;
  const uint32_t slots = walk.seenSlots;
  walk = RloPageWalk{};
  if (seen) std::memset(seen, 0, size_t{slots} * 4);
  walk.seen = seen;
  walk.seenSlots = slots;
  walk.started = true;
  walk.first = first;
  walk.next = first;
  ClearStripFields(&walk.strips);
}

}  // namespace

int32_t ParseTiffPageOfWalk(RloPageWalk* walk, RloImage* image, uint32_t page, void* context,
                            RloReadFn read, StripIndex** stripIndexRef) {
  const Source source{context, read};
  std::memset(image, 0, sizeof *image);
  ClearStripFields(*stripIndexRef);
  uint32_t first = 0;
  if (const int32_t reason = ReadHeader(source, &first)) return reason;
  const uint32_t wanted = page & 0xFFFF;
  if (!walk->started || walk->first != first || wanted <= walk->counter) RestartWalk(*walk, first);

  // The directories before the selected one, each once over all reads.
  StripIndex* carriedStrips = &walk->strips;
  Parse carried{source, &walk->carried, &carriedStrips, {}, {}, walk->oneDimensional, {},
                {},     kUnitInch,      false};
  std::memcpy(carried.offsetsField, walk->offsetsField, 4);
  std::memcpy(carried.byteCountsField, walk->byteCountsField, 4);
  while (walk->ended == 0 && walk->next != 0 && walk->counter + 1 < wanted) {
    const uint32_t offset = walk->next;
    // A chain that leads back is read as the walk from page 1 reads it
    // (where that walk notices the loop decides what the record holds).
    if (WalkSaw(*walk, offset)) return ParseTiffPage(image, page, context, read, stripIndexRef);
    if (!WalkRemember(*walk, offset)) return TiffNoMemory;
    uint32_t next = 0;
    if (const int32_t reason = ParseCarried(carried, offset, next)) {
      walk->ended = reason;
      break;
    }
    ++walk->counter;
    walk->next = next;
  }
  walk->oneDimensional = carried.oneDimensional;
  std::memcpy(walk->offsetsField, carried.offsetsField, 4);
  std::memcpy(walk->byteCountsField, carried.byteCountsField, 4);

  // The selected directory, on a copy of what the walk carries.
  *image = walk->carried;
  StripIndex* strips = *stripIndexRef;
  strips->stripCount = walk->strips.stripCount;
  strips->byteCountCount = walk->strips.byteCountCount;
  strips->offsetsValue = walk->strips.offsetsValue;
  strips->offsetsType = walk->strips.offsetsType;
  strips->byteCountsValue = walk->strips.byteCountsValue;
  strips->byteCountsType = walk->strips.byteCountsType;
  if (walk->ended) return walk->ended;
  bool found = false;
  if (walk->next != 0 && walk->counter + 1 == wanted && wanted <= kTiffMaxDirectories) {
    Parse parse{source, image, stripIndexRef, {},   {}, walk->oneDimensional,
                {},     {},    kUnitInch,     false};
    std::memcpy(parse.offsetsField, walk->offsetsField, 4);
    std::memcpy(parse.byteCountsField, walk->byteCountsField, 4);
    const uint32_t offset = walk->next;
    if (WalkSaw(*walk, offset)) return ParseTiffPage(image, page, context, read, stripIndexRef);
    const int32_t reason = ParseSelected(
        parse, offset, [] { return false; }, found);
    if (reason) return reason;
  }
  return FinishParse(image, found);
}

}  // namespace rastel

namespace {

// Decodes a page that parsed; releases the strip record whatever happens.
int32_t DecodeParsedPage(RloImage* image, StripIndex* strips, void* readContext,
                         RloReadFn readFunction) {
  using namespace rastel;
  ReadProc readProc{readFunction, readContext, 0};
  const Coding* coding = CodingOfType(image->type);
  if (!coding) {
    FreeStripIndex(&strips);
    return RloErrorUnsupported;
  }
  // A strip that starts beyond the end of the file holds no page: decoding
  // it would give white lines where the page's data is missing.
  if (!StripsInFile(image, strips, readContext, readFunction)) {
    FreeStripIndex(&strips);
    return RloErrorUnsupported;
  }
  // One strip: the decoder's offsets 0, 1, 2 ... address the strip itself.
  // Several: the strip reader asks for absolute file offsets.
  if (!strips) readProc.baseOffset = image->dataOffset;
  // The length of one strip is known exactly: nothing behind it is read.
  const int32_t result =
      DecompressImage(&readProc, ForwardRead, image->dataLength, SizeHintUse::StreamLength,
                      image->width, image->height, coding->code, image, &strips);
  FreeStripIndex(&strips);
  return result;
}

}  // namespace

extern "C" RLO_EXPORT int32_t RLO_API ReadCompressedImage(RloImage* image, uint32_t* pageRef,
                                                          void* readContext,
                                                          RloReadFn readFunction) {
  using namespace rastel;
  auto* strips = static_cast<StripIndex*>(BlockAlloc(sizeof(StripIndex), true));
  if (!strips) return RloErrorNoMemory;
  ResetByteOrder();

  if (*pageRef == 0) {
    const int32_t count = CountTiffPages(readContext, readFunction);
    FreeStripIndex(&strips);
    if (count < 0) return RloErrorBadTiff;
    *pageRef = static_cast<uint32_t>(count);
    return RloSuccess;
  }

  if (ParseTiffPage(image, *pageRef, readContext, readFunction, &strips) < 0) {
    FreeStripIndex(&strips);
    return RloErrorBadTiff;
  }
  return DecodeParsedPage(image, strips, readContext, readFunction);
}

extern "C" RLO_EXPORT RloPageWalk* RloBeginPageWalk(void) {
  auto* memory = rastel::BlockAlloc(sizeof(RloPageWalk), true);
  return memory ? new (memory) RloPageWalk{} : nullptr;
}

extern "C" RLO_EXPORT int32_t RloReadPageOfWalk(RloPageWalk* walk, RloImage* image, uint32_t page,
                                                void* readContext, RloReadFn readFunction) {
  using namespace rastel;
  if (walk == nullptr || page == 0) return RloErrorBadTiff;
  auto* strips = static_cast<StripIndex*>(BlockAlloc(sizeof(StripIndex), true));
  if (!strips) return RloErrorNoMemory;
  ResetByteOrder();
  const int32_t reason = ParseTiffPageOfWalk(walk, image, page, readContext, readFunction, &strips);
  if (reason < 0) {
    FreeStripIndex(&strips);
    return reason == TiffNoMemory ? RloErrorNoMemory : RloErrorBadTiff;
  }
  return DecodeParsedPage(image, strips, readContext, readFunction);
}

extern "C" RLO_EXPORT void RloEndPageWalk(RloPageWalk* walk) {
  if (walk == nullptr) return;
  rastel::BlockFree(walk->seen);
  rastel::BlockFree(walk);
}
