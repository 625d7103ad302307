/*
 * Computes the expected pixels of a grey view one by one, and makes seeded run lines as test
 * input. GreyModelView reduces the ratios, clips the rectangle to the page and maps source columns
 * to target columns, then counts black over up to three source rows per target row and looks up
 * each scaled count. The greys come from global tables, so a drawing at the same ratios and depth
 * must have filled them first.
 */
#include "grey_model.h"

#include <algorithm>

#include "rastel/render/grey.h"

namespace testing_rastel {

// The unturned view, pixel by pixel: per black source pixel one count in
// the target column of the map; rows chosen, doubled and topped up with the
// first column's deficit as the drawer does; then the table it built.
std::vector<std::vector<uint32_t>> GreyModelView(const Pixels& page, uint32_t xNum, uint32_t xDen,
                                                 uint32_t yNum, uint32_t yDen, ClipRect r,
                                                 int bitsPerPixel) {
  auto gcd = [](uint32_t a, uint32_t b) {
    while (b) {
      const uint32_t t = a % b;
      a = b;
      b = t;
    }
    return a;
  };
  const uint32_t gx = gcd(xNum, xDen), gy = gcd(yNum, yDen);
  xNum /= gx;
  xDen /= gx;
  yNum /= gy;
  yDen /= gy;
  const int width = static_cast<int>(page[0].size()), height = static_cast<int>(page.size());
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, width - 1);
  r.bottom = std::min(r.bottom, height - 1);
  const int clipW = r.right - r.left + 1, clipH = r.bottom - r.top + 1;
  const int outW = std::max<int>(1, (clipW * xNum + xDen / 2) / xDen);
  const int outH = std::max<int>(1, (clipH * yNum + yDen / 2) / yDen);
  const int p = static_cast<int>((yDen + yNum / 2) / yNum);
  std::vector<int> map(clipW + 1);
  for (int x = 0; x <= clipW; ++x) map[x] = static_cast<int>((x * xNum + xDen / 2) / xDen);
  // Rounding leaves column 0 short: at 1/2 the map runs 0, 1, 1, 2, so zeros is 1, odd is 2 and
  // the deficit is 1.
  int zeros = 0, odd = 0;
  while (zeros <= clipW && map[zeros] == 0) ++zeros;
  while (zeros + odd <= clipW && (map[zeros + odd] & 1)) ++odd;
  const int deficit = std::max(0, odd - zeros);
  // Source columns under each target column (column 0 with its deficit),
  // and the count that most pixels stand for.
  std::vector<int> widths(outW + 2, 0);
  for (int x = 0; x < clipW; ++x) ++widths[map[x]];
  widths[0] += deficit;
  const int m = rastel::GreyMaxCount(xNum, xDen, p);
  std::vector<std::vector<uint32_t>> out(outH, std::vector<uint32_t>(outW, 0));
  for (int i = 0; i < outH; ++i) {
    const int base = r.top + (i / static_cast<int>(yNum)) * static_cast<int>(yDen);
    const int j = i % static_cast<int>(yNum);
    const int k = std::min<int>(base + static_cast<int>((j * yDen + yNum / 2) / yNum), r.bottom);
    // The spare slots take source columns that round past the last target column: four columns at
    // 1/2 give outW 2, yet map[3] is 2.
    std::vector<int> counts(outW + 2, 0);
    // The test is on the running sum, so once column 0 has black, each further row counted adds
    // the deficit too, even a white one.
    auto countRow = [&](int row) {
      for (int x = r.left; x <= r.right; ++x)
        if (page[row][x]) ++counts[map[x - r.left]];
      if (counts[0]) counts[0] += deficit;
    };
    int rows = 1;
    // k is held against row 0, not r.top, so a rectangle starting lower also counts the page row
    // above it.
    if (k > 0 && k < r.bottom && p > 1) {
      countRow(k - 1);
      countRow(k);
      rows = 2;
      if (p > 2) countRow(k + 1), rows = 3;
    } else {
      countRow(k);
      if (p > 1 && (k == 0 || k == r.bottom)) {
        for (int& n : counts) n *= 2;
        rows = 2;
      }
    }
    for (int col = 0; col < outW; ++col) {
      // The count scaled to m by the source pixels the column stands for.
      const int stands = widths[col] * rows;
      int n = counts[col];
      // At 2/5 with p 3, m is 9; a column two source pixels wide stands for 6 over three rows, so
      // a count of 4 becomes (36 + 3) / 6 = 6.
      if (stands != 0 && stands != m) n = (n * m + stands / 2) / stands;
      n = std::min(n, 255);
      out[i][col] = bitsPerPixel == 8    ? rastel::greyTable8[n]
                    : bitsPerPixel == 16 ? rastel::greyTable16[n]
                                         : rastel::greyTable32[n];
    }
  }
  return out;
}

Lines BandedRuns(int width, int height, uint32_t seed, const int* means, int count, int pastFrom) {
  Lines lines;
  for (int y = 0; y < height; ++y) {
    const int mean = means[(y / 3) % count];
    Line line{-1};
    int x = 0;
    bool black = y % 4 == 1;
    while (mean != 0 && x < width) {
      seed = seed * 1103515245 + 12345;
      // Lengths run from 1 to 2 * mean - 1, so a mean of 3 gives 1 to 5, cut at the right edge.
      // Blank rows skip the loop, which keeps mean 0 out of this divisor.
      const int end = std::min(width, x + 1 + static_cast<int>((seed >> 8) % (2 * mean - 1)));
      if (black) {
        line.push_back(static_cast<int16_t>(x));
        line.push_back(
            static_cast<int16_t>(end == width && y % 5 == 2 && y >= pastFrom ? width + 9 : end));
      }
      x = end;
      black = !black;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace testing_rastel
