// Files that real tools make, read by ReadCompressedImage and the files
// WriteTiffFromImage makes, read by libtiff:
//  - a multi-page file with RGB, grey and palette pages (netpbm's pnmtotiff)
//    between bilevel pages (tiffcp): every bilevel page reads, only the
//    others fail;
//  - the same bilevel file cut short: the pages it holds whole read;
//  - strips moved beyond the end of the file: libtiff fails to read them,
//    so do we (104), never with a white page;
//  - resolutions in pixels per centimetre (tiffset) come out in dots per
//    inch and are written so, keeping the page's physical size;
//  - a page without resolution is written so that tiffinfo and tiffdump
//    show none;
//  - a page wider than T.4 one-dimensional coding allows is refused in T.4
//    and stored in T.6, which tifftopnm reads.
// Native only; needs RASTEL_CORPUS.  The tools run from an argument vector,
// never through a shell.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/images.h"
#include "support/run_program.h"

using namespace testing_rastel;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

using ToolResult = ProgramResult;

fs::path WorkDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("rastel-reader-tools-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Runs argv[0] (found on PATH), standard input from `in` when given,
// standard output into `out` (a file of the work folder when empty).
ToolResult RunTool(const std::vector<std::string>& args, std::string out = "",
                   const std::string& in = "") {
  if (out.empty()) out = (WorkDir() / "tool.out").string();
  return RunProgramToFile(args, out, in);
}

std::string Corpus() {
  const char* v = std::getenv("RASTEL_CORPUS");
  return v ? v : "";
}

std::string Work(const std::string& name) { return (WorkDir() / name).string(); }

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// ReadCompressedImage on bytes: the result, the image on success.
int32_t ReadPage(const Bytes& bytes, uint32_t page, RloImage& image) {
  image = RloImage{};
  return ReadCompressedImage(&image, &page, const_cast<Bytes*>(&bytes), ReadFromVector);
}

int32_t CountPages(const Bytes& bytes, uint32_t& count) {
  count = 0;
  RloImage image{};
  return ReadCompressedImage(&image, &count, const_cast<Bytes*>(&bytes), ReadFromVector);
}

// Page `page` equals the pixels of the reference picture.
void ExpectPage(const Bytes& bytes, uint32_t page, const std::string& pbm) {
  Pixels expected;
  ASSERT_TRUE(ReadPbm(pbm, expected)) << pbm;
  RloImage image;
  ASSERT_EQ(ReadPage(bytes, page, image), 0) << "page " << page;
  EXPECT_TRUE(PixelsFromLines(LinesOf(image), image.width) == expected) << "page " << page;
  FreeImage(image);
}

uint32_t Le(const Bytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

void PutLe(Bytes& b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Where the directories of a little-endian file lie, from its own links.
struct Directory {
  uint32_t offset, end;  // end: behind the link to the next one
};

std::vector<Directory> Directories(const Bytes& b) {
  std::vector<Directory> out;
  for (uint32_t at = Le(b, 4, 4); at != 0 && out.size() < 100; at = Le(b, out.back().end - 4, 4)) {
    const uint32_t entries = Le(b, at, 2);
    out.push_back({at, at + 2 + 12 * entries + 4});
  }
  return out;
}

// Moves the last strip of the first page to `to`.
void MoveLastStrip(Bytes& b, uint32_t to) {
  const uint32_t dir = Le(b, 4, 4);
  for (uint32_t i = 0; i < Le(b, dir, 2); ++i) {
    const uint32_t e = dir + 2 + 12 * i;
    if (Le(b, e, 2) != 273) continue;
    const int size = Le(b, e + 2, 2) == 3 ? 2 : 4;
    const uint32_t count = Le(b, e + 4, 4);
    const uint32_t array = count * size <= 4 ? e + 8 : Le(b, e + 8, 4);
    PutLe(b, array + (count - 1) * size, to, size);
    return;
  }
  ADD_FAILURE() << "no StripOffsets";
}

TEST(ReaderTools, ColourPagesAmongBilevelPagesFailOnlyThemselves) {
  const std::string corpus = Corpus();
  ASSERT_FALSE(corpus.empty())
      << "RASTEL_CORPUS is not set: make it with scripts/make-corpus.sh DIR";
  const std::string bilevel = corpus + "/mixed-6p.tif";
  const std::string ppm = Work("colour.ppm"), pgm = Work("grey.pgm"), pattern = Work("pattern.ppm");
  const std::string rgb = Work("rgb.tif"), grey = Work("grey.tif"), palette = Work("palette.tif");
  ASSERT_EQ(RunTool({"ppmmake", "red", "64", "48"}, ppm).status, 0);
  ASSERT_EQ(RunTool({"pnmtotiff", "-truecolor", "-lzw"}, rgb, ppm).status, 0);
  ASSERT_EQ(RunTool({"pgmramp", "-lr", "64", "48"}, pgm).status, 0);
  ASSERT_EQ(RunTool({"pnmtotiff"}, grey, pgm).status, 0);
  ASSERT_EQ(RunTool({"ppmpat", "-g2", "64", "48"}, pattern).status, 0);
  ASSERT_EQ(RunTool({"pnmtotiff"}, palette, pattern).status, 0);
  const std::string mixed = Work("mixed.tif");
  // Bilevel pages 1 to 6 of the corpus file at positions 1, 3, 5, 7, 8, 9.
  ASSERT_EQ(RunTool({"tiffcp", bilevel + ",0", rgb, bilevel + ",1", grey, bilevel + ",2", palette,
                     bilevel + ",3,4,5", mixed})
                .status,
            0);
  const Bytes bytes = ReadFileBytes(mixed);
  uint32_t count = 0;
  ASSERT_EQ(CountPages(bytes, count), 0);
  EXPECT_EQ(count, 9u);
  const int source[9] = {1, 0, 2, 0, 3, 0, 4, 5, 6};  // 0: a colour or grey page
  for (uint32_t page = 1; page <= 9; ++page) {
    SCOPED_TRACE(testing::Message() << "page " << page);
    if (source[page - 1]) {
      ExpectPage(bytes, page, corpus + "/mixed-6p-" + std::to_string(source[page - 1]) + ".pbm");
    } else {
      RloImage image;
      EXPECT_EQ(ReadPage(bytes, page, image), 103);
    }
  }
}

TEST(ReaderTools, AFileCutShortKeepsItsWholePages) {
  const std::string corpus = Corpus();
  ASSERT_FALSE(corpus.empty()) << "RASTEL_CORPUS is not set";
  const Bytes whole = ReadFileBytes(corpus + "/mixed-6p.tif");
  ASSERT_EQ(whole.size() > 8 && whole[0] == 'I', true);
  const std::vector<Directory> dirs = Directories(whole);
  ASSERT_EQ(dirs.size(), 6u);
  // Each page's data comes before its directory, the directory's values
  // that do not fit in it (resolutions, strip arrays, text) after it.
  struct Cut {
    const char* what;
    uint32_t at, directories, pages;  // pages: readable, from the first on
  } cuts[] = {
      {"behind the first directory, its values lost", dirs[0].end, 1, 1},
      {"inside the second page's data", (dirs[0].end + dirs[1].offset) / 2, 1, 1},
      {"inside the second directory", dirs[1].offset + 20, 1, 1},
      {"behind the second directory's values", dirs[1].end + 60, 2, 2},
      {"inside the fifth directory's strip arrays", dirs[4].end + 100, 5, 4},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(testing::Message() << cut.what << ", at " << cut.at);
    const Bytes bytes(whole.begin(), whole.begin() + cut.at);
    uint32_t count = 0;
    EXPECT_EQ(CountPages(bytes, count), 0);
    EXPECT_EQ(count, cut.directories);
    for (uint32_t page = 1; page <= cut.pages; ++page) {
      ExpectPage(bytes, page, corpus + "/mixed-6p-" + std::to_string(page) + ".pbm");
    }
    RloImage image;
    EXPECT_EQ(ReadPage(bytes, cut.pages + 1, image), 103);
  }
  // A resolution cut off is read as none, as libtiff does.
  RloImage first;
  ASSERT_EQ(ReadPage(Bytes(whole.begin(), whole.begin() + dirs[0].end), 1, first), 0);
  EXPECT_EQ(first.xResolution, 0u);
  FreeImage(first);
  // libtiff reads the first page of the file cut behind its directory.
  const std::string cutPath = Work("cut.tif");
  WriteBytes(cutPath, Bytes(whole.begin(), whole.begin() + dirs[0].end));
  TIFF* t = TIFFOpen(cutPath.c_str(), "r");
  ASSERT_NE(t, nullptr);
  std::vector<uint8_t> strip(TIFFStripSize(t));
  EXPECT_GT(TIFFReadEncodedStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
  TIFFClose(t);
}

TEST(ReaderTools, StripsBeyondTheEndFailAsInLibtiff) {
  const std::string corpus = Corpus();
  ASSERT_FALSE(corpus.empty()) << "RASTEL_CORPUS is not set";
  // A page of one strip (T.6) and a page of fifteen (PackBits).
  const std::string one = Work("one.tif"), many = Work("many.tif");
  ASSERT_EQ(RunTool({"tiffcp", corpus + "/mixed-6p.tif,0", one}).status, 0);
  ASSERT_EQ(RunTool({"tiffcp", corpus + "/mixed-6p.tif,5", many}).status, 0);
  for (const std::string& path : {one, many}) {
    SCOPED_TRACE(path);
    Bytes bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes[0], 'I');
    MoveLastStrip(bytes, static_cast<uint32_t>(bytes.size()) + 4096);
    const std::string moved = Work("moved.tif");
    WriteBytes(moved, bytes);
    TIFF* t = TIFFOpen(moved.c_str(), "r");
    ASSERT_NE(t, nullptr);
    const uint32_t last = TIFFNumberOfStrips(t) - 1;
    std::vector<uint8_t> strip(TIFFStripSize(t));
    EXPECT_EQ(TIFFReadEncodedStrip(t, last, strip.data(), static_cast<tmsize_t>(strip.size())), -1);
    TIFFClose(t);
    RloImage image;
    EXPECT_EQ(ReadPage(bytes, 1, image), 104);
  }
}

TEST(ReaderTools, ResolutionsKeepThePhysicalSize) {
  const std::string corpus = Corpus();
  ASSERT_FALSE(corpus.empty()) << "RASTEL_CORPUS is not set";
  const std::string cm = Work("cm.tif");
  ASSERT_EQ(RunTool({"tiffcp", corpus + "/mixed-6p.tif,0", cm}).status, 0);
  ASSERT_EQ(RunTool({"tiffset", "-s", "296", "3", cm}).status, 0);
  ASSERT_EQ(RunTool({"tiffset", "-s", "282", "78.74", cm}).status, 0);
  ASSERT_EQ(RunTool({"tiffset", "-s", "283", "39.37", cm}).status, 0);
  RloImage image;
  ASSERT_EQ(ReadPage(ReadFileBytes(cm), 1, image), 0);
  EXPECT_EQ(image.xResolution, 200u);
  EXPECT_EQ(image.yResolution, 100u);

  const std::string out = Work("inch.tif");
  ASSERT_EQ(WriteTiffFromImage(&image, CodeT6, out.c_str()), 0);
  TIFF* t = TIFFOpen(out.c_str(), "r");
  ASSERT_NE(t, nullptr);
  float x = 0, y = 0;
  uint16_t unit = 0;
  EXPECT_TRUE(TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &y));
  EXPECT_TRUE(TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit));
  TIFFClose(t);
  EXPECT_EQ(unit, RESUNIT_INCH);
  // The page is as wide and as tall, to a thousandth of an inch.
  EXPECT_NEAR(image.width / x, image.width / (78.74 * 2.54), 1e-3);
  EXPECT_NEAR(image.height / y, image.height / (39.37 * 2.54), 1e-3);
  FreeImage(image);
}

TEST(ReaderTools, APageWithoutResolutionIsWrittenWithNone) {
  RloImage image = MakeImage({{-1, 3, 9, 40, 40, 40}, {-1, 40, 40, 40}});
  for (uint32_t code : {uint32_t{CodeT6}, uint32_t{CodeT4OneD}}) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    const std::string path = Work("nores.tif");
    ASSERT_EQ(WriteTiffFromImage(&image, code, path.c_str()), 0);
    const ToolResult info = RunTool({"tiffinfo", path});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, "");
    EXPECT_EQ(info.out.find("Resolution"), std::string::npos) << info.out;
    const ToolResult dump = RunTool({"tiffdump", path});
    EXPECT_EQ(dump.status, 0);
    for (const char* tag : {"(282)", "(283)", "(296)"}) {
      EXPECT_EQ(dump.out.find(tag), std::string::npos) << tag << " in\n" << dump.out;
    }
    RloImage back;
    ASSERT_EQ(ReadPage(ReadFileBytes(path), 1, back), 0);
    EXPECT_EQ(back.xResolution, 0u);
    EXPECT_EQ(back.yResolution, 0u);
    EXPECT_EQ(LinesOf(back), LinesOf(image));
    FreeImage(back);
  }
  FreeImage(image);
}

TEST(ReaderTools, APageTooWideForT4IsStoredInT6) {
  const int width = 15000, height = 6;
  Pixels pixels(height, PixelRow(width, 0));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[y][x] = ((x / (7 + y)) % 3 == 0) || x == width - 1;
  RloImage image = MakeImage(LinesFromPixels(pixels), width);
  image.xResolution = image.yResolution = 600;
  const std::string path = Work("wide.tif");
  EXPECT_EQ(WriteTiffFromImage(&image, CodeT4OneD, path.c_str()), 101);
  EXPECT_FALSE(fs::exists(path));
  ASSERT_EQ(WriteTiffFromImage(&image, CodeT6, path.c_str()), 0);
  const std::string pbm = Work("wide.pbm");
  const ToolResult topnm = RunTool({"tifftopnm", path}, pbm);
  EXPECT_EQ(topnm.status, 0) << topnm.err;
  Pixels back;
  ASSERT_TRUE(ReadPbm(pbm, back));
  EXPECT_TRUE(back == pixels);
  FreeImage(image);
}

}  // namespace
