// Every page of the interop corpus (files written by Ghostscript, tiffcp and
// pnmtotiff in every coding, fill order, strip layout and photometric)
// decodes to exactly the pixels tifftopnm reads from it.  libtiff only
// locates the strips; the bytes go through Decompress.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "rastel/decode/decompress.h"
#include "rastel/platform/rlo_memory.h"
#include "support/images.h"

using namespace testing_rastel;

namespace {

// Filled by LayoutOf and consumed by DecodePage. `code` is the library's coding, not the TIFF
// Compression number, and offsets[i] and counts[i] belong to the same strip i.
struct PageLayout {
  uint32_t width = 0, height = 0, rowsPerStrip = 0, code = 0;
  uint16_t msbFirst = 0, photometric = 0;
  std::vector<uint32_t> offsets, counts;
};

// Fills `p` from the current directory. A page that is not bilevel, or whose compression has no
// case below, returns false with the reason in `why`.
bool LayoutOf(TIFF* tif, PageLayout& p, std::string& why) {
  // TIFFGetField leaves its argument untouched when a tag is absent, so these starting values
  // count: a page without a photometric tag is taken as 0.
  uint16_t compression = 1, fill = FILLORDER_MSB2LSB, photometric = 0, bits = 1, samples = 1;
  uint32_t t4 = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &p.rowsPerStrip);
  if (bits != 1 || samples != 1) {
    why = "not bilevel";
    return false;
  }
  switch (compression) {
    case COMPRESSION_NONE:
      p.code = CodeRaw;
      break;
    case COMPRESSION_CCITTRLE:
      p.code = CodeCcittRle;
      break;
    case COMPRESSION_CCITTFAX3:
      TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &t4);
      // Bit 0 of the T.4 options selects two-dimensional coding; the other bits do not matter
      // here. Options 4 give CodeT4OneD, options 5 give CodeT4TwoD, and an absent tag leaves 0, so
      // one-dimensional.
      p.code = (t4 & 1) ? CodeT4TwoD : CodeT4OneD;
      break;
    case COMPRESSION_CCITTFAX4:
      p.code = CodeT6;
      break;
    case COMPRESSION_PACKBITS:
      p.code = CodePackBits;
      break;
    default:
      why = "compression " + std::to_string(compression);
      return false;
  }
  p.msbFirst = fill == FILLORDER_MSB2LSB ? 1 : 0;
  p.photometric = photometric;
  // libtiff owns both arrays and they last only as long as the current directory, so the loop
  // copies the values out before the test moves to the next page.
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets);
  TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
  const uint32_t n = TIFFNumberOfStrips(tif);
  for (uint32_t i = 0; i < n; ++i) {
    p.offsets.push_back(static_cast<uint32_t>(offsets[i]));
    p.counts.push_back(static_cast<uint32_t>(counts[i]));
  }
  return n > 0;
}

// Decodes a page the way the TIFF reader hands it over: one strip through
// the forwarding read function, several through a strip index.
int32_t DecodePage(std::vector<uint8_t>& file, const PageLayout& p, RloImage& image) {
  // The caller declares its image without an initializer, so every field is cleared before the
  // page's own values go in.
  image = RloImage{};
  image.width = static_cast<uint16_t>(p.width);
  image.height = static_cast<uint16_t>(p.height);
  image.msbFirst = p.msbFirst;
  image.photometric = p.photometric;
  image.rowsPerStrip = p.rowsPerStrip;
  const size_t n = p.offsets.size();
  if (n == 1) {
    // The strip's start travels in the read context and its byte count is passed as the stream
    // length, so no index is needed.
    ReadProc rp{ReadFromVector, &file, p.offsets[0]};
    return rastel::DecompressImage(&rp, rastel::ForwardRead, p.counts[0],
                                   rastel::SizeHintUse::StreamLength, p.width, p.height, p.code,
                                   &image, nullptr);
  }
  auto* index = static_cast<StripIndex*>(rastel::BlockAlloc(sizeof(StripIndex), true));
  index->stripCount = index->byteCountCount = static_cast<uint32_t>(n);
  // This array is zero-filled because nothing here sets it; the next two need no clearing, as the
  // loop writes each of their elements.
  index->stripStarts = static_cast<uint8_t**>(rastel::BlockAlloc(n * sizeof(uint8_t*), true));
  index->stripOffsets = static_cast<uint32_t*>(rastel::BlockAlloc(n * 4));
  index->stripByteCounts = static_cast<uint32_t*>(rastel::BlockAlloc(n * 4));
  // The size passed for several strips is their sum: strips of 100, 80 and 20 bytes give 200.
  uint32_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    index->stripOffsets[i] = p.offsets[i];
    index->stripByteCounts[i] = p.counts[i];
    total += p.counts[i];
  }
  const int32_t r =
      Decompress(&file, ReadFromVector, total, p.width, p.height, p.code, &image, &index);
  // The arrays go before the block that holds their pointers, and this happens whether or not the
  // decode succeeded.
  rastel::BlockFree(index->stripStarts);
  rastel::BlockFree(index->stripOffsets);
  rastel::BlockFree(index->stripByteCounts);
  rastel::BlockFree(index);
  return r;
}

TEST(Corpus, EveryPageDecodesToTheToolsPixels) {
  const char* env = std::getenv("RASTEL_CORPUS");
  // A missing corpus fails the test instead of skipping it, so a run that checked nothing cannot
  // look like a pass.
  ASSERT_NE(env, nullptr)
      << "RASTEL_CORPUS is not set: make the corpus with scripts/make-corpus.sh DIR "
         "and export RASTEL_CORPUS=DIR (scripts/test.sh does both)";
  const std::string dir = env;
  std::ifstream manifest(dir + "/manifest.tsv");
  ASSERT_TRUE(manifest) << "no manifest.tsv in " << dir;
  std::string line;
  std::getline(manifest, line);  // header
  int pages = 0, multiStrip = 0;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string name;
    std::getline(fields, name, '\t');
    if (name.empty()) continue;
    const std::string path = dir + "/" + name + ".tif";
    std::vector<uint8_t> file = ReadFileBytes(path);
    ASSERT_FALSE(file.empty()) << path;
    // "c": the file's own strips, not libtiff's cuts of large uncompressed ones.
    TIFF* tif = TIFFOpen(path.c_str(), "rc");
    ASSERT_NE(tif, nullptr) << path;
    // Counts from 1 to match the reference names: the second directory of `name` is compared with
    // name-2.pbm.
    int page = 1;
    do {
      SCOPED_TRACE(name + " page " + std::to_string(page));
      PageLayout layout;
      std::string why;
      if (!LayoutOf(tif, layout, why)) {
        ADD_FAILURE() << "cannot take the strips out: " << why;
        // In a do-while loop `continue` jumps to the condition, so the page number and the
        // directory still advance together and later pages are checked.
        continue;
      }
      Pixels expected;
      ASSERT_TRUE(ReadPbm(dir + "/" + name + "-" + std::to_string(page) + ".pbm", expected));
      RloImage image;
      const int32_t result = DecodePage(file, layout, image);
      if (result != 0) {
        ADD_FAILURE() << "result " << result << " for code " << layout.code << ", "
                      << layout.offsets.size() << " strips";
        continue;
      }
      const Lines got = LinesOf(image);
      const Lines want = LinesFromPixels(expected);
      // Must stop the test on a mismatch, because the loop below indexes `want` by the rows of
      // `got`.
      ASSERT_EQ(got.size(), want.size());
      for (size_t y = 0; y < got.size(); ++y)
        if (got[y] != want[y]) {
          // Only the first differing row is reported. The break leaves just the row loop, so the
          // image is still freed and the page still counted.
          ADD_FAILURE() << "code " << layout.code << ", " << layout.offsets.size()
                        << " strips: row " << y << " differs: " << Describe(got[y]).substr(0, 200)
                        << " instead of " << Describe(want[y]).substr(0, 200);
          break;
        }
      FreeImage(image);
      ++pages;
      if (layout.offsets.size() > 1) ++multiStrip;
    } while (++page, TIFFReadDirectory(tif));
    // Reached once TIFFReadDirectory returns 0 at the end of the chain.
    TIFFClose(tif);
  }
  // A manifest with only its header line would otherwise pass without a single comparison. The
  // second check makes sure the strip index branch of DecodePage ran too.
  EXPECT_GT(pages, 0);
  EXPECT_GT(multiStrip, 0) << "the corpus should hold pages of several strips";
}

}  // namespace
