// Run lines built from arbitrary bytes, encoded as T.6 and as T.4, must
// decode back: by Decompress to the same run lines (cut or extended to the
// width), and by the plain decoder of the unit tests, which follows the
// codings' definitions and shares nothing with the library, to the same
// pixels.  Some lines end before or beyond the image width, as decoded
// one-dimensional T.4 lines may: they are coded at the width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rastel/image/rlo_image.h"
#include "rastel/platform/rlo_memory.h"
#include "tests/unit/encode/slow_decoder.cpp"

namespace {

struct Bytes {
  const uint8_t* data;
  size_t size;
};

uint32_t RLO_CALLBACK ReadBytes(void* context, uint32_t offset, void* buffer, uint32_t count) {
  const auto* b = static_cast<const Bytes*>(context);
  if (offset >= b->size) return 0;
  const uint32_t n = static_cast<uint32_t>(b->size - offset) < count
                         ? static_cast<uint32_t>(b->size - offset)
                         : count;
  std::memcpy(buffer, b->data + offset, n);
  return n;
}

// The run line of a row of pixels, as the decoders write it.
std::vector<int16_t> LineOf(const testing_rastel::PixelRow& row) {
  std::vector<int16_t> line{-1};
  uint8_t colour = 0;
  for (size_t x = 0; x < row.size(); ++x)
    if (row[x] != colour) {
      line.push_back(static_cast<int16_t>(x));
      colour ^= 1;
    }
  const auto w = static_cast<int16_t>(row.size());
  if (colour) line.push_back(w);
  line.insert(line.end(), colour ? 2 : 3, w);
  return line;
}

struct Input {
  const uint8_t* data;
  size_t size, at = 0;
  uint8_t Next() { return at < size ? data[at++] : 0; }
  bool Empty() const { return at >= size; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const uint8_t shape = in.Next();
  const int width = 1 + ((in.Next() | (in.Next() << 8)) % (shape & 1 ? 14020 : 600));
  const int height = in.Next() % 48;

  std::vector<int16_t> runs;
  std::vector<uint32_t> index;
  testing_rastel::Pixels pixels;
  for (int y = 0; y < height; ++y) {
    index.push_back(static_cast<uint32_t>(runs.size()));
    const uint8_t how = in.Next();
    int edge = width;
    if ((how & 0xC0) == 0xC0) edge = 1 + (how & 0x3F) * width / 64;  // ends early
    if ((how & 0xC0) == 0x80) edge = width + 1 + (how & 0x3F) * 37;  // ends late
    if (edge > 32000) edge = 32000;
    testing_rastel::PixelRow row(width, 0);
    runs.push_back(-1);
    int x = (how & 0x20) ? 0 : -1, count = 0;  // -1: no leading white run of 0
    if (x == 0) {
      runs.push_back(0);
      count = 1;
    } else {
      x = 0;
    }
    while (!in.Empty()) {
      const uint8_t b = in.Next();
      if (b == 0) break;  // the rest of the line in its current colour
      const int run = b < 240 ? 1 + b % 40 : 1 + (b - 240) * 300;
      if (x + run >= edge) break;
      x += run;
      runs.push_back(static_cast<int16_t>(x));
      ++count;
    }
    runs.insert(runs.end(), 3, static_cast<int16_t>(edge));
    // Pixels: black between change count 1-2, 3-4, ..., the last black run
    // ending at the edge; everything past the width is cut.
    const size_t base = index.back() + 1;
    for (int k = 0; k < count; k += 2) {
      const int s = runs[base + k], e = k + 1 < count ? runs[base + k + 1] : edge;
      for (int p = s; p < e && p < width; ++p) row[p] = 1;
    }
    pixels.push_back(row);
  }
  index.push_back(static_cast<uint32_t>(runs.size()));

  RloImage image{};
  image.type = TypeRuns;
  image.width = static_cast<uint16_t>(width);
  image.height = static_cast<uint16_t>(height);
  runs.push_back(0);  // never an empty block
  image.runs = static_cast<int16_t*>(rastel::BlockAlloc(runs.size() * 2));
  image.lineIndex = static_cast<uint32_t*>(rastel::BlockAlloc(index.size() * 4));
  std::memcpy(image.runs, runs.data(), runs.size() * 2);
  std::memcpy(image.lineIndex, index.data(), index.size() * 4);
  image.runsLength = static_cast<uint32_t>(runs.size() - 1);

  for (uint32_t code : {uint32_t{CodeT6}, uint32_t{CodeT4OneD}}) {
    RloImage coded{};
    if (Compress(&image, &coded, code) != 0) std::abort();
    const auto* p = reinterpret_cast<const uint8_t*>(coded.runs);
    const std::vector<uint8_t> bytes(p, p + coded.runsLength);
    rastel::BlockFree(coded.runs);
    testing_rastel::Pixels decoded;
    const bool ok = code == CodeT6 ? slow_decoder::DecodeT6(bytes, width, height, decoded)
                                   : slow_decoder::DecodeT4(bytes, width, height, decoded);
    if (!ok || decoded != pixels) std::abort();

    RloImage back{};
    back.msbFirst = 1;
    StripIndex* strips = nullptr;
    Bytes source{bytes.data(), bytes.size()};
    if (Decompress(&source, ReadBytes, static_cast<uint32_t>(bytes.size()),
                   static_cast<uint32_t>(width), static_cast<uint32_t>(height), code, &back,
                   &strips) != 0)
      std::abort();
    for (int y = 0; y < height; ++y) {
      const std::vector<int16_t> want = LineOf(pixels[y]);
      const uint32_t from = back.lineIndex[y], to = back.lineIndex[y + 1];
      if (to - from != want.size() ||
          std::memcmp(back.runs + from, want.data(), want.size() * 2) != 0)
        std::abort();
    }
    rastel::BlockFree(back.runs);
    rastel::BlockFree(back.lineIndex);
  }
  rastel::BlockFree(image.runs);
  rastel::BlockFree(image.lineIndex);
  return 0;
}
