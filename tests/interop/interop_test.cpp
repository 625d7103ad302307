// Every file of the interop corpus (RASTEL_CORPUS, made by
// scripts/make-corpus.sh from real documents by Ghostscript, libtiff and
// netpbm): its page count as tiffinfo counts it, and every page read through
// a file read function and expanded, pixel for pixel against tifftopnm's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "interop/file_source.h"
#include "rastel/platform/test_hooks.h"
#include "support/images.h"
#include "support/missing_corpus.h"

namespace {

struct CorpusFile {
  std::string name;
  uint32_t pages = 0;
  std::string coding;
};

// An unset variable and one set to nothing both give an empty string, which main takes as "no
// corpus".
std::string CorpusDir() {
  const char* dir = std::getenv("RASTEL_CORPUS");
  return dir ? dir : "";
}

// A manifest that cannot be opened gives an empty list, because getline fails at once; main then
// registers the failing test.
std::vector<CorpusFile> Manifest(const std::string& dir) {
  std::vector<CorpusFile> files;
  std::ifstream in(dir + "/manifest.tsv");
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    CorpusFile f;
    std::string pages;
    // A row needs a name and a page count, so blank lines are skipped; the coding may be absent
    // and then stays empty.
    if (!std::getline(fields, f.name, '\t') || !std::getline(fields, pages, '\t')) continue;
    std::getline(fields, f.coding, '\t');
    f.pages = static_cast<uint32_t>(std::strtoul(pages.c_str(), nullptr, 10));
    files.push_back(f);
  }
  return files;
}

// A P4 bitmap: rows of (width + 7) / 8 bytes, 1 = black, msb leftmost.
struct Bitmap {
  int width = 0, height = 0;
  std::vector<uint8_t> rows;
};

bool ReadP4(const std::string& path, Bitmap& out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  // Header numbers may be preceded by comment lines, which are dropped whole before the number is
  // parsed.
  auto number = [&in]() {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    // Stays -1 when the stream has already failed and becomes 0 when no digits follow; the size
    // check below rejects both.
    int v = -1;
    in >> v;
    return v;
  };
  out.width = number();
  out.height = number();
  // Exactly one byte separates the height from the pixels. Skipping white space here would also
  // swallow pixel bytes such as 0x20 or 0x0A.
  in.get();
  if (magic != "P4" || out.width <= 0 || out.height <= 0) return false;
  out.rows.resize(static_cast<size_t>((out.width + 7) / 8) * out.height);
  in.read(reinterpret_cast<char*>(out.rows.data()), static_cast<std::streamsize>(out.rows.size()));
  return static_cast<size_t>(in.gcount()) == out.rows.size();
}

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// The page through the library; compared with the reference bitmap.
void CheckPage(const std::string& path, uint32_t page, const Bitmap& reference) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  ASSERT_TRUE(file) << path;
  // Taken before the read and compared after FreeImage, so a block left behind by reading or
  // expanding the page shows up.
  const long blocks = RloTestLiveBlocks();
  RloImage image{};
  uint32_t number = page;
  ASSERT_EQ(ReadCompressedImage(&image, &number, file.get(), file_source::ReadFromFile), 0)
      << "page " << page;
  EXPECT_EQ(image.type, uint32_t{TypeRuns});
  // Both sizes must agree before the comparison, which indexes the two buffers by the reference's
  // size.
  ASSERT_EQ(image.width, reference.width) << "page " << page;
  ASSERT_EQ(image.height, reference.height) << "page " << page;
  // Raster rows are padded to 32 bits, the bitmap's only to 8: a width of 1729 gives 220 bytes
  // here and 217 there, so each side needs its own row step.
  const size_t stride = static_cast<size_t>((image.width + 31) / 32) * 4;
  std::vector<uint8_t> bits(stride * image.height);
  ExpandRlosToBitmap(&image, bits.data());
  testing_rastel::FreeImage(image);
  EXPECT_EQ(RloTestLiveBlocks(), blocks);

  // The raster is 1 for white, the bitmap 1 for black.
  const size_t rowBytes = static_cast<size_t>((reference.width + 7) / 8);
  const int tail = reference.width % 8;
  // Keeps only the real pixels of a row's last byte; padding bits would otherwise count as
  // differences. For width 1729 the tail is 1 and the mask 0x80.
  const uint8_t lastMask = tail ? static_cast<uint8_t>(0xFF00 >> tail) : 0xFF;
  long wrongRows = 0;
  int firstRow = -1, firstColumn = -1;
  for (int y = 0; y < reference.height; ++y) {
    const uint8_t* ours = bits.data() + stride * y;
    const uint8_t* theirs = reference.rows.data() + rowBytes * y;
    for (size_t i = 0; i < rowBytes; ++i) {
      const uint8_t mask = i + 1 == rowBytes ? lastMask : 0xFF;
      const uint8_t diff = static_cast<uint8_t>((~ours[i] ^ theirs[i]) & mask);
      if (diff) {
        if (firstRow < 0) {
          firstRow = y;
          // Starts at the byte's leftmost pixel and moves right to the first set bit of diff,
          // which exists as diff is not zero: 0x10 in byte 2 gives column 19.
          firstColumn = static_cast<int>(i * 8);
          while (!(diff & (0x80 >> (firstColumn % 8)))) ++firstColumn;
        }
        // Counts rows, not pixels: the break leaves the row at its first differing byte.
        ++wrongRows;
        break;
      }
    }
  }
  EXPECT_EQ(wrongRows, 0) << "page " << page << ": first difference at row " << firstRow
                          << ", column " << firstColumn;
}

class CorpusTest : public testing::Test {
 public:
  CorpusTest(std::string dir, CorpusFile file) : dir_(std::move(dir)), file_(std::move(file)) {}
  void TestBody() override {
    const std::string path = dir_ + "/" + file_.name + ".tif";
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    ASSERT_TRUE(file) << path;
    // Page number 0 asks for the page count, which comes back in the same variable.
    uint32_t pages = 0;
    RloImage untouched{};
    ASSERT_EQ(ReadCompressedImage(&untouched, &pages, file.get(), file_source::ReadFromFile), 0);
    EXPECT_EQ(pages, file_.pages) << "tiffinfo counts " << file_.pages;
    for (uint32_t p = 1; p <= file_.pages; ++p) {
      Bitmap reference;
      ASSERT_TRUE(ReadP4(dir_ + "/" + file_.name + "-" + std::to_string(p) + ".pbm", reference))
          << "reference pixels of page " << p;
      // A failed ASSERT inside CheckPage returns only from CheckPage, so the remaining pages are
      // still compared.
      CheckPage(path, p, reference);
    }
    // One past the last page does not exist.
    RloImage image{};
    uint32_t beyond = file_.pages + 1;
    EXPECT_EQ(ReadCompressedImage(&image, &beyond, file.get(), file_source::ReadFromFile), 103);
  }

 private:
  std::string dir_;
  CorpusFile file_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const std::string dir = CorpusDir();
  const std::vector<CorpusFile> files = dir.empty() ? std::vector<CorpusFile>{} : Manifest(dir);
  if (files.empty()) {
    const std::string why =
        dir.empty() ? "RASTEL_CORPUS is not set: run scripts/test.sh, or make the corpus with "
                      "scripts/make-corpus.sh DIR and export RASTEL_CORPUS=DIR"
                    : "no files in " + dir + "/manifest.tsv: remake it with scripts/make-corpus.sh";
    testing_rastel::RegisterMissingCorpus("Corpus", why);
  }
  // Registration has to come before RUN_ALL_TESTS. The coding is passed as the value parameter, so
  // it is reported beside the file's name.
  for (const CorpusFile& f : files) {
    testing::RegisterTest("Corpus", f.name.c_str(), nullptr, f.coding.c_str(), __FILE__, __LINE__,
                          [dir, f]() -> testing::Test* { return new CorpusTest(dir, f); });
  }
  return RUN_ALL_TESTS();
}
