// The monochrome expansion paints dense lines by toggles and the others run
// by run: on random pages of every density, at widths on and off the word
// boundaries, and on the malformed lines the decoders can hand over, the
// raster is byte for byte the one the run-by-run expansion made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "rastel/platform/platform.h"
#include "rastel/platform/rlo_memory.h"
#include "rastel/render/run_bits.h"
#include "reference_expand.h"
#include "support/images.h"

using namespace testing_rastel;

namespace {

struct Random {
  uint32_t seed;
  uint32_t Next() {
    seed = seed * 1103515245 + 12345;
    return seed >> 8;
  }
};

// A line of runs whose white and black lengths are 1 .. 2 * mean - 1,
// starting black or white, ending at the right edge (black to it, when
// `toEdge`) or wherever the lengths give.
Line RandomLine(Random& r, int width, int mean, bool startBlack, bool toEdge) {
  Line line{-1};
  int x = 0;
  bool black = startBlack;
  while (x < width) {
    const int length = 1 + static_cast<int>(r.Next() % static_cast<uint32_t>(2 * mean - 1));
    const int end = std::min(width, x + length);
    if (black) {
      line.push_back(static_cast<int16_t>(x));
      line.push_back(static_cast<int16_t>(toEdge && end + mean >= width ? width : end));
      if (line.back() == width) break;
    }
    x = end;
    black = !black;
  }
  for (int i = 0; i < 3; ++i) line.push_back(static_cast<int16_t>(width));
  return line;
}

void ExpectSameRasterOnce(const RloImage& image, const std::string& what) {
  const size_t stride = (image.width + 31) / 32 * 4, bytes = stride * image.height;
  std::vector<uint8_t> ours(bytes + 16, 0xAB), reference(bytes, 0);
  ExpandRlosToBitmap(&image, ours.data());
  render_test::ReferenceExpand(&image, reference.data());
  for (size_t i = bytes; i < ours.size(); ++i)
    ASSERT_EQ(ours[i], 0xAB) << what << ": wrote beyond the raster";
  ours.resize(bytes);
  if (ours == reference) return;
  size_t i = 0;
  while (ours[i] == reference[i]) ++i;
  ADD_FAILURE() << what << ": row " << i / stride << " byte " << i % stride << " is "
                << int{ours[i]} << ", was " << int{reference[i]};
}

// Both expansions of the image, the library's with and without AVX2 (where
// the processor has it); the library's must not write beyond the raster.
void ExpectSameRaster(const RloImage& image, const std::string& what) {
  for (bool avx2 : {true, false}) {
    rastel::RloTestUseRunGroupsAvx2(avx2);
    ExpectSameRasterOnce(image, what + (avx2 ? " (AVX2)" : ""));
  }
  rastel::RloTestUseRunGroupsAvx2(true);
}

TEST(ExpandByToggles, RandomPagesOfEveryDensityAndWidth) {
  Random r{2024};
  for (int width : {1, 7, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 191, 1000, 1728, 2401, 4097,
                    32767, 32768}) {
    for (int mean : {1, 2, 3, 5, 12, 40, 300}) {
      Lines lines;
      const int height = width > 5000 ? 6 : 24;
      for (int y = 0; y < height; ++y)
        lines.push_back(RandomLine(r, width, mean, y % 2 == 0, y % 3 == 0));
      RloImage image = MakeImage(lines, width);
      ExpectSameRaster(image,
                       "width " + std::to_string(width) + " mean run " + std::to_string(mean));
      FreeImage(image);
    }
  }
}

TEST(ExpandByToggles, MalformedLinesGiveTheOldRaster) {
  // Each line is repeated among dense ones, so that it meets the toggles.
  const int width = 96;
  Random r{77};
  const Line dense = RandomLine(r, width, 2, false, false);
  const std::vector<Line> odd = {
      {-1, 10, 300, 300, 300, 300},              // a run beyond the width
      {-1, -5, 20, 40, 50, 96, 96, 96},          // a run from before column 0
      {-1, -5, -2, 96, 96, 96},                  // a run wholly before column 0
      {-1, 30, 50, 40, 60, 96, 96, 96},          // runs overlapping
      {-1, 30, 50, 10, 20, 96, 96, 96},          // runs out of order
      {-1, 30, 50, 50, 70, 96, 96, 96},          // a run starting where the last ends
      {-1, 10, 20, 20, 20, 40, 60, 96, 96, 96},  // an end mark inside the line
      {-1, 100, 120, 96, 96, 96},                // a run starting beyond the width
      {-1, 0, 96, 96, 96},                       // black to the edge
      {-1, 95, 96, 96, 96, 96},                  // the last column alone
      {-1, 3, 5, 8, 9},                          // no end mark: the line's length ends it
  };
  for (const Line& line : odd) {
    Lines lines;
    for (int i = 0; i < 6; ++i) lines.push_back(i == 3 ? line : dense);
    // A line of many runs followed by the odd one in the same line.
    Line joined(dense.begin(), dense.end() - 3);
    joined.insert(joined.end(), line.begin() + 1, line.end());
    lines.push_back(joined);
    RloImage image = MakeImage(lines, width);
    ExpectSameRaster(image, Describe(line));
    FreeImage(image);
  }
}

TEST(ExpandByToggles, GroupsOfRunsOutOfOrderGiveTheOldRaster) {
  // Eight runs in order, then eight that break the order at or inside the
  // next group of sixteen values: the group must be left to the run-by-run
  // fill, whose plain stores at run ends make another raster than a union.
  const int width = 256;
  auto ordered = [](int from) {
    Line values;
    for (int i = 0; i < 8; ++i) {
      values.push_back(static_cast<int16_t>(from + 4 * i));
      values.push_back(static_cast<int16_t>(from + 4 * i + 2));
    }
    return values;
  };
  // The second sixteen values, and the run after them.
  const std::pair<Line, Line> seconds[] = {
      {{5, 14, 17, 27, 33, 35, 37, 39, 41, 43, 45, 47, 49, 51, 53, 55},
       {90, 95}},  // starts before the last end
      {{40, 50, 45, 60, 62, 63, 64, 66, 68, 70, 72, 74, 76, 78, 80, 82},
       {90, 95}},  // overlapping inside the group
      {{40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64, 66, 68, 75},
       {70, 90}},  // then a start before this end
      {{40, 42, 44, 43, 48, 50, 52, 54, 56, 58, 60, 62, 64, 66, 68, 70},
       {90, 95}},  // an end before its start
  };
  for (const auto& [second, after] : seconds) {
    Line line{-1};
    for (int16_t v : ordered(2)) line.push_back(v);
    for (int16_t v : second) line.push_back(v);
    for (int16_t v : after) line.push_back(v);
    for (int i = 0; i < 3; ++i) line.push_back(static_cast<int16_t>(width));
    RloImage image = MakeImage({line, line}, width);
    ExpectSameRaster(image, Describe(line));
    FreeImage(image);
  }
}

TEST(ExpandByToggles, CreateBitmapForImageHoldsTheSameRaster) {
  Random r{5};
  Lines lines;
  for (int y = 0; y < 20; ++y)
    lines.push_back(RandomLine(r, 333, 1 + y % 4, y % 2 == 1, y % 5 == 0));
  RloImage image = MakeImage(lines, 333);
  HBITMAP bitmap = nullptr;
  uint8_t* bits = nullptr;
  ASSERT_EQ(CreateBitmapForImage(&image, &bitmap, &bits), 0);
  const size_t bytes = (333 + 31) / 32 * 4 * lines.size();
  std::vector<uint8_t> reference(bytes);
  render_test::ReferenceExpand(&image, reference.data());
  EXPECT_EQ(std::memcmp(bits, reference.data(), bytes), 0);
  DeleteObject(bitmap);
  rastel::BlockFree(bits);
  FreeImage(image);
}

}  // namespace
