// Geometry on decoded input: arbitrary bytes are decoded as T.4
// one-dimensional data (lines may end before or beyond the width), then
// clipped, scaled, turned and put through the combined transform with
// parameters from the input, sometimes with an allocation failing.
//
// Input: a 16-byte header, then the coded bytes.
//   0..1   width (1 + value % 3000), 2 height (1 + value % 200)
//   3..10  clip rectangle: four signed bytes scaled by 16 (left, top,
//          right, bottom offsets from the image's corners)
//   11     scale numbers: four 2-bit picks, see kNumbers
//   12     angle pick, see kAngles
//   13     failing acquisition for the combined transform (0: none)
//   14     failing acquisition for the forced turns (value % 8; 0: none)
//   15     bit 0: the turns' AVX2 forms on (where the processor has them)
// Every call must end with a result code, leave no block behind on
// failure, and hand out well-formed run lines on success.  Every turn, by
// each way it can be made, must equal the earlier implementation's turn
// (kept with the unit tests) value for value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "rastel/geometry/geometry.h"
#include "rastel/geometry/turn_simd.h"
#include "rastel/image/rlo_image.h"
#include "rastel/platform/rlo_memory.h"
#include "rastel/platform/test_hooks.h"
#include "tests/unit/geometry/rotate_reference.cpp"

namespace {

struct Data {
  const uint8_t* bytes;
  size_t size;
};

uint32_t RLO_CALLBACK ReadData(void* context, uint32_t offset, void* buffer, uint32_t count) {
  const auto* d = static_cast<const Data*>(context);
  if (offset >= d->size) return 0;
  const size_t n = count < d->size - offset ? count : d->size - offset;
  std::memcpy(buffer, d->bytes + offset, n);
  return static_cast<uint32_t>(n);
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Every line: -1, strictly increasing columns from 0 on, an end value three
// times, all within the line's share of the index (a clipped line may
// carry more after its end), the index within the store.
void CheckImage(const RloImage& image) {
  Check(image.runs && image.lineIndex && image.lineIndex[0] == 0);
  Check(image.lineIndex[image.height] <= image.runsLength);
  for (uint32_t j = 0; j < image.height; ++j) {
    const uint32_t from = image.lineIndex[j], to = image.lineIndex[j + 1];
    Check(to >= from + 4 && to <= image.lineIndex[image.height]);
    const int16_t* l = image.runs + from;
    const uint32_t n = to - from;
    Check(l[0] == -1 && l[1] >= 0);
    uint32_t k = 1;
    while (k + 1 < n && l[k] < l[k + 1]) ++k;
    Check(k + 2 < n && l[k + 1] == l[k] && l[k + 2] == l[k]);
  }
}

void Release(RloImage& image) {
  rastel::BlockFree(image.runs);
  rastel::BlockFree(image.lineIndex);
  image.runs = nullptr;
  image.lineIndex = nullptr;
}

// Turns `image` every way (Rotate, and each transposition by force) and
// checks each against the reference: same code, and on success the same
// header, line index and values.  `failAt` makes that acquisition of the
// forced turns fail; they must then fail cleanly.
void CheckTurns(const RloImage& image, int failAt) {
  struct Way {
    int32_t angle;
    bool clockwise;
    int path;  // -1: through Rotate
  };
  const Way ways[] = {{270, true, -1}, {90, false, -1}, {180, true, -1}, {270, true, 0},
                      {90, false, 0},  {270, true, 1},  {90, false, 1}};
  for (const Way& way : ways) {
    RloImage want{}, got{};
    const int32_t r = rotate_reference::Rotate(&image, &want, way.angle);
    const rastel::TurnPath path = way.path == 0 ? rastel::TurnPath::Runs : rastel::TurnPath::Bits;
    const int32_t q = way.path < 0 ? Rotate(&image, &got, way.angle)
                                   : rastel::TurnRlo(&image, &got, way.clockwise, path);
    Check(r == q);
    if (r == 0) {
      Check(want.width == got.width && want.height == got.height &&
            want.runsLength == got.runsLength);
      Check(want.xResolution == got.xResolution && want.yResolution == got.yResolution);
      Check(std::memcmp(want.lineIndex, got.lineIndex, (want.height + 1) * sizeof(uint32_t)) == 0);
      Check(std::memcmp(want.runs, got.runs, want.lineIndex[want.height] * sizeof(int16_t)) == 0);
      CheckImage(got);
      Release(want);
      Release(got);
    }
    if (way.path >= 0 && failAt > 0) {
      const long blocks = RloTestLiveBlocks();
      RloTestSetFailAt(failAt);
      const int32_t f = rastel::TurnRlo(&image, &got, way.clockwise, path);
      RloTestSetFailAt(0);
      if (f == 0) {
        CheckImage(got);
        Release(got);
      }
      Check(RloTestLiveBlocks() == blocks);
    }
  }
}

// Small factors, a third, and the 16-bit extremes.
const uint32_t kNumbers[4][2] = {{1, 2}, {1, 3}, {3, 2}, {65535, 65534}};
const int32_t kAngles[] = {90, 180, 270, 0, -90, 44, 90 + 65536, 225};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The column-map cache keeps its maps for good: make them all first, for
  // every column, so that block counts show only what the calls leave.
  static const bool warm = [] {
    for (const auto& n : kNumbers) {
      rastel::GetColumnMap(n[0], n[1], 32767);
      rastel::GetColumnMap(n[1], n[0], 32767);
    }
    return true;
  }();
  (void)warm;
  if (size < 16) return 0;
  const uint32_t width = 1 + (data[0] | data[1] << 8) % 3000;
  const uint32_t height = 1 + data[2] % 200;
  Data coded{data + 16, size - 16};
  RloImage image{};
  image.rowsPerStrip = height;
  StripIndex* strips = nullptr;
  const long blocks = RloTestLiveBlocks();
  if (Decompress(&coded, ReadData, static_cast<uint32_t>(coded.size), width, height, CodeT4OneD,
                 &image, &strips) != 0) {
    Check(RloTestLiveBlocks() == blocks);
    return 0;
  }
  image.width = static_cast<uint16_t>(width);
  image.height = static_cast<uint16_t>(height);
  CheckImage(image);
  const long decoded = RloTestLiveBlocks();

  const auto offset = [&](int i) { return static_cast<int8_t>(data[3 + i]) * 16; };
  const ClipRect rect = {offset(0), offset(1), static_cast<int32_t>(width) - 1 + offset(2),
                         static_cast<int32_t>(height) - 1 + offset(3)};
  const uint8_t picks = data[11];
  const uint32_t* xs = kNumbers[picks & 3];
  const uint32_t* ys = kNumbers[(picks >> 2) & 3];
  const bool swapX = picks & 16, swapY = picks & 32;
  const uint32_t xNum = xs[swapX], xDen = xs[!swapX], yNum = ys[swapY], yDen = ys[!swapY];
  const int32_t angle = kAngles[data[12] % 8];

  const int failAt = data[14] % 8;
  rastel::RloTestAllowCpuForms(data[15] & 1 ? ~0u : (data[15] & 2 ? rastel::kCpuSse2 : 0u));
  CheckTurns(image, failAt);
  RloImage out{};
  if (ClipRlo(&image, &out, rect.left, rect.top, rect.right, rect.bottom) == 0) {
    CheckImage(out);
    Check(out.lineIndex[out.height] == out.runsLength);
    CheckTurns(out, failAt);
    RloImage turned{};
    if (Rotate(&out, &turned, angle) == 0) {
      CheckImage(turned);
      Release(turned);
    }
    Release(out);
  }
  Check(RloTestLiveBlocks() == decoded);

  if (Scale(&image, &out, xNum, xDen, yNum, yDen) == 0) {
    CheckImage(out);
    Release(out);
  }
  Check(RloTestLiveBlocks() == decoded);

  for (int32_t turn : {90, 180, 270}) {
    if (Rotate(&image, &out, turn) == 0) {
      CheckImage(out);
      Release(out);
    }
    Check(RloTestLiveBlocks() == decoded);
  }

  if (data[13]) RloTestSetFailAt(data[13] % 24);
  const int32_t r = ScaleRotateAndClipImage(&image, &out, xNum, xDen, yNum, yDen, angle, &rect);
  RloTestSetFailAt(0);
  if (r == 0) {
    CheckImage(out);
    Release(out);
  }
  Check(RloTestLiveBlocks() == decoded);
  Release(image);
  return 0;
}
