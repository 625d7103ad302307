// Real pages written by our writers, read back by independent tools:
//  - WriteTiffFromImage as T.6 and as T.4: tifftopnm gives the page's
//    pixels, tiffinfo reads the file without a warning;
//  - our T.6 data is never longer than libtiff's Group 4 of the same pixels
//    (tiffcp -c g4), data bytes compared; the saving is printed;
//  - WriteBmpFromImage: bmptopnm gives the pixels, identify names a 1-bit BMP;
//  - Decompress reads Compress's T.6 and T.4 data back to the same run lines,
//    ReadCompressedImage the files written in both codings.
// The tools run from an argument vector, never through a shell.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rastel/platform/rlo_memory.h"
#include "support/images.h"
#include "support/run_program.h"

using namespace testing_rastel;
namespace fs = std::filesystem;

namespace {

using ToolResult = ProgramResult;

// Runs argv[0] (found on PATH) with stdout and stderr into files.
ToolResult Run(const std::vector<std::string>& args, const std::string& outPath) {
  return RunProgramToFile(args, outPath);
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

fs::path WorkDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("rastel-encode-interop-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Data bytes of a TIFF file's first page (the sum of its strip byte counts).
uint64_t StripBytes(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return 0;
  uint64_t* counts = nullptr;
  uint64_t total = 0;
  if (TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts))
    for (uint32_t i = 0; i < TIFFNumberOfStrips(t); ++i) total += counts[i];
  TIFFClose(t);
  return total;
}

// Decompress on coded bytes (most significant bit first); the run lines.
bool OurDecoderReads(const RloImage& coded, uint32_t code, Lines& lines) {
  const auto* p = reinterpret_cast<const uint8_t*>(coded.runs);
  const std::vector<uint8_t> bytes(p, p + coded.runsLength);
  RloImage image{};
  image.msbFirst = 1;
  StripIndex* strips = nullptr;
  if (Decompress(const_cast<std::vector<uint8_t>*>(&bytes), ReadFromVector, coded.runsLength,
                 coded.width, coded.height, code, &image, &strips) != 0)
    return false;
  image.height = coded.height;
  lines = LinesOf(image);
  FreeImage(image);
  return true;
}

struct Totals {
  uint64_t ours = 0, libtiff = 0;
  int pages = 0;
};

// All checks on one page; `identify` also runs ImageMagick on the BMP.
void CheckPage(const std::string& name, const Pixels& pixels, bool identify, Totals& totals) {
  SCOPED_TRACE(name);
  const int width = static_cast<int>(pixels[0].size()), height = static_cast<int>(pixels.size());
  RloImage image = MakeImage(LinesFromPixels(pixels), width);
  image.xResolution = image.yResolution = 200;
  const fs::path dir = WorkDir();
  const std::string pnm = (dir / "out.pnm").string();

  for (uint32_t code : {uint32_t{CodeT6}, uint32_t{CodeT4OneD}}) {
    const std::string tif = (dir / (code == CodeT6 ? "t6.tif" : "t4.tif")).string();
    ASSERT_EQ(WriteTiffFromImage(&image, code, tif.c_str()), 0);
    const ToolResult info = Run({"tiffinfo", tif}, pnm);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, "") << "tiffinfo on code " << code;
    const ToolResult topnm = Run({"tifftopnm", tif}, pnm);
    EXPECT_EQ(topnm.status, 0) << topnm.err;
    Pixels back;
    ASSERT_TRUE(ReadPbm(pnm, back)) << "tifftopnm output of code " << code;
    EXPECT_TRUE(back == pixels) << "tifftopnm pixels differ for code " << code;

    const std::vector<uint8_t> file = ReadFileBytes(tif);
    RloImage read{};
    uint32_t pageNumber = 1;
    ASSERT_EQ(ReadCompressedImage(&read, &pageNumber, const_cast<std::vector<uint8_t>*>(&file),
                                  ReadFromVector),
              0);
    EXPECT_EQ(read.width, width);
    EXPECT_EQ(read.height, height);
    EXPECT_TRUE(LinesOf(read) == LinesOf(image))
        << "ReadCompressedImage lines differ for code " << code;
    FreeImage(read);
  }

  // Our T.6 data against libtiff's Group 4 of the same pixels.
  RloImage coded{};
  ASSERT_EQ(Compress(&image, &coded, CodeT6), 0);
  const std::string g4 = (dir / "g4.tif").string();
  ASSERT_EQ(Run({"tiffcp", "-c", "g4", (dir / "t4.tif").string(), g4}, pnm).status, 0);
  const uint64_t theirs = StripBytes(g4);
  ASSERT_GT(theirs, 0u);
  EXPECT_LE(coded.runsLength, theirs);
  std::printf("  %-22s %5dx%-5d T.6 %8u bytes, libtiff G4 %8llu: %5.2f%% smaller\n", name.c_str(),
              width, height, coded.runsLength, static_cast<unsigned long long>(theirs),
              100.0 * (1.0 - static_cast<double>(coded.runsLength) / static_cast<double>(theirs)));
  totals.ours += coded.runsLength;
  totals.libtiff += theirs;
  totals.pages += 1;
  const Lines lines = LinesOf(image);
  Lines decoded;
  EXPECT_TRUE(OurDecoderReads(coded, CodeT6, decoded) && decoded == lines)
      << "Decompress of our T.6";
  rastel::BlockFree(coded.runs);
  ASSERT_EQ(Compress(&image, &coded, CodeT4OneD), 0);
  EXPECT_TRUE(OurDecoderReads(coded, CodeT4OneD, decoded) && decoded == lines)
      << "Decompress of our T.4";
  rastel::BlockFree(coded.runs);

  const std::string bmp = (dir / "page.bmp").string();
  ASSERT_EQ(WriteBmpFromImage(&image, bmp.c_str()), 0);
  const ToolResult frombmp = Run({"bmptopnm", bmp}, pnm);
  EXPECT_EQ(frombmp.status, 0) << frombmp.err;
  Pixels back;
  ASSERT_TRUE(ReadPbm(pnm, back)) << "bmptopnm output";
  EXPECT_TRUE(back == pixels) << "bmptopnm pixels differ";
  if (identify) {
    const ToolResult id = Run({"identify", "-format", "%m %w %h %z", bmp}, pnm);
    // ImageMagick names a BMP with the 40-byte information header BMP3.
    EXPECT_EQ(id.out, "BMP3 " + std::to_string(width) + " " + std::to_string(height) + " 1");
  }
  FreeImage(image);
}

void PrintTotals(const char* what, const Totals& t) {
  std::printf("%s: %d pages, T.6 %llu bytes against libtiff's %llu: %.2f%% smaller\n", what,
              t.pages, static_cast<unsigned long long>(t.ours),
              static_cast<unsigned long long>(t.libtiff),
              100.0 * (1.0 - static_cast<double>(t.ours) / static_cast<double>(t.libtiff)));
}

TEST(EncodeInterop, Pages) {
  const std::string pages = Env("RASTEL_PAGES");
  ASSERT_FALSE(pages.empty()) << "RASTEL_PAGES is not set: make it with scripts/make-pages.sh DIR";
  Totals totals;
  for (const char* name : {"text200", "text300", "dense200", "dense300"}) {
    Pixels pixels;
    ASSERT_TRUE(ReadPbm(pages + "/" + name + ".pbm", pixels)) << pages << "/" << name << ".pbm";
    CheckPage(name, pixels, true, totals);
  }
  PrintTotals("pages", totals);
}

TEST(EncodeInterop, CorpusPages) {
  const std::string corpus = Env("RASTEL_CORPUS");
  ASSERT_FALSE(corpus.empty())
      << "RASTEL_CORPUS is not set: make it with scripts/make-corpus.sh DIR";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(corpus))
    if (e.path().extension() == ".pbm") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no reference pages in " << corpus;
  // Many files of the corpus are re-codings of the same page: each distinct
  // page once.
  std::map<std::size_t, std::string> seen;
  Totals totals;
  for (const fs::path& f : files) {
    const auto bytes = ReadFileBytes(f.string());
    const std::size_t key = std::hash<std::string>{}(std::string(bytes.begin(), bytes.end()));
    if (!seen.emplace(key, f.string()).second) continue;
    Pixels pixels;
    ASSERT_TRUE(ReadPbm(f.string(), pixels)) << f;
    CheckPage(f.stem().string(), pixels, false, totals);
  }
  PrintTotals("corpus", totals);
}

}  // namespace
