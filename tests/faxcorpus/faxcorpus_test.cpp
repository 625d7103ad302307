// Every page of the fax corpus (RASTEL_FAXCORPUS, made by
// scripts/make-fax-corpus.sh): streams of netpbm, Ghostscript, efax, mgetty
// and spandsp, wrapped into TIFF as they were coded, read through a file
// read function, expanded, and compared pixel for pixel with the PBM each
// was coded from.  The manifest also says what libtiff read from the page;
// that is shown on a failure but never decides it.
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

using testing_rastel::Describe;
using testing_rastel::Lines;
using testing_rastel::Pixels;

// Turns each usable manifest row into a googletest case of its own, so that pages pass or fail
// separately. main reads the rows through Manifest and registers a FaxPageTest for each before the
// run starts. A case reads its TIFF from an open file, expands the runs to a bitmap and compares
// that with the source picture. It also checks that the live block count returns to where it was.
struct FaxPage {
  std::string name, source, coder, libtiff;
};

// Rows without a name or a source are skipped, while a missing coder or libtiff column just stays
// empty. A manifest that cannot be opened gives an empty list, which main handles like one without
// pages.
std::vector<FaxPage> Manifest(const std::string& dir) {
  std::vector<FaxPage> pages;
  std::ifstream in(dir + "/manifest.tsv");
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    FaxPage p;
    if (!std::getline(fields, p.name, '\t') || !std::getline(fields, p.source, '\t')) continue;
    std::getline(fields, p.coder, '\t');
    std::getline(fields, p.libtiff, '\t');
    pages.push_back(p);
  }
  return pages;
}

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose. It
// also closes the file when an ASSERT leaves the test early.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

class FaxPageTest : public testing::Test {
 public:
  FaxPageTest(std::string dir, FaxPage page) : dir_(std::move(dir)), page_(std::move(page)) {}

  void TestBody() override {
    SCOPED_TRACE(page_.coder + "; libtiff reads: " + page_.libtiff);
    Pixels source;
    ASSERT_TRUE(testing_rastel::ReadPbm(dir_ + "/" + page_.source, source)) << page_.source;
    ASSERT_FALSE(source.empty());
    const int width = static_cast<int>(source[0].size());
    const int height = static_cast<int>(source.size());

    const std::string path = dir_ + "/" + page_.name + ".tif";
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    ASSERT_TRUE(file) << path;
    // Taken before the read, so that blocks still held after FreeImage show up as a difference at
    // the end.
    const long blocks = RloTestLiveBlocks();
    RloImage image{};
    uint32_t number = 1;
    ASSERT_EQ(ReadCompressedImage(&image, &number, file.get(), file_source::ReadFromFile), 0);
    EXPECT_EQ(image.type, uint32_t{TypeRuns});
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);

    // Pixels through ExpandRlosToBitmap (1 = white); run lines on a failure.
    const int stride = (width + 31) / 32 * 4;
    // Rows are padded to whole 32-bit words: a width of 1728 takes 54 words or 216 bytes, 1730
    // takes 55 words or 220 bytes.
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * height);
    ASSERT_EQ(ExpandRlosToBitmap(&image, bits.data()), 0);
    const Pixels ours = testing_rastel::PixelsFromRaster(bits.data(), width, height, stride);
    int wrong = 0, first = -1;
    // `wrong` is incremented only for a differing row, and `first` is set only while it was still
    // 0: if rows 3 and 7 differ, `wrong` ends at 2 and `first` stays 3.
    for (int y = 0; y < height; ++y)
      if (ours[y] != source[y] && wrong++ == 0) first = y;
    if (wrong) {
      const Lines got = testing_rastel::LinesOf(image);
      const Lines want = testing_rastel::LinesFromPixels(source);
      ADD_FAILURE() << wrong << " of " << height << " rows differ; first row " << first
                    << ":\n  read   " << Describe(got[first]).substr(0, 240) << "\n  source "
                    << Describe(want[first]).substr(0, 240);
    }
    // Reached after differing rows as well, because ADD_FAILURE does not end the test; the block
    // count is thus checked for those pages too.
    testing_rastel::FreeImage(image);
    EXPECT_EQ(RloTestLiveBlocks(), blocks);
  }

 private:
  std::string dir_;
  FaxPage page_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const char* env = std::getenv("RASTEL_FAXCORPUS");
  const std::string dir = env ? env : "";
  const std::vector<FaxPage> pages = dir.empty() ? std::vector<FaxPage>{} : Manifest(dir);
  if (pages.empty()) {
    const std::string why =
        dir.empty()
            ? "RASTEL_FAXCORPUS is not set: run scripts/test.sh, or make the corpus with "
              "scripts/make-fax-corpus.sh DIR and export RASTEL_FAXCORPUS=DIR"
            : "no pages in " + dir + "/manifest.tsv: remake it with scripts/make-fax-corpus.sh";
    testing_rastel::RegisterMissingCorpus("FaxCorpus", why);
  }
  // googletest calls the factory later, during RUN_ALL_TESTS, so the lambda holds its own copies
  // of dir and p. The coder is passed as the value parameter, which googletest shows beside the
  // test name.
  for (const FaxPage& p : pages)
    testing::RegisterTest("FaxCorpus", p.name.c_str(), nullptr, p.coder.c_str(), __FILE__, __LINE__,
                          [dir, p]() -> testing::Test* { return new FaxPageTest(dir, p); });
  return RUN_ALL_TESTS();
}
