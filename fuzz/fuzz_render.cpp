// Views of arbitrary pages: black and white and grey, at scale numbers,
// angles, rectangles and points from the input, on screens of 8, 16 and 32
// bits, sometimes with an acquisition failing.
//
// Input: a 20-byte header, then the pixels (1 bit each, rows padded to bytes).
//   0      width - 1 (1..256)        1      height - 1 (1..256, at most 64 used)
//   2..5   xNum, xDen, yNum, yDen: 0..255 each (0 is a bad scale number)
//   6..7   angle, signed 16-bit (little-endian)
//   8..15  rectangle: left, top, right, bottom, signed 16-bit each
//   16..17 point x, y: signed bytes scaled by 4
//   18     screen: 8, 16 or 32 bits (value % 3); grey asked when bit 7 is set;
//          raw lines when bit 6 is set
//   19     failing acquisition (0: none)
// Every call must end with one of its result codes and leave no block or
// device object behind.
//
// Raw lines: after a blank first line, lines of up to 32 values each taken
// from the input as they stand (out of order, negative, beyond the width:
// whatever a damaged decode might leave), each closed by the width three
// times.  The monochrome expansion of such an image must be byte for byte
// the run-by-run one, and the grey drawer must stay within its blocks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rastel/image/rlo_image.h"
#include "rastel/platform/rlo_memory.h"
#include "rastel/platform/test_hooks.h"
#include "rastel/render/grey.h"
#include "rastel/render/run_bits.h"
#include "tests/unit/render/reference_expand.h"
// The reference expansion is compiled into the target itself.
#include "tests/unit/render/reference_expand.cpp"

namespace {

int16_t Int16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// Run lines of the pixels (1 = black) as one run store and line index.
RloImage MakeImage(int width, int height, const uint8_t* bits, size_t size) {
  std::vector<int16_t> values;
  std::vector<uint32_t> index;
  const int stride = (width + 7) / 8;
  for (int y = 0; y < height; ++y) {
    index.push_back(static_cast<uint32_t>(values.size()));
    values.push_back(-1);
    int colour = 0;
    for (int x = 0; x < width; ++x) {
      const size_t at = static_cast<size_t>(y) * stride + x / 8;
      const int bit = at < size ? (bits[at] >> (7 - x % 8)) & 1 : 0;
      if (bit != colour) {
        values.push_back(static_cast<int16_t>(x));
        colour = bit;
      }
    }
    // A run reaching the edge is closed by the first of the three edges.
    values.push_back(static_cast<int16_t>(width));
    values.push_back(static_cast<int16_t>(width));
    values.push_back(static_cast<int16_t>(width));
  }
  index.push_back(static_cast<uint32_t>(values.size()));
  RloImage image{};
  image.type = TypeRuns;
  image.width = static_cast<uint16_t>(width);
  image.height = static_cast<uint16_t>(height);
  image.runs = static_cast<int16_t*>(rastel::BlockAlloc(values.size() * sizeof(int16_t)));
  image.lineIndex = static_cast<uint32_t*>(rastel::BlockAlloc(index.size() * sizeof(uint32_t)));
  if (!image.runs || !image.lineIndex) std::abort();
  std::copy(values.begin(), values.end(), image.runs);
  std::copy(index.begin(), index.end(), image.lineIndex);
  image.runsLength = static_cast<uint32_t>(values.size());
  return image;
}

// Raw lines from the input (see above): value count per line from one
// byte, then the values, two bytes each.
RloImage MakeRawImage(int width, int height, const uint8_t* data, size_t size) {
  std::vector<int16_t> values;
  std::vector<uint32_t> index;
  size_t at = 0;
  for (int y = 0; y < height; ++y) {
    index.push_back(static_cast<uint32_t>(values.size()));
    values.push_back(-1);
    const int count = y == 0 || at >= size ? 0 : data[at++] % 33;
    for (int i = 0; i < count && at + 1 < size; ++i, at += 2) values.push_back(Int16(data + at));
    for (int i = 0; i < 3; ++i) values.push_back(static_cast<int16_t>(width));
  }
  index.push_back(static_cast<uint32_t>(values.size()));
  RloImage image{};
  image.type = TypeRuns;
  image.width = static_cast<uint16_t>(width);
  image.height = static_cast<uint16_t>(height);
  image.runs = static_cast<int16_t*>(rastel::BlockAlloc(values.size() * sizeof(int16_t)));
  image.lineIndex = static_cast<uint32_t*>(rastel::BlockAlloc(index.size() * sizeof(uint32_t)));
  if (!image.runs || !image.lineIndex) std::abort();
  std::copy(values.begin(), values.end(), image.runs);
  std::copy(index.begin(), index.end(), image.lineIndex);
  image.runsLength = static_cast<uint32_t>(values.size());
  return image;
}

void Expect(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 20) return 0;
  const int width = 1 + data[0], height = 1 + data[1] % 64;
  const uint32_t xNum = data[2], xDen = data[3], yNum = data[4], yDen = data[5];
  const int32_t angle = Int16(data + 6);
  const ClipRect rect{Int16(data + 8), Int16(data + 10), Int16(data + 12), Int16(data + 14)};
  const int32_t x = static_cast<int8_t>(data[16]) * 4, y = static_cast<int8_t>(data[17]) * 4;
  const int depths[3] = {8, 16, 32};
  const bool grey = data[18] & 0x80;
  const long failAt = data[19];

  RloSetScreen(1024, 768, depths[data[18] % 3]);
  rastel::RloTestForgetGrey();
  if (data[18] & 0x40) {
    RloImage image = MakeRawImage(width, height, data + 20, size - 20);
    const size_t bytes = static_cast<size_t>((width + 31) / 32) * 4 * height;
    std::vector<uint8_t> ours(bytes), reference(bytes);
    render_test::ReferenceExpand(&image, reference.data());
    for (bool avx2 : {true, false}) {
      rastel::RloTestUseRunGroupsAvx2(avx2);
      ExpandRlosToBitmap(&image, ours.data());
      Expect(ours == reference);
    }
    rastel::RloTestUseRunGroupsAvx2(true);
    HDC screen = GetDC(GetDesktopWindow());
    HDC dc = CreateCompatibleDC(screen);
    // The AVX2 groups of runs and the portable loop draw the same pixels,
    // each on a canvas of its own made alike.
    std::vector<uint8_t> shown[2];
    for (int pass = 0; pass < 2; ++pass) {
      rastel::RloTestUseRunGroupsAvx2(pass == 0);
      HBITMAP canvas = CreateCompatibleBitmap(screen, 64, 64);
      HGDIOBJ old = SelectObject(dc, canvas);
      const int32_t r =
          DrawGreyClipImageAtPoint(dc, &image, xNum, xDen, yNum, yDen, angle, &rect, x, y);
      Expect(r == 0 || (r >= 100 && r <= 102) || r == 106);
      shown[pass].resize(64 * 64 * 4);
      GetBitmapBits(canvas, static_cast<LONG>(shown[pass].size()), shown[pass].data());
      SelectObject(dc, old);
      DeleteObject(canvas);
    }
    rastel::RloTestUseRunGroupsAvx2(true);
    Expect(shown[0] == shown[1]);
    DeleteDC(dc);
    ReleaseDC(GetDesktopWindow(), screen);
    rastel::BlockFree(image.runs);
    rastel::BlockFree(image.lineIndex);
    return 0;
  }
  RloImage image = MakeImage(width, height, data + 20, size - 20);
  HDC screen = GetDC(GetDesktopWindow());
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, 64, 64);
  HGDIOBJ old = SelectObject(dc, canvas);
  const long blocks = RloTestLiveBlocks(), objects = RloTestLiveGdiObjects();

  RloTestSetFailAt(failAt);
  int32_t r = DrawClipImageAtPoint(dc, &image, xNum, xDen, yNum, yDen, angle, &rect, x, y, grey);
  Expect(r == 0 || (r >= 100 && r <= 102) || r == 106);
  RloTestSetFailAt(failAt);
  r = DrawGreyClipImageAtPoint(dc, &image, xNum, xDen, yNum, yDen, angle, &rect, x, y);
  Expect(r == 0 || (r >= 100 && r <= 102) || r == 106);
  RloTestSetFailAt(failAt);
  HBITMAP bitmap = nullptr;
  uint8_t* bits = nullptr;
  r = GetBitmapOfRect(&image, xNum, xDen, yNum, yDen, angle, &rect, &bitmap, &bits);
  Expect(r == 0 || r == 101 || r == 102);
  RloTestSetFailAt(0);
  if (r == 0) {
    Expect(bitmap != nullptr && bits != nullptr);
    DeleteObject(bitmap);
    rastel::BlockFree(bits);
  }
  // A column map made on the way stays in the cache for the process (one
  // per ratio across); nothing else may remain.
  Expect(RloTestLiveBlocks() <= blocks + 2);
  Expect(RloTestLiveGdiObjects() == objects);

  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
  ReleaseDC(GetDesktopWindow(), screen);
  rastel::BlockFree(image.runs);
  rastel::BlockFree(image.lineIndex);
  return 0;
}
