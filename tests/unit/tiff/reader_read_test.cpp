// ReadCompressedImage end to end on hand-built files: count mode, pages in
// one or several strips decoded to the right pixels, the result codes, the
// release of every block on every path, and damaged or short input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>

#include "rastel/platform/platform.h"
#include "rastel/platform/rlo_memory.h"
#include "support/images.h"
#include "unit/tiff/reader_builder.h"

namespace {

using namespace tiff_builder;
using testing_rastel::FreeImage;
using testing_rastel::LinesOf;
using testing_rastel::Pixels;
using testing_rastel::PixelsFromLines;
using testing_rastel::ReadFromVector;

// 37 x 9: columns that are not a multiple of 8, black at both edges.
Pixels TestPixels() {
  // 37 pixels need 5 bytes (40 bits), so each packed row ends in 3 padding bits. Column 36 is
  // black, which puts a black pixel right beside that padding.
  Pixels p(9, std::vector<uint8_t>(37, 0));
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 37; ++x)
      p[y][x] = ((x * 7 + y * 3) % 5 == 0) || x == 36 || (y == 4 && x < 20);
  }
  // Row 8 is wholly black whatever the loop put there: one run across the full width, in the last
  // row of the last strip.
  p[8].assign(37, 1);
  return p;
}

// One way of writing the same page. The tests fill it by position, so a new or moved field changes
// the meaning of each brace list in this file.
struct Layout {
  bool big;
  uint32_t compression;  // 1 or 32773
  uint32_t rowsPerStrip;
  // The type of both strip arrays, offsets (273) and byte counts (279).
  Type arrayType;
  // When false, PageFile adds a FillOrder entry (266), so the directory has one entry more. The
  // cut test works out the directory's length from this.
  bool msbFirst;
  bool blackIsZero;
};

// Names the layout in failure messages. Only departures from the usual bit order and photometric
// are spelled out.
std::string Describe(const Layout& l) {
  std::ostringstream s;
  s << (l.big ? "MM" : "II") << " compression " << l.compression << " rows " << l.rowsPerStrip
    << " type " << l.arrayType << (l.msbFirst ? "" : " lsb") << (l.blackIsZero ? " black0" : "");
  return s.str();
}

// The test page in `layout`, behind `before` pages of another size.
std::vector<uint8_t> PageFile(const Layout& l, int before = 0) {
  Pixels pixels = TestPixels();
  const int height = static_cast<int>(pixels.size());
  // For photometric 1 the pixels are inverted before packing, so the reader has to invert them
  // back and the expected result stays TestPixels() in both cases.
  if (l.blackIsZero) {
    for (auto& row : pixels) {
      for (auto& px : row) px = !px;
    }
  }
  File file(l.big);
  // The filler pages are 16 x 2, so a reader that stops at the wrong directory shows it by the
  // size alone.
  for (int i = 0; i < before; ++i) {
    const uint32_t d = file.AddData(std::vector<uint8_t>(4, 0xFF));
    file.AddDirectory(RawPage(16, 2, d, 4));
  }
  std::vector<uint32_t> offsets, counts;
  // The last strip takes the rows that are left: with 5 rows per strip the strips hold rows 0-4
  // and 5-8. With 100 the minimum cuts the end to 9 and there is one strip, while the directory
  // still says 100.
  for (int y = 0; y < height; y += static_cast<int>(l.rowsPerStrip)) {
    Pixels strip(pixels.begin() + y, pixels.begin() + std::min<int>(height, y + l.rowsPerStrip));
    std::vector<uint8_t> bytes = RawRows(strip, l.msbFirst);
    if (l.compression == 32773) bytes = PackBitsLiteral(bytes, (37 + 7) / 8);
    offsets.push_back(file.AddData(bytes));
    counts.push_back(static_cast<uint32_t>(bytes.size()));
  }
  // The zero offset and count are placeholders. They are replaced by the arrays below, whose
  // values are known only after the strips have been added.
  Entries e = RawPage(37, height, 0, 0);
  Set(e, Num(259, Short, {l.compression}));
  Set(e, Num(262, Short, {l.blackIsZero ? 1u : 0u}));
  if (!l.msbFirst) Set(e, Num(266, Short, {2}));
  Set(e, Num(273, l.arrayType, offsets));
  Set(e, Num(278, Long, {l.rowsPerStrip}));
  Set(e, Num(279, l.arrayType, counts));
  // The directory goes in after its strips, and the page after the fillers, so it is the last part
  // of the file. The cut test counts back from the end on that ground.
  file.AddDirectory(e);
  return file.bytes;
}

// Takes the page number by value, so anything the call writes to it is lost. Count mode, whose
// answer comes back through that number, therefore calls ReadCompressedImage directly. The cast is
// needed because the callback's context is not const.
int32_t Read(const std::vector<uint8_t>& bytes, uint32_t page, RloImage& image) {
  return ReadCompressedImage(&image, &page, const_cast<std::vector<uint8_t>*>(&bytes),
                             ReadFromVector);
}

TEST(TiffRead, PagesInOneOrSeveralStripsDecodeToTheirPixels) {
  const Layout layouts[] = {
      {false, 1, 9, Long, true, false},     {true, 1, 9, Short, true, false},
      {false, 1, 5, Short, true, false},    {true, 1, 5, Short, false, false},
      {false, 1, 2, Long, true, true},      {true, 1, 1, Long, true, false},
      {false, 32773, 9, Long, true, false}, {true, 32773, 4, Short, true, true},
      {false, 32773, 3, Long, true, false}, {true, 32773, 100, Long, true, false},
  };
  for (const Layout& l : layouts) {
    // With two filler pages in front the test page is number 3, so the reader must follow two
    // links to reach it.
    for (int before : {0, 2}) {
      SCOPED_TRACE(Describe(l) + (before ? ", third page" : ""));
      const auto bytes = PageFile(l, before);
      // The count is taken before the read and compared after FreeImage, so blocks held by other
      // code do not matter, only the difference.
      const long blocks = RloTestLiveBlocks();
      RloImage image{};
      ASSERT_EQ(Read(bytes, before + 1, image), 0);
      EXPECT_EQ(image.type, uint32_t{TypeRuns});
      EXPECT_EQ(image.width, 37);
      EXPECT_EQ(image.height, 9);
      EXPECT_EQ(image.xResolution, 200u);
      EXPECT_EQ(PixelsFromLines(LinesOf(image), 37), TestPixels());
      FreeImage(image);
      EXPECT_EQ(RloTestLiveBlocks(), blocks);
    }
  }
}

// Page number 0 asks for the number of pages: 4 fillers and the test page make 5.
TEST(TiffRead, CountModeWritesThePageCountAndLeavesTheRecord) {
  const auto bytes = PageFile({false, 1, 3, Short, true, false}, 4);
  RloImage image;
  // A pattern that is not zero makes a write of zeros to the record visible too, which a cleared
  // record would hide.
  std::memset(&image, 0xA5, sizeof image);
  RloImage before = image;
  uint32_t page = 0;
  const long blocks = RloTestLiveBlocks();
  ASSERT_EQ(
      ReadCompressedImage(&image, &page, const_cast<std::vector<uint8_t>*>(&bytes), ReadFromVector),
      0);
  EXPECT_EQ(page, 5u);
  EXPECT_EQ(0, std::memcmp(&image, &before, sizeof image));
  EXPECT_EQ(RloTestLiveBlocks(), blocks);

  std::vector<uint8_t> bad = bytes;
  // The file is II, so byte 2 is the low byte of the version number 42. Changing it to 43 spoils
  // the header alone and leaves the directories whole.
  bad[2] = 43;
  page = 0;
  EXPECT_EQ(ReadCompressedImage(&image, &page, &bad, ReadFromVector), 103);
  EXPECT_EQ(page, 0u);
  EXPECT_EQ(RloTestLiveBlocks(), blocks);
}

TEST(TiffRead, FailuresGiveTheirCodesAndReleaseEverything) {
  // One failure: `damage` changes a fresh copy of the file, then `page` is read and must give
  // `result`.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    uint32_t page;
    int32_t result;
  };
  // The strips of the page: 5 SHORTs at the end of the file.
  const Layout layout{false, 1, 2, Short, true, false};
  // A page that cannot be reached gives 103, a page that is reached but lacks its coding gives
  // 104. The cut at 30 bytes falls inside the 45 bytes of strips (9 rows of 5), so the header
  // still points to a directory that is gone.
  const Case cases[] = {
      {"page beyond the chain", [](std::vector<uint8_t>&) {}, 2, 103},
      {"bad header", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, 1, 103},
      {"no compression entry",
       [](std::vector<uint8_t>& b) {
         // Turn the Compression tag (259) into an unhandled one.
         for (size_t i = 0; i + 1 < b.size(); i += 2) {
           // In II order these four bytes are tag 259 followed by type 3, SHORT. Setting the first
           // to 4 makes the tag 260, and the entry's length and place stay as they were.
           if (b[i] == 0x03 && b[i + 1] == 0x01 && b[i + 2] == 3 && b[i + 3] == 0) {
             b[i] = 0x04;
             break;
           }
         }
       },
       1, 104},
      {"file cut before its directory", [](std::vector<uint8_t>& b) { b.resize(30); }, 1, 103},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = PageFile(layout);
    c.damage(bytes);
    const long blocks = RloTestLiveBlocks();
    // The record starts out zeroed, so the null checks below show that a failed read leaves no
    // pointer behind in it.
    RloImage image{};
    EXPECT_EQ(Read(bytes, c.page, image), c.result);
    EXPECT_EQ(image.runs, nullptr);
    EXPECT_EQ(image.lineIndex, nullptr);
    EXPECT_EQ(RloTestLiveBlocks(), blocks);
  }
}

TEST(TiffRead, AllocationFailureAtEachStepReleasesEverything) {
  // One strip: the strip table record, then the decoder's blocks.
  // Several strips: the record, its three arrays, then the decoder's.
  for (uint32_t rows : {9u, 2u}) {
    SCOPED_TRACE(testing::Message() << rows << " rows per strip");
    const auto bytes = PageFile({true, 1, rows, Long, true, false});
    const long blocks = RloTestLiveBlocks();
    // Makes the first acquisition fail, then the second, and so on, until a read succeeds because
    // it needs fewer than n. That success ends the loop. The limit of 100 stops the test if no
    // read ever succeeds.
    for (long n = 1;; ++n) {
      ASSERT_LT(n, 100);
      RloImage image{};
      RloTestSetFailAt(n);
      const int32_t result = Read(bytes, 1, image);
      // Switched off before the result is looked at, so that the failure cannot strike the checks
      // or the next round.
      RloTestSetFailAt(0);
      if (result == 0) {
        EXPECT_EQ(PixelsFromLines(LinesOf(image), 37), TestPixels());
        FreeImage(image);
        EXPECT_EQ(RloTestLiveBlocks(), blocks);
        break;
      }
      // With 2 rows per strip, acquisitions 2 to 4 are the three strip arrays. A failure there is
      // reported as 103, while the record before them and the decoder's blocks after them give
      // 102. With one strip there are no arrays, so 102 is expected throughout.
      const bool array = rows < 9 && n >= 2 && n <= 4;
      EXPECT_EQ(result, array ? 103 : 102) << "failing acquisition " << n;
      EXPECT_EQ(image.runs, nullptr);
      EXPECT_EQ(RloTestLiveBlocks(), blocks) << "failing acquisition " << n;
    }
  }
  // Count mode needs the record too.
  const auto bytes = PageFile({false, 1, 9, Long, true, false});
  uint32_t page = 0;
  RloImage image{};
  // The first acquisition of count mode is the record itself, so failing number 1 is enough.
  RloTestSetFailAt(1);
  EXPECT_EQ(
      ReadCompressedImage(&image, &page, const_cast<std::vector<uint8_t>*>(&bytes), ReadFromVector),
      102);
  RloTestSetFailAt(0);
}

// Three pages of different pixels, each in one uncompressed strip, laid
// out with each directory before its data (as Ghostscript writes) or after
// it (as libtiff does); where each directory, its link and its data lie.
struct CutFile {
  std::vector<uint8_t> bytes;
  // Offsets just past each part, one per page, so a part is held whole when its value is <= the
  // length of the cut file. directoryEnd leaves out the 4-byte link that follows the entries;
  // linkEnd takes it in.
  std::vector<uint32_t> directoryEnd, linkEnd, dataEnd;
  std::vector<Pixels> pixels;
};

CutFile ThreePageFile(bool big, bool directoryFirst) {
  CutFile out;
  File file(big);
  for (int p = 0; p < 3; ++p) {
    Pixels pixels = TestPixels();
    // Turns each row left by 0, 5 or 10 columns. The black column 36 lands at 31 on page 2 and at
    // 26 on page 3, so the pages can be told apart.
    for (auto& row : pixels) std::rotate(row.begin(), row.begin() + 5 * p, row.end());
    const std::vector<uint8_t> data = RawRows(pixels);
    const auto length = static_cast<uint32_t>(data.size());
    Entries e = RawPage(37, 9, 0, length);
    uint32_t dataAt = 0, directory = 0;
    if (directoryFirst) {
      // The data follows the directory: its offset is put in afterwards.
      directory = file.AddDirectory(e);
      dataAt = file.AddData(data);
      const auto index = static_cast<uint32_t>(
          std::find_if(e.begin(), e.end(), [](const Entry& x) { return x.tag == 273; }) -
          e.begin());
      // The directory starts with a 2-byte entry count, each entry is 12 bytes, and its value
      // field lies 8 bytes in. This relies on the entries being written in the order they have in
      // `e`.
      file.Put32(directory + 2 + 12 * index + 8, dataAt);
    } else {
      dataAt = file.AddData(data);
      Set(e, Num(273, Long, {dataAt}));
      directory = file.AddDirectory(e);
    }
    const auto entries = static_cast<uint32_t>(e.size());
    out.directoryEnd.push_back(directory + 2 + 12 * entries);
    out.linkEnd.push_back(directory + 6 + 12 * entries);
    out.dataEnd.push_back(dataAt + length);
    out.pixels.push_back(pixels);
  }
  out.bytes = file.bytes;
  return out;
}

TEST(TiffRead, AFileCutShortKeepsThePagesItHoldsWhole) {
  for (bool big : {false, true}) {
    for (bool directoryFirst : {false, true}) {
      SCOPED_TRACE(testing::Message() << (big ? "MM" : "II")
                                      << (directoryFirst ? ", directories first" : ", data first"));
      const CutFile whole = ThreePageFile(big, directoryFirst);
      const long blocks = RloTestLiveBlocks();
      // Starts at 8, so the header is whole in each cut and only directories, links and data go
      // missing. The last round uses the uncut file.
      for (size_t cut = 8; cut <= whole.bytes.size(); ++cut) {
        const std::vector<uint8_t> bytes(whole.bytes.begin(), whole.bytes.begin() + cut);
        // Directories held whole, each reached through a link held whole.
        uint32_t held = 0;
        // A page counts even if its own outgoing link is cut off: only the link leading to it has
        // to be there. A cut between directoryEnd[1] and linkEnd[1] thus still gives 2 pages.
        while (held < 3 && whole.directoryEnd[held] <= cut &&
               (held == 0 || whole.linkEnd[held - 1] <= cut)) {
          ++held;
        }
        uint32_t count = 0;
        RloImage image{};
        EXPECT_EQ(ReadCompressedImage(&image, &count, const_cast<std::vector<uint8_t>*>(&bytes),
                                      ReadFromVector),
                  held ? 0 : 103)
            << "cut at " << cut;
        if (held) {
          EXPECT_EQ(count, held) << "cut at " << cut;
        }
        for (uint32_t page = 1; page <= 3; ++page) {
          const int32_t r = Read(bytes, page, image);
          if (page > held) {
            EXPECT_EQ(r, 103) << "page " << page << ", cut at " << cut;
          } else if (whole.dataEnd[page - 1] <= cut) {
            // A page whose directory is held but whose data is cut has no fixed result here; only
            // the release of its blocks is checked.
            EXPECT_EQ(r, 0) << "page " << page << ", cut at " << cut;
            if (r == 0) {
              EXPECT_EQ(PixelsFromLines(LinesOf(image), 37), whole.pixels[page - 1]);
            }
          }
          if (r == 0) FreeImage(image);
          EXPECT_EQ(RloTestLiveBlocks(), blocks);
        }
      }
    }
  }
}

// Strips that lie beyond the end of the file hold no page: reading them
// must fail, never give a white page.
TEST(TiffRead, StripsBeyondTheEndOfTheFileFail) {
  RloImage source = testing_rastel::MakeImage(testing_rastel::LinesFromPixels(TestPixels()), 37);
  for (uint32_t code : {uint32_t{CodeT6}, uint32_t{CodeT4OneD}}) {
    RloImage coded{};
    ASSERT_EQ(Compress(&source, &coded, code), 0);
    // After Compress, `runs` holds the coded bytes and runsLength their number in bytes. They are
    // copied into `data` before the block is released.
    const auto* p = reinterpret_cast<const uint8_t*>(coded.runs);
    const std::vector<uint8_t> data(p, p + coded.runsLength);
    rastel::BlockFree(coded.runs);
    for (int missing : {0, 1, 2}) {  // the only strip; the second of two; both
      SCOPED_TRACE(testing::Message() << "code " << code << ", case " << missing);
      File file;
      const uint32_t at = file.AddData(data);
      Entries e = RawPage(37, 9, at, static_cast<uint32_t>(data.size()));
      Set(e, Num(259, Short, {code == CodeT6 ? 4u : 3u}));
      // 1 MiB, far past the end of a file that holds a few coded rows and one directory.
      const uint32_t past = 0x100000;
      if (missing == 0) {
        Set(e, Num(273, Long, {past}));
      } else {
        // Two strips of the same coded rows: T.6 and T.4 strips each begin anew.
        Set(e, Num(273, Long, {missing == 2 ? past : at, past + 4096}));
        // 5 rows per strip divide the 9 rows into strips of 5 and 4. Each is given the code of the
        // full 9 rows, so a strip that is present has more than enough rows and only the missing
        // one can cause the failure.
        Set(e, Num(278, Long, {5}));
        Set(e, Num(279, Long,
                   {static_cast<uint32_t>(data.size()), static_cast<uint32_t>(data.size())}));
      }
      file.AddDirectory(e);
      const long blocks = RloTestLiveBlocks();
      RloImage image{};
      const int32_t r = Read(file.bytes, 1, image);
      EXPECT_EQ(r, 104);
      if (r == 0) FreeImage(image);
      EXPECT_EQ(RloTestLiveBlocks(), blocks);
    }
  }
  FreeImage(source);
}

// A read function that delivers at most `chunk` bytes per call.
struct ShortReads {
  const std::vector<uint8_t>* bytes;
  uint32_t chunk;
};
// Returns fewer bytes than asked for even where the data goes on, so the reader meets short counts
// away from the end of the file as well.
uint32_t RLO_CALLBACK ReadShort(void* context, uint32_t offset, void* buffer, uint32_t count) {
  auto* s = static_cast<ShortReads*>(context);
  return ReadFromVector(const_cast<std::vector<uint8_t>*>(s->bytes), offset, buffer,
                        std::min(count, s->chunk));
}

// 102 is left out: it is the code of a failed allocation, and no test that uses this function
// makes one fail.
bool IsFailureOrSuccess(int32_t r) { return r == 0 || r == 103 || r == 104 || r == 105; }

TEST(TiffRead, TruncatedDamagedAndShortInputFailsCleanly) {
  const Layout layouts[] = {{false, 1, 2, Short, true, false}, {true, 32773, 3, Long, true, false}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(Describe(l));
    const auto whole = PageFile(l, 1);
    const long blocks = RloTestLiveBlocks();
    auto check = [&](const std::vector<uint8_t>& bytes, uint32_t page, const char* what,
                     size_t at) {
      // Reads one page, then counts the pages of the same bytes. The read may end in any accepted
      // code, but it must leave no block behind, and counting may only succeed or give 103.
      RloImage image{};
      const int32_t r = Read(bytes, page, image);
      EXPECT_TRUE(IsFailureOrSuccess(r)) << what << " " << at << ": " << r;
      if (r == 0) FreeImage(image);
      EXPECT_EQ(RloTestLiveBlocks(), blocks) << what << " " << at;
      uint32_t count = 0;
      const int32_t c = ReadCompressedImage(
          &image, &count, const_cast<std::vector<uint8_t>*>(&bytes), ReadFromVector);
      EXPECT_TRUE(c == 0 || c == 103) << what << " " << at;
    };
    // Page 2's directory is the file's last part: cut after page 1's
    // directory and before page 2's, page 2 cannot be read.  (Cut inside a
    // directory, a page may still be read from what is left and what page 1
    // set.)
    auto number = [&](size_t at, int bytes) {
      uint32_t v = 0;
      // Byte k of the value is the k-th from the end in an MM file: for the two bytes 00 0C, k = 0
      // takes 0C and k = 1 takes 00, which gives 12.
      for (int k = 0; k < bytes; ++k)
        v |= uint32_t{whole[at + (l.big ? bytes - 1 - k : k)]} << 8 * k;
      return v;
    };
    const uint32_t firstDirectory = number(4, 4);
    const size_t firstEnd = firstDirectory + 6 + 12 * number(firstDirectory, 2);
    // Counted back from the end: 2 bytes of entry count, 4 of link and 12 per entry. With 12
    // entries, or 13 with a fill order, the directory begins 150 or 162 bytes before the end.
    const size_t lastDirectory = whole.size() - 6 - 12 * (12 + (l.msbFirst ? 0 : 1));
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      std::vector<uint8_t> bytes(whole.begin(), whole.begin() + cut);
      RloImage image{};
      const int32_t r = Read(bytes, 2, image);
      if (cut >= firstEnd && cut <= lastDirectory) {
        EXPECT_EQ(r, 103) << "cut at " << cut;
      }
      if (r == 0) FreeImage(image);
      EXPECT_TRUE(IsFailureOrSuccess(r));
      check(bytes, 1, "cut", cut);
    }
    // Every byte changed to a few values.
    for (size_t at = 0; at < whole.size(); ++at) {
      for (uint8_t v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        std::vector<uint8_t> bytes = whole;
        bytes[at] = v;
        check(bytes, 2, "byte", at);
      }
    }
    // Random damage in several places at once.
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
      std::vector<uint8_t> bytes = whole;
      for (int k = 0; k < 4; ++k) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
      check(bytes, 1 + round % 2, "round", round);
    }
    // Short reads: the structure reads come back incomplete.
    for (uint32_t chunk : {1u, 2u, 7u, 64u, 200u}) {
      ShortReads source{&whole, chunk};
      for (uint32_t page : {0u, 1u, 2u}) {
        RloImage image{};
        // A copy, because count mode writes its answer over the page number. With page 0 no image
        // is made, hence the condition on FreeImage below.
        uint32_t p = page;
        const int32_t r = ReadCompressedImage(&image, &p, &source, ReadShort);
        EXPECT_TRUE(IsFailureOrSuccess(r)) << "chunk " << chunk << ": " << r;
        if (page != 0 && r == 0) FreeImage(image);
        EXPECT_EQ(RloTestLiveBlocks(), blocks);
      }
    }
  }
}

}  // namespace
