#include "tiff_look.h"

#include <optional>
#include <set>
#include <vector>

#include "tiff_bytes.h"

namespace rastel_tool {

namespace {

using namespace tiff;

// The fields the library's reader carries over from an earlier directory
// to a later one that lacks them.  (BitsPerSample and SamplesPerPixel are
// only checked where they stand, ResolutionUnit is not read, FillOrder
// starts afresh in every directory.)
constexpr uint16_t kInheritedTags[] = {kImageWidth,   kImageLength,  kCompression,     kPhotometric,
                                       kStripOffsets, kRowsPerStrip, kStripByteCounts, kXResolution,
                                       kYResolution,  kT4Options};

// Gives a tag its bit by its place in kInheritedTags: kImageWidth 1, kImageLength 2, kCompression
// 4, and 0 for tags not in the table. The masks are 32 bits wide, so the table may not grow past
// 32 tags.
uint32_t InheritedBit(uint16_t tag) {
  for (size_t i = 0; i < sizeof kInheritedTags / sizeof kInheritedTags[0]; ++i)
    if (kInheritedTags[i] == tag) return 1u << i;
  return 0;
}

// The reader's own limit on the length of a chain.
constexpr size_t kMaxDirectories = 65535;

using Order = ByteOrder;

// One entry and the way to its values.
struct Entry {
  // Points into the directory buffer of LookAtFile, so an Entry is good only until that buffer is
  // filled for the next page.
  const uint8_t* bytes;
  uint16_t tag, type;
  uint32_t count;
};

// The bytes of the first `wanted` values of an entry (all when 0), from the
// entry itself or from the file.  False when they are not in the file.
bool EntryBytes(FileSource& source, const Order& order, const Entry& e, uint32_t wanted,
                std::vector<uint8_t>& data) {
  uint32_t size = TypeSize(e.type);
  if (size == 0 || e.count == 0) return false;
  uint64_t total = uint64_t{e.count} * size;
  uint64_t bytes = wanted && wanted < e.count ? uint64_t{wanted} * size : total;
  // The size of the whole array decides where the values lie, not the part wanted: the first of
  // 100 SHORTs is 2 bytes long, but the array takes 200, so the entry holds an offset.
  if (total <= 4) {
    data.assign(e.bytes + 8, e.bytes + 8 + bytes);
    return true;
  }
  // Tested before the buffer is sized, so a wild count in a damaged entry does not ask for
  // gigabytes of memory.
  if (bytes > source.size) return false;  // cannot be in the file
  data.resize(static_cast<size_t>(bytes));
  return ReadExactly(source, order.U32(e.bytes + 8), data.data(), static_cast<uint32_t>(bytes));
}

// The integer value `k` of BYTE, SHORT or LONG data.
uint32_t IntegerAt(const Order& order, uint16_t type, const std::vector<uint8_t>& data, size_t k) {
  switch (TypeSize(type)) {
    case 1:
      return data[k];
    case 2:
      return order.U16(&data[k * 2]);
    default:
      return order.U32(&data[k * 4]);
  }
}

// On failure `value` is left as it was, so the field of a page passed in here keeps its earlier
// content.
bool FirstInteger(FileSource& source, const Order& order, const Entry& e, uint32_t& value) {
  if (!IsInteger(e.type)) return false;
  std::vector<uint8_t> data;
  if (!EntryBytes(source, order, e, 1, data)) return false;
  value = IntegerAt(order, e.type, data, 0);
  return true;
}

bool Rational(FileSource& source, const Order& order, const Entry& e, double& value) {
  std::vector<uint8_t> data;
  if (e.type == kRational) {
    if (!EntryBytes(source, order, e, 1, data)) return false;
    uint32_t num = order.U32(&data[0]), den = order.U32(&data[4]);
    if (den == 0) return false;
    value = static_cast<double>(num) / den;
    return true;
  }
  uint32_t v = 0;
  if (!FirstInteger(source, order, e, v)) return false;
  value = v;
  return true;
}

// Sum of an array of integers (strip or tile byte counts).
bool SumValues(FileSource& source, const Order& order, const Entry& e, uint64_t& sum) {
  if (!IsInteger(e.type)) return false;
  std::vector<uint8_t> data;
  if (!EntryBytes(source, order, e, 0, data)) return false;
  // Summed in 64 bits, because many 32-bit byte counts together can pass 4 GB.
  sum = 0;
  for (uint32_t i = 0; i < e.count; ++i) sum += IntegerAt(order, e.type, data, i);
  return true;
}

// ASCII text, cut at its first NUL, at most `most` bytes.
bool RawText(FileSource& source, const Order& order, const Entry& e, size_t most,
             std::string& text) {
  text.clear();
  if (e.type != kAscii) return false;
  std::vector<uint8_t> data;
  if (!EntryBytes(source, order, e, static_cast<uint32_t>(most), data)) return false;
  for (uint8_t c : data) {
    if (c == 0) break;
    text += static_cast<char>(c);
  }
  return true;
}

std::string Text(FileSource& source, const Order& order, const Entry& e) {
  std::string text;
  RawText(source, order, e, 200, text);
  return Printable(text);
}

// The fields whose first integer the look keeps as it stands: the tag, the
// value (kept only when the entry yields one), and the flag that says
// whether the last such entry did (none: the value alone).
struct IntegerField {
  uint16_t tag;
  uint32_t PageLook::*value;
  bool PageLook::*has;
};
constexpr IntegerField kIntegerFields[] = {
    {kImageWidth, &PageLook::width, &PageLook::hasWidth},
    {kImageLength, &PageLook::height, &PageLook::hasHeight},
    {kBitsPerSample, &PageLook::bitsPerSample, &PageLook::hasBitsPerSample},
    {kCompression, &PageLook::compression, nullptr},
    {kPhotometric, &PageLook::photometric, &PageLook::hasPhotometric},
    {kFillOrder, &PageLook::fillOrder, nullptr},
    {kOrientation, &PageLook::orientation, &PageLook::hasOrientation},
    {kSamplesPerPixel, &PageLook::samplesPerPixel, &PageLook::hasSamplesPerPixel},
    {kRowsPerStrip, &PageLook::rowsPerStrip, &PageLook::hasRowsPerStrip},
    {kResolutionUnit, &PageLook::resolutionUnit, &PageLook::hasResolutionUnit},
    {kNewSubfileType, &PageLook::newSubfileType, &PageLook::hasNewSubfileType},
};

void TakeEntry(FileSource& source, const Order& order, const Entry& e, PageLook& p) {
  p.inheritedHere |= InheritedBit(e.tag);
  for (const IntegerField& f : kIntegerFields) {
    if (f.tag != e.tag) continue;
    const bool got = FirstInteger(source, order, e, p.*f.value);
    if (f.has) p.*f.has = got;
    return;
  }
  uint32_t v = 0;
  switch (e.tag) {
    case kStripOffsets:
      p.strips = e.count;
      break;
    case kStripByteCounts:
      if (!p.tiled) p.codedBytesKnown = SumValues(source, order, e, p.codedBytes);
      break;
    case kXResolution:
      p.hasResolution = Rational(source, order, e, p.xResolution);
      break;
    case kYResolution:
      p.hasResolution = p.hasResolution && Rational(source, order, e, p.yResolution);
      break;
    case kT4Options:
      if (FirstInteger(source, order, e, v)) p.t4Options = v, p.hasT4Options = true;
      break;
    case kPageNumber:
      if (e.type == kShort && e.count >= 2) {
        p.hasPageNumber = true;
        p.pageNumber = order.U16(e.bytes + 8);
        p.pageTotal = order.U16(e.bytes + 10);
      }
      break;
    case kSoftware:
      p.software = Text(source, order, e);
      break;
    case kTileWidth:
      p.tiled = true;
      FirstInteger(source, order, e, p.tileWidth);
      break;
    case kTileLength:
      p.tiled = true;
      FirstInteger(source, order, e, p.tileLength);
      break;
    case kTileOffsets:
      p.tiled = true;
      p.tiles = e.count;
      break;
    case kTileByteCounts:
      p.tiled = true;
      p.codedBytesKnown = SumValues(source, order, e, p.codedBytes);
      break;
    default:
      for (const TextTag& t : kCarriedTextTags) {
        std::string text;
        if (t.tag == e.tag && !p.TextOf(e.tag) && RawText(source, order, e, kMaxCarriedText, text))
          p.texts.emplace_back(e.tag, std::move(text));
      }
      break;
  }
}

// The first strip whose bytes (offset and byte count, both from the
// directory's own tables) do not lie wholly inside the file, or 0.  A
// page without byte counts is checked by its offsets alone.
uint32_t FirstMissingStrip(FileSource& source, const Order& order, const Entry* offsets,
                           const Entry* counts, bool& tableCut) {
  // The result counts strips from 1, so that 0 can mean none is missing. It is also 0 when there
  // is nothing to check or the offsets cannot be read; in the latter case tableCut is set.
  if (!offsets || !IsInteger(offsets->type) || offsets->count == 0) return 0;
  std::vector<uint8_t> where, sizes;
  if (!EntryBytes(source, order, *offsets, 0, where)) {
    tableCut = true;
    return 0;
  }
  // The byte counts are used only when there is one for each offset. Otherwise the length is taken
  // as 0 and just the start of a strip is tested.
  bool sized = counts && IsInteger(counts->type) && counts->count == offsets->count &&
               EntryBytes(source, order, *counts, 0, sizes);
  if (counts && IsInteger(counts->type) && counts->count == offsets->count && !sized)
    tableCut = true;
  for (uint32_t i = 0; i < offsets->count; ++i) {
    uint64_t start = IntegerAt(order, offsets->type, where, i);
    uint64_t length = sized ? IntegerAt(order, counts->type, sizes, i) : 0;
    // The start is tested first, so the subtraction cannot wrap. In a file of 1000 bytes a strip
    // at 900 may have 100 bytes; with 101 it is reported.
    if (start >= source.size || length > source.size - start) return i + 1;
  }
  return 0;
}

}  // namespace

bool LookAtFile(FileSource& source, FileLook& look) {
  look = FileLook{};
  uint8_t header[8];
  if (!ReadExactly(source, 0, header, 8)) return false;
  Order order;
  if (header[0] == 'M' && header[1] == 'M')
    order.big = true;
  else if (header[0] != 'I' || header[1] != 'I')
    return false;
  look.bigEndian = order.big;
  // BigTIFF: version 43, offsets of 8 bytes, a 0.
  if (order.U16(header + 2) == kBigTiffVersion && order.U16(header + 4) == 8 &&
      order.U16(header + 6) == 0) {
    look.bigTiff = true;
    return false;
  }
  if (order.U16(header + 2) != kClassicVersion) return false;
  look.tiff = true;
  uint32_t offset = order.U32(header + 4);
  std::set<uint32_t> seen;
  uint32_t before = 0;
  std::vector<uint8_t> dir;
  while (offset != 0) {
    if (look.pages.size() >= kMaxDirectories) {
      look.tooMany = true;
      break;
    }
    if (!seen.insert(offset).second) {  // the chain loops
      for (size_t k = 0; k < look.pages.size(); ++k)
        if (look.pages[k].offset == offset) look.loopsTo = static_cast<uint32_t>(k + 1);
      break;
    }
    uint8_t countBytes[2];
    if (!ReadExactly(source, offset, countBytes, 2)) {
      look.cutShort = true;
      break;
    }
    uint32_t entries = order.U16(countBytes);
    if (entries == 0) {
      look.emptyDirectory = true;
      break;
    }
    dir.assign(entries * kEntryBytes + 4u, 0);
    if (!ReadExactly(source, uint64_t{offset} + 2, dir.data(), entries * kEntryBytes)) {
      look.cutShort = true;
      break;
    }
    // A chain whose last next-offset is cut off ends there.
    bool nextKnown = ReadExactly(source, uint64_t{offset} + 2 + entries * kEntryBytes,
                                 &dir[entries * kEntryBytes], 4);
    if (!nextKnown) look.cutShort = true;
    PageLook page;
    page.offset = offset;
    Entry offsets{}, counts{};
    bool hasOffsets = false, hasCounts = false;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* b = &dir[i * kEntryBytes];
      Entry e{b, order.U16(b), order.U16(b + 2), order.U32(b + 4)};
      TakeEntry(source, order, e, page);
      if (e.tag == kStripOffsets) offsets = e, hasOffsets = true;
      if (e.tag == kStripByteCounts) counts = e, hasCounts = true;
    }
    if (!page.tiled)
      page.missingStrip = FirstMissingStrip(source, order, hasOffsets ? &offsets : nullptr,
                                            hasCounts ? &counts : nullptr, page.stripTableCut);
    look.inheritedBefore.push_back(before);
    before |= page.inheritedHere;
    look.pages.push_back(std::move(page));
    offset = nextKnown ? order.U32(&dir[entries * kEntryBytes]) : 0;
  }
  return true;
}

// A page stands alone when it has every inheritable field that some page before it had. If page
// one sets width and compression (1 | 4 = 5) and page two only width (1), then 5 & ~1 = 4 is left:
// page two would take its compression from page one. An index past the last page gives false.
bool ReadableAlone(const FileLook& look, size_t index) {
  if (index >= look.pages.size()) return false;
  return (look.inheritedBefore[index] & ~look.pages[index].inheritedHere) == 0;
}

std::string Printable(const std::string& text) {
  std::string shown;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F && shown.size() < 200) shown += ch;
  }
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  return shown;
}

std::string PhotometricName(uint32_t photometric) {
  switch (photometric) {
    case 0:
      return "min-is-white";
    case 1:
      return "min-is-black";
    case 2:
      return "RGB";
    case 3:
      return "palette";
    case 4:
      return "transparency mask";
    case 5:
      return "CMYK";
    case 6:
      return "YCbCr";
    case 8:
      return "CIELab";
    case 9:
      return "ICCLab";
    case 10:
      return "ITULab";
    case 32844:
      return "LogL";
    case 32845:
      return "LogLuv";
    default:
      return "photometric " + std::to_string(photometric);
  }
}

// Gives "1 sample of 1 bit" or "3 samples of 8 bits". TakeEntry keeps just the first BitsPerSample
// value, so that one speaks for the whole pixel.
std::string SampleText(const PageLook& look) {
  std::string s =
      std::to_string(look.samplesPerPixel) + (look.samplesPerPixel == 1 ? " sample" : " samples");
  return s + " of " + std::to_string(look.bitsPerSample) +
         (look.bitsPerSample == 1 ? " bit" : " bits");
}

namespace {

// A coding a TIFF page may name: the name the tool says, the token of
// `info --json` (none: "compression-N"), and whether rastel reads it.
struct CodingRow {
  const char* name;
  const char* token;
  bool read;
};

// The codings rastel does not read, by their Compression value; those it
// reads are the library's table (rastel/image/codings.h).
struct OtherCoding {
  uint32_t compression;
  CodingRow row;
};
constexpr uint32_t kNoCompressionEntry = 0;
constexpr OtherCoding kOtherCodings[] = {
    {kNoCompressionEntry, {"unknown (no Compression entry)", nullptr, false}},
    {kCompressionLzw, {"LZW", "lzw", false}},
    {kCompressionOldJpeg, {"old-style JPEG", "ojpeg", false}},
    {kCompressionJpeg, {"JPEG", "jpeg", false}},
    {kCompressionDeflate, {"Deflate", "deflate", false}},
    {kCompressionOldDeflate, {"Deflate", "deflate", false}},
    {kCompressionJbigBilevel, {"JBIG", nullptr, false}},
    {kCompressionJbigColour, {"JBIG", nullptr, false}},
    {kCompressionJbig, {"JBIG", nullptr, false}},
    {kCompressionThunderScan, {"ThunderScan", nullptr, false}},
    {kCompressionWordAligned, {"word-aligned uncompressed", nullptr, false}},
    {kCompressionSgiLog, {"SGI Log", nullptr, false}},
    {kCompressionSgiLog24, {"SGI Log", nullptr, false}},
    {kCompressionJpeg2000, {"JPEG 2000", "jpeg2000", false}},
    {kCompressionLerc, {"LERC", nullptr, false}},
    {kCompressionLzma, {"LZMA", "lzma", false}},
    {kCompressionZstandard, {"Zstandard", "zstd", false}},
    {kCompressionWebp, {"WebP", "webp", false}},
    {kCompressionJpegXl, {"JPEG XL", nullptr, false}},
};

// The row of the page's coding (for T.4, one- or two-dimensional as
// T4Options says), or nothing for a Compression value unknown to the tool.
std::optional<CodingRow> FindCoding(const PageLook& look) {
  if (const rastel::Coding* coding = rastel::CodingOfCompression(
          look.compression, (look.t4Options & kT4TwoDimensionalBit) != 0))
    return CodingRow{coding->name, coding->token, true};
  for (const OtherCoding& other : kOtherCodings)
    if (other.compression == look.compression) return other.row;
  return std::nullopt;
}

}  // namespace

std::string UnsupportedReason(const PageLook& page, uint32_t number, const std::string& file) {
  const std::string at = file + ", page " + std::to_string(number) + ": ";
  if (page.tiled) return at + "tiled pages are not supported";
  bool bilevel = page.bitsPerSample == 1 && page.samplesPerPixel == 1 && page.photometric <= 1;
  if (!bilevel) {
    std::string kind = page.photometric <= 1 && page.samplesPerPixel == 1
                           ? "grey"
                           : PhotometricName(page.photometric);
    return file + ": page " + std::to_string(number) + " is not black and white (" + kind + ", " +
           SampleText(page) + ")";
  }
  const std::optional<CodingRow> coding = FindCoding(page);
  if (page.compression != kNoCompressionEntry && !(coding && coding->read))
    return file + ": page " + std::to_string(number) + " uses " + CodingName(page) +
           " coding, which rastel does not read";
  if (page.width > 32767) return at + "pages wider than 32767 pixels are not supported";
  return "";
}

std::string CodingName(const PageLook& look) {
  const std::optional<CodingRow> row = FindCoding(look);
  return row ? row->name : "Compression " + std::to_string(look.compression);
}

std::string CodingToken(const PageLook& look) {
  const std::optional<CodingRow> row = FindCoding(look);
  return row && row->token ? row->token : "compression-" + std::to_string(look.compression);
}

}  // namespace rastel_tool
