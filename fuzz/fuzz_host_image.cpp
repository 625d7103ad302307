// Run-line images as a host might hand them over, made straight from the
// input: lines that break the format, a line index that runs backwards,
// points past the values in use or gives lines too short or too long.  The
// only promise kept is the one every host must keep: the run store holds
// the values in use (lineIndex[height]) and runsLength of them.  Every
// operation must end with a result code, read and write only inside its
// blocks (the store is allocated at exactly its size) and leave no block
// behind.  Drawing, grey views included, goes to a memory device context.
//
// Input:
//   0      height (1 + value % 12)
//   1      width (1 + value % 64)
//   2..    height + 1 index bytes: entry = value % (values + 6), where the
//          last is taken at most `values`
//   then   the values, one signed byte each
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rastel/image/rlo_image.h"
#include "rastel/platform/rlo_memory.h"

namespace {

void Release(RloImage& image) {
  rastel::BlockFree(image.runs);
  rastel::BlockFree(image.lineIndex);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t height = 1 + data[0] % 12;
  const uint32_t width = 1 + data[1] % 64;
  if (size < 2 + height + 1) return 0;
  const uint8_t* indexBytes = data + 2;
  const uint8_t* valueBytes = indexBytes + height + 1;
  const size_t values = size - 2 - (height + 1);
  if (values == 0) return 0;

  RloImage src{};
  src.type = TypeRuns;
  src.width = static_cast<uint16_t>(width);
  src.height = static_cast<uint16_t>(height);
  src.xResolution = src.yResolution = 200;
  src.runs = static_cast<int16_t*>(rastel::BlockAlloc(values * sizeof(int16_t)));
  src.lineIndex = static_cast<uint32_t*>(rastel::BlockAlloc((height + 1) * sizeof(uint32_t)));
  if (!src.runs || !src.lineIndex) {
    Release(src);
    return 0;
  }
  for (size_t k = 0; k < values; ++k)
    src.runs[k] = static_cast<int16_t>(static_cast<int8_t>(valueBytes[k]));
  for (uint32_t i = 0; i <= height; ++i)
    src.lineIndex[i] = static_cast<uint32_t>(indexBytes[i] % (values + 6));
  if (src.lineIndex[height] > values) src.lineIndex[height] = static_cast<uint32_t>(values);
  src.runsLength = src.lineIndex[height];

  RloImage dst{};
  auto check = [&](int32_t result) {
    if (result == RloSuccess) Release(dst);
    dst = RloImage{};
  };
  check(ClipRlo(&src, &dst, 1, 0, static_cast<int32_t>(width) - 2, static_cast<int32_t>(height)));
  for (int32_t angle : {90, 180, 270}) check(Rotate(&src, &dst, angle));
  check(Scale(&src, &dst, 1, 2, 1, 2));
  check(Scale(&src, &dst, 4, 5, 4, 5));
  check(Scale(&src, &dst, 3, 1, 2, 1));
  const ClipRect rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  for (int32_t angle : {0, 90, 180, 270}) {
    check(ScaleRotateAndClipImage(&src, &dst, 1, 2, 1, 2, angle, &rect));
    check(ScaleRotateAndClipImage(&src, &dst, 1, 1, 1, 1, angle, &rect));
  }
  for (uint32_t code : {static_cast<uint32_t>(CodeT6), static_cast<uint32_t>(CodeT4OneD)}) {
    RloImage coded{};
    if (Compress(&src, &coded, code) == RloSuccess) rastel::BlockFree(coded.runs);
  }
  HDC screen = GetDC(GetDesktopWindow());
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, 64, 64);
  HGDIOBJ old = SelectObject(dc, canvas);
  for (int32_t angle : {0, 90, 180, 270}) {
    DrawImage(dc, &src, 1, 1, 1, 1, angle);
    DrawImage(dc, &src, 1, 2, 1, 2, angle);
    DrawClipImageAtPoint(dc, &src, 1, 1, 1, 1, angle, &rect, 0, 0, 0);
    for (uint32_t den : {2u, 3u, 4u})
      DrawGreyClipImageAtPoint(dc, &src, 1, den, 1, den, angle, &rect, 0, 0);
    HBITMAP bitmap = nullptr;
    uint8_t* bitmapBits = nullptr;
    if (GetBitmapOfRect(&src, 1, 1, 1, 1, angle, &rect, &bitmap, &bitmapBits) == RloSuccess) {
      DeleteObject(bitmap);
      rastel::BlockFree(bitmapBits);
    }
  }
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
  ReleaseDC(GetDesktopWindow(), screen);
  int32_t white = 0;
  IsWhiteImage(&src, 1, &white);
  std::vector<uint8_t> bits(static_cast<size_t>(height) * ((width + 31) / 32) * 4);
  ExpandRlosToBitmap(&src, bits.data());
  Release(src);
  return 0;
}
