// The TIFF parse on its own: header, byte orders, entry values, tags and
// their reasons, strip arrays, page selection, inheritance, loops.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "rastel/platform/rlo_memory.h"
#include "rastel/tiff/reader.h"
#include "support/images.h"
#include "unit/tiff/reader_builder.h"

namespace {

using namespace tiff_builder;
using rastel::CountTiffPages;
using rastel::FreeStripIndex;
using rastel::ParseTiffPage;
using testing_rastel::ReadFromVector;

// Result of one parse. The two vectors are copies of the strip arrays, taken before the strip
// index is freed, and they stay empty when the page is refused or comes back without an index.
struct Parsed {
  int32_t reason = 0;
  RloImage image{};
  bool hasStrips = false;
  std::vector<uint32_t> offsets, byteCounts;
};

Parsed Parse(const std::vector<uint8_t>& bytes, uint32_t page = 1) {
  Parsed out;
  // The index is handed over by address because the parse may change the pointer. After a page
  // with one strip it comes back null and the strip's place is in the image record alone, which is
  // why hasStrips tests the pointer as well as the reason.
  auto* strips = static_cast<StripIndex*>(rastel::BlockAlloc(sizeof(StripIndex), true));
  EXPECT_NE(strips, nullptr);
  // The vector itself is the source that ReadFromVector gets on each call. The source parameter is
  // not const, hence the cast.
  out.reason = ParseTiffPage(&out.image, page, const_cast<std::vector<uint8_t>*>(&bytes),
                             ReadFromVector, &strips);
  if (out.reason == 0 && strips) {
    out.hasStrips = true;
    out.offsets.assign(strips->stripOffsets, strips->stripOffsets + strips->stripCount);
    out.byteCounts.assign(strips->stripByteCounts, strips->stripByteCounts + strips->stripCount);
  }
  // Runs on each outcome, so it also meets a refused page and the null pointer left by a page with
  // one strip.
  FreeStripIndex(&strips);
  return out;
}

// On success the number of directories in the chain. When the header or the first directory cannot
// be used, the reason code comes back in place of the number, so the tests compare one value with
// either.
int32_t Count(const std::vector<uint8_t>& bytes) {
  return CountTiffPages(const_cast<std::vector<uint8_t>*>(&bytes), ReadFromVector);
}

// A one-page file: 64 x 20 uncompressed, strip at its start, then `edit`.
std::vector<uint8_t> OnePage(const std::function<void(Entries&)>& edit, bool big = false) {
  File file(big);
  // 64 pixels are 8 bytes a row, and 20 rows make 160 bytes. The data goes in first, right behind
  // the 8-byte header, so its offset is known when the entries are made.
  const uint32_t data = file.AddData(std::vector<uint8_t>(160, 0));
  Entries entries = RawPage(64, 20, data, 160);
  // The edit sees the complete default entries and runs before the directory is written. A case
  // can therefore replace, add or drop entries, and the builder then places the out-of-line values
  // to match.
  edit(entries);
  file.AddDirectory(entries);
  return file.bytes;
}

TEST(TiffHeader, OnlyAMatchingByteOrderAnd42AreAccepted) {
  struct Case {
    std::vector<uint8_t> header;
    bool ok;
  };
  const Case cases[] = {
      {{'I', 'I', 42, 0}, true},  {{'M', 'M', 0, 42}, true},  {{'I', 'M', 42, 0}, false},
      {{'M', 'I', 0, 42}, false}, {{'I', 'I', 0, 42}, false}, {{'M', 'M', 42, 0}, false},
      {{'I', 'I', 43, 0}, false}, {{'I', 'I', 42, 1}, false}, {{'J', 'J', 42, 0}, false},
      {{'i', 'i', 42, 0}, false}, {{'I', 'I'}, false},        {{}, false},
  };
  for (const Case& c : cases) {
    // The page is built in the byte order that the first letter claims, so an accepted header is
    // followed by a directory that reads correctly. The size test keeps the empty header from
    // being indexed.
    std::vector<uint8_t> bytes =
        OnePage([](Entries&) {}, c.header.size() > 1 && c.header[0] == 'M');
    const std::vector<uint8_t> whole = bytes;
    std::copy(c.header.begin(), c.header.end(), bytes.begin());
    // Copying alone would leave the rest of the good header behind a short one. Cutting the file
    // to two bytes or to none makes the header itself incomplete.
    if (c.header.size() < 4) bytes.resize(c.header.size());
    SCOPED_TRACE(testing::PrintToString(c.header));
    EXPECT_EQ(Count(bytes), c.ok ? 1 : rastel::TiffBadHeader);
    EXPECT_EQ(Parse(bytes).reason, c.ok ? 0 : rastel::TiffBadHeader);
  }
}

// Compares the records byte by byte, so a field added to RloImage later is covered without a
// change here. A failure tells only that they differ, not in which field.
void ExpectSameRecord(const RloImage& a, const RloImage& b) {
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
}

// One page with every handled field set away from its default, strips in
// the layout given, in either byte order.
std::vector<uint8_t> RichPage(bool big, Type type, uint32_t strips) {
  File file(big);
  std::vector<uint32_t> offsets, counts;
  for (uint32_t k = 0; k < strips; ++k) {
    // Strip k is 8 * (k + 1) bytes long, so no two strips have the same length and mixed-up array
    // elements show. Five strips start at 8, 16, 32, 56 and 88.
    offsets.push_back(file.AddData(std::vector<uint8_t>(8 * (k + 1), uint8_t(k))));
    counts.push_back(8 * (k + 1));
  }
  // The zero strip offset and length are placeholders; the entries 273 and 279 set below replace
  // them with the real arrays.
  Entries e = RawPage(1728, 30, 0, 0);
  Set(e, Num(259, Short, {3}));
  Set(e, Num(262, Short, {1}));
  Set(e, Num(266, Short, {2}));
  // With its NUL this text has 6 bytes and must lie outside the entry, while "M1" below has 3 and
  // fits the 4-byte value field. Both placements of text are thus read in each byte order.
  Set(e, Text(271, "Maker"));
  Set(e, Text(272, "M1"));
  Set(e, Num(273, type, offsets));
  // The strip counts in use (1, 2, 3 and 5) divide 30 evenly, giving 30, 15, 10 and 6 rows.
  // Another count needs a height it divides, or the number of strips no longer follows from the
  // height.
  Set(e, Num(278, Short, {strips > 1 ? 30 / strips : 30}));
  Set(e, Num(279, type, counts));
  Set(e, Num(282, Rational, {400, 2}));
  // 391 / 3 is 130.33, which the parse cuts to 130, while 400 / 2 above gives exactly 200.
  Set(e, Num(283, Rational, {391, 3}));
  Set(e, Num(292, Long, {1}));
  Set(e, Num(297, Short, {0, 1}));
  file.AddDirectory(e);
  return file.bytes;
}

TEST(TiffByteOrder, BothOrdersGiveTheSameRecordAndStrips) {
  struct Layout {
    Type type;
    uint32_t strips;
  };
  // One strip; two SHORTs in the value field; SHORT and LONG arrays in the file.
  for (Layout layout :
       {Layout{Long, 1}, Layout{Short, 1}, Layout{Short, 2}, Layout{Short, 5}, Layout{Long, 3}}) {
    SCOPED_TRACE(testing::Message() << "type " << layout.type << ", strips " << layout.strips);
    const std::vector<uint8_t> little = RichPage(false, layout.type, layout.strips);
    const std::vector<uint8_t> big = RichPage(true, layout.type, layout.strips);
    // Byte order changes how values are stored but not where, so both files have the same layout.
    // The comparisons of offsets below depend on that.
    ASSERT_EQ(little.size(), big.size());
    const Parsed l = Parse(little), b = Parse(big);
    ASSERT_EQ(l.reason, 0);
    ASSERT_EQ(b.reason, 0);
    ExpectSameRecord(l.image, b.image);
    EXPECT_EQ(l.image.width, 1728);
    EXPECT_EQ(l.image.height, 30);
    EXPECT_EQ(l.image.type, uint32_t{TypeT4TwoD});
    EXPECT_EQ(l.image.photometric, 1);
    EXPECT_EQ(l.image.msbFirst, 0);
    EXPECT_EQ(l.image.xResolution, 200u);
    EXPECT_EQ(l.image.yResolution, 130u);
    EXPECT_EQ(l.image.t6Marker, 0);
    EXPECT_EQ(l.image.dataBitStart, l.image.dataOffset * 8);
    EXPECT_EQ(l.hasStrips, layout.strips > 1);
    EXPECT_EQ(l.offsets, b.offsets);
    EXPECT_EQ(l.byteCounts, b.byteCounts);
    if (layout.strips == 1) {
      EXPECT_EQ(l.image.dataOffset, 8u);
      EXPECT_EQ(l.image.dataLength, 8u);
      // The bit positions count from the start of the file: the strip begins at byte 8 and is 8
      // bytes long, so it ends at bit (8 + 8) * 8 = 128.
      EXPECT_EQ(l.image.dataBitEnd, 16u * 8);
    } else {
      std::vector<uint32_t> counts;
      for (uint32_t k = 0; k < layout.strips; ++k) counts.push_back(8 * (k + 1));
      EXPECT_EQ(l.byteCounts, counts);
      EXPECT_EQ(l.offsets.front(), 8u);
      for (uint32_t k = 1; k < layout.strips; ++k) {
        // Holds because each strip length is even, so the builder's even alignment leaves no gap:
        // with five strips the second starts at 8 + 8 = 16 and the third at 16 + 16 = 32.
        EXPECT_EQ(l.offsets[k], l.offsets[k - 1] + counts[k - 1]);
      }
      EXPECT_EQ(l.image.rowsPerStrip, 30 / layout.strips);
    }
  }
}

// Each row changes the default page of OnePage and names the reason expected, 0 meaning that the
// page is read. Refused rows have no check, since the image is only looked at after a successful
// parse.
TEST(TiffEntries, ValuesTagsAndReasons) {
  struct Case {
    const char* what;
    std::function<void(Entries&)> edit;
    int32_t reason;
    std::function<void(const RloImage&)> check;
  };
  // Builds the check for rows that only care about the coding. The inner lambda takes t by value
  // because it is called long after this call has returned.
  auto type = [](uint32_t t) { return [t](const RloImage& im) { EXPECT_EQ(im.type, t); }; };
  const Case cases[] = {
      {"compression 1", [](Entries&) {}, 0, type(TypeRaw)},
      {"compression 2", [](Entries& e) { Set(e, Num(259, Short, {2})); }, 0, type(TypeCcittRle)},
      {"compression 3", [](Entries& e) { Set(e, Num(259, Short, {3})); }, 0, type(TypeT4OneD)},
      {"compression 3, 2-D",
       [](Entries& e) {
         Set(e, Num(259, Short, {3}));
         Set(e, Num(292, Long, {1}));
       },
       0, type(TypeT4TwoD)},
      {"compression 3, fill bits only",
       [](Entries& e) {
         Set(e, Num(259, Short, {3}));
         // In the T.4 options bit 0 means two-dimensional coding and bit 2 means fill bits. So 4
         // stays one-dimensional, while 1 and 5 are two-dimensional.
         Set(e, Num(292, Long, {4}));
       },
       0, type(TypeT4OneD)},
      {"compression 3, 2-D and fill bits",
       [](Entries& e) {
         Set(e, Num(259, Short, {3}));
         Set(e, Num(292, Long, {5}));
       },
       0, type(TypeT4TwoD)},
      {"compression 4", [](Entries& e) { Set(e, Num(259, Short, {4})); }, 0,
       [](const RloImage& im) {
         EXPECT_EQ(im.type, uint32_t{TypeT6});
         EXPECT_EQ(im.t6Marker, -1);
       }},
      {"compression 32773", [](Entries& e) { Set(e, Num(259, Short, {32773})); }, 0,
       type(TypePackBits)},
      {"compression 5", [](Entries& e) { Set(e, Num(259, Short, {5})); },
       rastel::TiffBadCompression, nullptr},
      {"no compression", [](Entries& e) { Drop(e, 259); }, 0, type(0)},
      {"fill order 2", [](Entries& e) { Set(e, Num(266, Short, {2})); }, 0,
       [](const RloImage& im) { EXPECT_EQ(im.msbFirst, 0); }},
      {"fill order 1", [](Entries& e) { Set(e, Num(266, Short, {1})); }, 0,
       [](const RloImage& im) { EXPECT_EQ(im.msbFirst, 1); }},
      {"no fill order", [](Entries&) {}, 0, [](const RloImage& im) { EXPECT_EQ(im.msbFirst, 1); }},
      {"photometric 1", [](Entries& e) { Set(e, Num(262, Short, {1})); }, 0,
       [](const RloImage& im) { EXPECT_EQ(im.photometric, 1); }},
      {"resolution 400/2, 401/2",
       [](Entries& e) {
         Set(e, Num(282, Rational, {400, 2}));
         // 401 / 2 is 200.5 and must give 200: without a centimetre unit the fraction is cut off,
         // not rounded.
         Set(e, Num(283, Rational, {401, 2}));
       },
       0,
       [](const RloImage& im) {
         EXPECT_EQ(im.xResolution, 200u);
         EXPECT_EQ(im.yResolution, 200u);
       }},
      {"resolution as SHORT", [](Entries& e) { Set(e, Num(282, Short, {200})); },
       rastel::TiffResolutionType, nullptr},
      {"resolution 200/0",
       [](Entries& e) {
         Set(e, Num(283, Rational, {200, 0}));
       },
       rastel::TiffBadStrips, nullptr},
      // A file cut short loses what lies behind its directory: a
      // resolution it does not hold is read as none.
      {"resolution past the end", [](Entries& e) { Set(e, Raw(282, Rational, 1, 0x7FFFFFF0)); }, 0,
       [](const RloImage& i) { EXPECT_EQ(i.xResolution, 0u); }},
      {"width as RATIONAL past the end",
       [](Entries& e) { Set(e, Raw(256, Rational, 1, 0x7FFFFFF0)); }, rastel::TiffBadStrips,
       nullptr},
      {"unhandled tag, 1/0",
       [](Entries& e) {
         // Nothing uses this tag, yet its zero denominator refuses the page, so a single rational
         // is evaluated before the tag is looked at.
         Set(e, Num(286, Rational, {1, 0}));
       },
       rastel::TiffBadStrips, nullptr},
      {"width as RATIONAL",
       [](Entries& e) {
         // This rational can be read, and the refusal is for its type. The row with an offset past
         // the end gives another reason, because there the value already fails.
         Set(e, Num(256, Rational, {64, 1}));
       },
       rastel::TiffRationalTag, nullptr},
      {"width BYTE", [](Entries& e) { Set(e, Num(256, Byte, {64})); }, 0,
       [](const RloImage& im) { EXPECT_EQ(im.width, 64); }},
      {"width LONG", [](Entries& e) { Set(e, Num(256, Long, {64})); }, 0,
       [](const RloImage& im) { EXPECT_EQ(im.width, 64); }},
      {"width count 0", [](Entries& e) { Set(e, Raw(256, Short, 0, 0)); }, rastel::TiffNoNumber,
       nullptr},
      {"width count 2",
       [](Entries& e) {
         // Two equal values are still refused: a field that describes the whole page must have a
         // count of exactly one.
         Set(e, Num(256, Short, {64, 64}));
       },
       rastel::TiffNoNumber, nullptr},
      {"width of unknown type", [](Entries& e) { Set(e, Raw(256, Undefined, 1, 64)); },
       rastel::TiffNoNumber, nullptr},
      {"width as text", [](Entries& e) { Set(e, Text(256, "64")); }, rastel::TiffNoWidth, nullptr},
      {"width 0", [](Entries& e) { Set(e, Num(256, Short, {0})); }, rastel::TiffNoWidth, nullptr},
      {"width 32768", [](Entries& e) { Set(e, Num(256, Long, {32768})); }, rastel::TiffNoWidth,
       nullptr},
      {"width 65600", [](Entries& e) { Set(e, Num(256, Long, {65600})); }, rastel::TiffNoWidth,
       nullptr},
      {"no height", [](Entries& e) { Drop(e, 257); }, rastel::TiffNoHeight, nullptr},
      {"height 65536",
       [](Entries& e) {
         // 65536 would become 0 if cut to 16 bits, just as the width of 65600 above would pass as
         // 64. The rows per strip are raised along with the height so that one strip still covers
         // the page.
         Set(e, Num(257, Long, {65536}));
         Set(e, Num(278, Long, {65536}));
       },
       rastel::TiffNoHeight, nullptr},
      {"bits per sample 8", [](Entries& e) { Set(e, Num(258, Short, {8})); },
       rastel::TiffNotBilevel, nullptr},
      {"bits per sample 1,1,1",
       [](Entries& e) {
         // Each value would be acceptable alone; it is the count of three that is refused, hence a
         // different reason than for a single 8.
         Set(e, Num(258, Short, {1, 1, 1}));
       },
       rastel::TiffNoNumber, nullptr},
      {"samples per pixel 3", [](Entries& e) { Set(e, Num(277, Short, {3})); },
       rastel::TiffNotBilevel, nullptr},
      {"photometric 2", [](Entries& e) { Set(e, Num(262, Short, {2})); }, rastel::TiffNotBilevel,
       nullptr},
      {"no strip offsets", [](Entries& e) { Drop(e, 273); }, rastel::TiffNoStrips, nullptr},
      {"strip inside the header", [](Entries& e) { Set(e, Num(273, Long, {4})); },
       rastel::TiffNoStrips, nullptr},
      {"strip ending past 32 bits",
       [](Entries& e) {
         // 0xFFFFFF00 + 0x200 is 0x100000100, which wraps to 0x100 in 32 bits. A check on the
         // wrapped end would take the strip for a short one near the start of the file.
         Set(e, Num(273, Long, {0xFFFFFF00u}));
         Set(e, Num(279, Long, {0x200}));
       },
       rastel::TiffBadStrips, nullptr},
      {"tiled", [](Entries& e) { Set(e, Num(322, Short, {16})); }, rastel::TiffNoStrips, nullptr},
      {"long text and unknown entries are skipped",
       [](Entries& e) {
         Set(e, Text(271, "A scanner of some make"));
         // The offset lies far behind the end of the file. The page is read all the same, so
         // values of unhandled entries must not be fetched just because they are there.
         Set(e, Raw(300, Undefined, 9, 0x7FFFFFFF));
         Set(e, Raw(301, Long, 0, 0));
         // Two rationals, the second with a zero denominator. Unlike the single 1/0 at tag 286
         // this does not refuse the page.
         Set(e, Num(305, Rational, {1, 2, 3, 0}));
       },
       0, type(TypeRaw)},
      {"page number",
       [](Entries& e) {
         // The entry holds 3 and 7, yet the page is found as page 1: pages are selected by their
         // position in the chain, not by the number they carry.
         Set(e, Num(297, Short, {3, 7}));
       },
       0, type(TypeRaw)},
      {"rows per strip below the height, one strip",
       [](Entries& e) { Set(e, Num(278, Short, {10})); }, rastel::TiffBadStrips, nullptr},
  };
  for (const Case& c : cases) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (big ? " (MM)" : " (II)"));
      const Parsed p = Parse(OnePage(c.edit, big));
      EXPECT_EQ(p.reason, c.reason);
      if (p.reason == 0 && c.check) c.check(p.image);
    }
  }
}

// Several strips: the arrays must be consistent and usable.
TEST(TiffEntries, StripLayoutsThatCannotBeDecodedAreRefused) {
  // Each row spoils one side of a valid layout of two strips: 20 rows at 10 per strip, 8 bytes a
  // row, so 80 bytes each.
  struct Case {
    const char* what;
    std::function<void(Entries&)> edit;
  };
  const Case cases[] = {
      {"byte counts of another count",
       [](Entries& e) {
         Set(e, Num(279, Long, {80, 80, 80}));
       }},
      {"no byte counts", [](Entries& e) { Drop(e, 279); }},
      {"rows per strip not below the height", [](Entries& e) { Set(e, Num(278, Long, {20})); }},
      {"no rows per strip", [](Entries& e) { Drop(e, 278); }},
      {"a strip in the header",
       [](Entries& e) {
         Set(e, Num(273, Long, {100, 4}));
       }},
      {"a strip past 32 bits",
       [](Entries& e) {
         // The second strip starts at 120, and 120 + 0xFFFFFFF0 wraps to 0x68 in 32 bits, so the
         // end would seem to lie before the start.
         Set(e, Num(279, Long, {80, 0xFFFFFFF0u}));
       }},
      {"arrays past the end of the file",
       [](Entries& e) {
         // 20 rows at 2 per strip need 10 strips, so the count of 10 is right here and only the
         // place of the arrays is wrong.
         Set(e, Raw(273, Long, 2 * 5, 0x10000000));
         Set(e, Raw(279, Long, 2 * 5, 0x10000000));
         Set(e, Num(278, Long, {2}));
       }},
      {"an array of 65536 bytes",
       [](Entries& e) {
         // 16384 LONGs of 4 bytes are 65536 bytes, one more than 16 bits can express.
         Set(e, Raw(273, Long, 16384, 8));
         Set(e, Raw(279, Long, 16384, 8));
         Set(e, Num(278, Long, {1}));
       }},
      // 0x40000002 LONGs are 8 bytes once the count is taken modulo 2^32.
      {"a count whose size overflows",
       [](Entries& e) {
         Set(e, Raw(273, Long, 0x40000002u, 8));
         Set(e, Raw(279, Long, 0x40000002u, 8));
         Set(e, Num(278, Long, {1}));
       }},
      {"BYTE arrays",
       [](Entries& e) {
         // Both offsets fit in a byte, so the values are the same as in the valid layout and only
         // the type differs.
         Set(e, Num(273, Byte, {100, 120}));
       }},
  };
  for (const Case& c : cases) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (big ? " (MM)" : " (II)"));
      const auto bytes = OnePage(
          [&](Entries& e) {
            Set(e, Num(273, Long, {100, 120}));
            Set(e, Num(278, Long, {10}));
            Set(e, Num(279, Long, {80, 80}));
            c.edit(e);
          },
          big);
      const int32_t reason = Parse(bytes).reason;
      // Which check refuses first is left open: either reason will do, as long as the layout is
      // not accepted.
      EXPECT_TRUE(reason == rastel::TiffBadStrips || reason == rastel::TiffNoNumber) << reason;
    }
  }
  // The same page with the consistent layout is read.
  const Parsed ok = Parse(OnePage([](Entries& e) {
    Set(e, Num(273, Long, {100, 120}));
    Set(e, Num(278, Long, {10}));
    Set(e, Num(279, Long, {80, 80}));
  }));
  // Without this control a mistake in the shared layout would make each row above pass for the
  // wrong reason.
  ASSERT_EQ(ok.reason, 0);
  EXPECT_EQ(ok.offsets, (std::vector<uint32_t>{100, 120}));
  EXPECT_EQ(ok.byteCounts, (std::vector<uint32_t>{80, 80}));
}

TEST(TiffDirectory, MoreThan42EntriesAreReadAcrossWindowRefills) {
  // An entry takes 12 bytes. The differing numbers of fillers push the page's own entries along,
  // so that a refill falls before, among or behind them. Numbers around 42 are the edge, and 200
  // needs several refills.
  for (uint32_t fillers : {30u, 31u, 40u, 41u, 42u, 60u, 200u}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << fillers << " entries before the page's own" << (big ? " (MM)" : " (II)"));
      File file(big);
      const uint32_t data = file.AddData(std::vector<uint8_t>(8, 0));
      Entries e = RawPage(640, 1, data, 8);
      Set(e, Num(266, Short, {2}));
      Set(e, Num(282, Rational, {300, 1}));
      Set(e, Num(297, Short, {1, 2}));
      // The filler tags run from 1 to at most 200, below 256, the lowest tag of the page itself.
      // Ascending order therefore puts them in front; more than 255 fillers would overwrite the
      // page's own entries.
      for (uint16_t t = 0; t < fillers; ++t) Set(e, Num(static_cast<uint16_t>(1 + t), Long, {t}));
      file.AddDirectory(e);
      // A second page after the long one: the next offset is found too.
      Entries second = RawPage(320, 2, data, 8);
      file.AddDirectory(second);
      const Parsed p = Parse(file.bytes);
      ASSERT_EQ(p.reason, 0);
      EXPECT_EQ(p.image.width, 640);
      EXPECT_EQ(p.image.msbFirst, 0);
      EXPECT_EQ(p.image.xResolution, 300u);
      EXPECT_EQ(p.image.yResolution, 200u);
      // The offset of the next directory stands behind the last entry, 2 + 12 * n bytes into a
      // directory of n entries. With 200 fillers that is more than 2400 bytes from its start.
      EXPECT_EQ(Count(file.bytes), 2);
      EXPECT_EQ(Parse(file.bytes, 2).image.width, 320);
    }
  }
}

TEST(TiffDirectory, EmptyOrUnreadableDirectoriesEndTheChain) {
  File empty;
  empty.AddDirectory({});
  EXPECT_EQ(Parse(empty.bytes).reason, rastel::TiffEmptyDirectory);
  EXPECT_EQ(Count(empty.bytes), rastel::TiffEmptyDirectory);

  std::vector<uint8_t> past = OnePage([](Entries&) {});
  // Bytes 4 to 7 hold the offset of the first directory. Written low byte first, these make
  // 0x7FFFFFF0, far behind the end of the file.
  past[4] = 0xF0, past[5] = 0xFF, past[6] = 0xFF, past[7] = 0x7F;
  EXPECT_EQ(Parse(past).reason, rastel::TiffEmptyDirectory);
  EXPECT_EQ(Count(past), rastel::TiffEmptyDirectory);

  // A second directory past the end, or empty: the first page stays.
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty second directory" : "second directory past the end");
    File file;
    const uint32_t data = file.AddData(std::vector<uint8_t>(8, 0));
    const uint32_t dir = file.AddDirectory(RawPage(64, 1, data, 8));
    if (empty) {
      file.AddDirectory({});
    } else {
      file.SetNext(dir, 0xFFFFFFF0u);
    }
    // A bad directory is an error only where the chain begins. Further on it ends the count, and
    // the reason shows only when that page itself is asked for.
    EXPECT_EQ(Count(file.bytes), 1);
    EXPECT_EQ(Parse(file.bytes, 1).reason, 0);
    EXPECT_EQ(Parse(file.bytes, 2).reason, rastel::TiffEmptyDirectory);
  }

  // No directory at all: the chain is empty.
  std::vector<uint8_t> none = {'I', 'I', 42, 0, 0, 0, 0, 0};
  // A first offset of 0 is an empty chain, not a bad directory, so the count is 0 rather than a
  // reason. The parse then ends with no strip ever set.
  EXPECT_EQ(Count(none), 0);
  EXPECT_EQ(Parse(none).reason, rastel::TiffNoStrips);
}

// Three pages; the second lacks what the first sets, the third sets it anew.
std::vector<uint8_t> ThreePages(bool big) {
  File file(big);
  const uint32_t a = file.AddData(std::vector<uint8_t>(16, 1));
  const uint32_t b = file.AddData(std::vector<uint8_t>(32, 2));
  Entries first = RawPage(64, 2, a, 16);
  Set(first, Num(259, Short, {4}));
  Set(first, Num(266, Short, {2}));
  Set(first, Num(282, Rational, {300, 1}));
  file.AddDirectory(first);
  // Written out by hand because RawPage would supply defaults. Leaving out 259, 266 and 282 is
  // what lets the test see which fields come from page 1.
  Entries second = {Num(256, Short, {128}), Num(257, Short, {2}), Num(273, Long, {b}),
                    Num(278, Short, {2}), Num(279, Long, {32})};
  file.AddDirectory(second);
  Entries third = RawPage(32, 4, a, 16);
  Set(third, Num(259, Short, {32773}));
  Set(third, Num(282, Rational, {100, 1}));
  file.AddDirectory(third);
  return file.bytes;
}

TEST(TiffPages, SelectedByPositionWithFieldsInherited) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    const auto bytes = ThreePages(big);
    EXPECT_EQ(Count(bytes), 3);
    const Parsed one = Parse(bytes, 1), two = Parse(bytes, 2), three = Parse(bytes, 3);
    ASSERT_EQ(one.reason, 0);
    ASSERT_EQ(two.reason, 0);
    ASSERT_EQ(three.reason, 0);
    EXPECT_EQ(one.image.width, 64);
    EXPECT_EQ(one.image.msbFirst, 0);
    EXPECT_EQ(one.image.type, uint32_t{TypeT6});
    // Page 2 inherits coding and resolution, but not the fill order.
    EXPECT_EQ(two.image.width, 128);
    EXPECT_EQ(two.image.type, uint32_t{TypeT6});
    EXPECT_EQ(two.image.xResolution, 300u);
    EXPECT_EQ(two.image.msbFirst, 1);
    // The first block takes bytes 8 to 23, so the second page's own strip starts at 24. Strip data
    // is given anew here, not inherited.
    EXPECT_EQ(two.image.dataOffset, 24u);
    EXPECT_EQ(two.image.dataLength, 32u);
    EXPECT_EQ(three.image.type, uint32_t{TypePackBits});
    EXPECT_EQ(three.image.xResolution, 100u);
    EXPECT_EQ(three.image.t6Marker, -1);  // set by page 1, never cleared
    EXPECT_EQ(Parse(bytes, 4).reason, rastel::TiffNoPage);
    // Only the low 16 bits of the page number count.
    EXPECT_EQ(Parse(bytes, 0x10002).image.width, 128);
    // The low 16 bits of 0x10002 are 2, but those of 0x10000 are 0, and pages are counted from 1.
    EXPECT_EQ(Parse(bytes, 0x10000).reason, rastel::TiffNoPage);
  }
}

// A file as archives hold them: a bilevel page, then pages this reader
// does not take (RGB, 8-bit grey, palette, LZW, tiled, another bit depth),
// then bilevel pages again, the last one relying on what earlier pages set.
struct MixedPage {
  const char* what;
  std::function<void(Entries&)> edit;
  bool readable;
};

// Shared by MixedFile and the test, so that row p describes page p + 1. The order matters: the
// first row sets the resolution that later readable pages inherit, and the last relies on the
// PackBits row before it.
const std::vector<MixedPage>& MixedPages() {
  static const std::vector<MixedPage> pages = {
      {"bilevel T.6",
       [](Entries& e) {
         Set(e, Num(259, Short, {4}));
         Set(e, Num(282, Rational, {300, 1}));
         Set(e, Num(283, Rational, {300, 1}));
       },
       true},
      {"RGB",
       [](Entries& e) {
         Set(e, Num(258, Short, {8, 8, 8}));
         Set(e, Num(262, Short, {2}));
         Set(e, Num(277, Short, {3}));
         // A zero denominator, and below it a unit of centimetres. If either outlived this page,
         // the 300 dpi of the first page would be lost or scaled for the later ones.
         Set(e, Num(282, Rational, {72, 0}));
         Set(e, Num(296, Short, {3}));
       },
       false},
      {"8-bit grey",
       [](Entries& e) {
         Set(e, Num(258, Short, {8}));
         Set(e, Num(262, Short, {1}));
         Set(e, Num(266, Long, {1}));
       },
       false},
      {"palette",
       [](Entries& e) {
         Set(e, Num(258, Short, {4}));
         Set(e, Num(262, Short, {3}));
         Set(e, Num(320, Short, std::vector<uint32_t>(48, 0x8000)));
       },
       false},
      {"bilevel LZW", [](Entries& e) { Set(e, Num(259, Short, {5})); }, false},
      {"bilevel tiled",
       [](Entries& e) {
         Drop(e, 273);
         Drop(e, 278);
         Drop(e, 279);
         Set(e, Num(322, Short, {16}));
         Set(e, Num(323, Short, {16}));
         Set(e, Num(324, Long, {8}));
         Set(e, Num(325, Long, {8}));
       },
       false},
      {"a width too large, 2 samples",
       [](Entries& e) {
         // 40000 is above the largest accepted width, 32767. Together with the resolution given as
         // a SHORT, this page has several grounds for refusal.
         Set(e, Num(256, Long, {40000}));
         Set(e, Num(277, Short, {2}));
         Set(e, Num(282, Short, {96}));
       },
       false},
      {"bilevel PackBits", [](Entries& e) { Set(e, Num(259, Short, {32773})); }, true},
      {"bilevel, coding and resolution inherited",
       [](Entries& e) {
         Drop(e, 259);
         Drop(e, 262);
       },
       true},
  };
  return pages;
}

std::vector<uint8_t> MixedFile(bool big) {
  File file(big);
  const uint32_t data = file.AddData(std::vector<uint8_t>(64, 0));
  for (size_t p = 0; p < MixedPages().size(); ++p) {
    // The width tells the pages apart: page 1 is 40 wide, page 9 is 48. That is at most 6 bytes a
    // row, so 8 rows fit the shared 64 bytes.
    Entries e = RawPage(static_cast<uint32_t>(40 + p), 8, data, 64);
    // The default resolution and unit are taken out before the row's edit. Otherwise each page
    // would set 200 dpi itself and inheritance would not show.
    Drop(e, 282);
    Drop(e, 283);
    Drop(e, 296);
    MixedPages()[p].edit(e);
    file.AddDirectory(e);
  }
  return file.bytes;
}

TEST(TiffPages, AnUnsupportedPageFailsOnlyItself) {
  for (bool big : {false, true}) {
    const auto bytes = MixedFile(big);
    // Refused pages are counted too, so page numbers do not shift when a page cannot be read.
    EXPECT_EQ(Count(bytes), static_cast<int32_t>(MixedPages().size()));
    for (size_t p = 0; p < MixedPages().size(); ++p) {
      SCOPED_TRACE(testing::Message() << "page " << p + 1 << ", " << MixedPages()[p].what
                                      << (big ? " (MM)" : " (II)"));
      const Parsed parsed = Parse(bytes, static_cast<uint32_t>(p + 1));
      if (!MixedPages()[p].readable) {
        EXPECT_LT(parsed.reason, 0);
        continue;
      }
      ASSERT_EQ(parsed.reason, 0);
      EXPECT_EQ(parsed.image.width, 40 + p);
      EXPECT_EQ(parsed.image.height, 8);
      EXPECT_EQ(parsed.image.photometric, 0);
      // The refused values (photometric 2 and 3, a resolution of 72/0 or
      // as SHORT, a width of 40000) reach no later page: what the last
      // pages lack comes from the pages before that set it.
      EXPECT_EQ(parsed.image.xResolution, 300u);
      EXPECT_EQ(parsed.image.yResolution, 300u);
      EXPECT_EQ(parsed.image.type, p == 0 ? uint32_t{TypeT6} : uint32_t{TypePackBits});
    }
  }
}

TEST(TiffPages, ResolutionsAreInDotsPerInchWhateverTheUnit) {
  struct Case {
    uint32_t numerator, denominator;
    int unit;  // 0: no ResolutionUnit entry
    uint32_t dpi;
  };
  // Unit 3 is the centimetre: the value is multiplied by 2.54 and rounded, so 80 gives 203.2 and
  // then 203, and 78.74 gives 200. Other units, even the undefined 7, leave the value alone and
  // cut its fraction, as 399 / 2 gives 199. A result too large for 32 bits stops at 0xFFFFFFFF.
  const Case cases[] = {
      {200, 1, 0, 200},
      {200, 1, 2, 200},
      {400, 2, 2, 200},
      {399, 2, 2, 199},
      {200, 1, 1, 200},
      {7874, 100, 3, 200},
      {11811, 100, 3, 300},
      {80, 1, 3, 203},
      {1, 1, 3, 3},
      {787, 10, 3, 200},
      {0, 1, 3, 0},
      {4000000000u, 1, 3, 0xFFFFFFFFu},
      {4000000000u, 3000000000u, 3, 3},  // 1.33 cm: 3.39 dpi
      {200, 1, 7, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator << " unit " << c.unit);
    const Parsed p = Parse(OnePage([&](Entries& e) {
      Set(e, Num(282, Rational, {c.numerator, c.denominator}));
      Set(e, Num(283, Rational, {c.numerator, c.denominator}));
      if (c.unit) {
        Set(e, Num(296, Short, {static_cast<uint32_t>(c.unit)}));
      } else {
        Drop(e, 296);
      }
    }));
    ASSERT_EQ(p.reason, 0);
    EXPECT_EQ(p.image.xResolution, c.dpi);
    EXPECT_EQ(p.image.yResolution, c.dpi);
  }
  // Each directory's resolutions go by its own unit; a page without
  // resolutions keeps the dots per inch of the page before.
  File file;
  const uint32_t data = file.AddData(std::vector<uint8_t>(8, 0));
  Entries cm = RawPage(64, 1, data, 8);
  Set(cm, Num(282, Rational, {7874, 100}));
  Set(cm, Num(283, Rational, {3937, 100}));
  Set(cm, Num(296, Short, {3}));
  file.AddDirectory(cm);
  // The inherited value must already be converted. Were the raw 78.74 passed on and read without a
  // unit, this page would report 78 instead of 200.
  Entries inherits = RawPage(64, 1, data, 8);
  Drop(inherits, 282);
  Drop(inherits, 283);
  Drop(inherits, 296);
  file.AddDirectory(inherits);
  Entries own = RawPage(64, 1, data, 8);
  Set(own, Num(282, Rational, {300, 1}));
  // The centimetres of the first page must not carry over, or 300 would turn into 762. The
  // vertical resolution is still the 200 from RawPage.
  Drop(own, 296);
  file.AddDirectory(own);
  const Parsed one = Parse(file.bytes, 1), two = Parse(file.bytes, 2), three = Parse(file.bytes, 3);
  EXPECT_EQ(one.image.xResolution, 200u);
  EXPECT_EQ(one.image.yResolution, 100u);
  EXPECT_EQ(two.image.xResolution, 200u);
  EXPECT_EQ(two.image.yResolution, 100u);
  EXPECT_EQ(three.image.xResolution, 300u);
  EXPECT_EQ(three.image.yResolution, 200u);
}

TEST(TiffPages, ChainsThatLoopEnd) {
  struct Case {
    const char* what;
    int pages;                  // directories in the file
    std::vector<int> loopFrom;  // directory whose next offset leads back, and where to
    // Directories reached before the chain repeats. When the second of five points to itself, the
    // last three are cut off and only 2 remain.
    int distinct;
  };
  const Case cases[] = {
      {"one page to itself", 1, {0, 0}, 1},
      {"two pages, back to the first", 2, {1, 0}, 2},
      {"three pages, back to the second", 3, {2, 1}, 3},
      {"five pages, back to the fourth", 5, {4, 3}, 5},
      {"five pages, the second to itself", 5, {1, 1}, 2},
  };
  for (const Case& c : cases) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (big ? " (MM)" : " (II)"));
      File file(big);
      const uint32_t data = file.AddData(std::vector<uint8_t>(8, 0));
      std::vector<uint32_t> dirs;
      for (int p = 0; p < c.pages; ++p)
        dirs.push_back(file.AddDirectory(RawPage(8 + p, 1, data, 8)));
      // Done once all directories are written, since their offsets must be known and AddDirectory
      // has linked them in order. Only this one link changes.
      file.SetNext(dirs[c.loopFrom[0]], dirs[c.loopFrom[1]]);
      EXPECT_EQ(Count(file.bytes), c.distinct);
      for (int p = 1; p <= c.distinct; ++p) {
        const Parsed parsed = Parse(file.bytes, p);
        EXPECT_EQ(parsed.reason, 0) << "page " << p;
        EXPECT_EQ(parsed.image.width, 8 + p - 1) << "page " << p;
      }
      // Going round the loop must not supply further pages. 65535 is the largest page number that
      // 16 bits hold, so a parse that kept circling would find a page for it.
      for (int p : {c.distinct + 1, c.distinct + 2, 1000, 65535}) {
        EXPECT_EQ(Parse(file.bytes, p).reason, rastel::TiffNoPage) << "page " << p;
      }
    }
  }
}

}  // namespace
