/*
 * Unsettles caches and branch prediction between timed calls, and prepares page data for both
 * sides of a comparison. Function-local statics hold the environment switch, scratch area and cut
 * page after first use; each PixOf result is the caller's to destroy.
 */
#include "between.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench_pages {

void OtherWork() {
  static const bool backToBack = [] {
    const char* v = std::getenv("RASTEL_BENCH_BACK_TO_BACK");
    return v && std::strcmp(v, "1") == 0;
  }();
  if (backToBack) return;
  static std::vector<uint8_t> area(48u << 20);
  uint32_t seed = 12345, sum = 0;
  for (size_t i = 0; i < area.size(); i += 64) {
    seed = seed * 1103515245 + 12345;
    area[i] = static_cast<uint8_t>(seed >> 24);
  }
  for (int i = 0; i < 400000; ++i) {
    seed = seed * 1103515245 + 12345;
    // Bit 16 decides because this generator's lowest bit merely alternates, which a predictor
    // learns; the 20-bit index stays inside the area.
    if ((seed >> 16) & 1)
      sum += area[(seed >> 8) & 0xFFFFF];
    else
      sum ^= seed;
  }
  benchmark::DoNotOptimize(sum);
}

const Page& PageFor(const std::string& name) {
  if (name != "concentrated200") return LoadPage(name);
  static const Page page = [] {
    // A copy, so clearing pixels leaves the loaded page intact.
    Page p = LoadPage("dense200");
    const size_t stride = (p.width + 7) / 8;
    const int keepW = p.width * 42 / 100, keepH = p.height * 42 / 100;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        if (x >= keepW || y >= keepH)
          p.packed[y * stride + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    return p;
  }();
  return page;
}

PIX* PixOf(const Page& page) {
  PIX* pix = pixCreate(page.width, page.height, 1);
  const size_t stride = (page.width + 7) / 8;
  auto* data = reinterpret_cast<uint8_t*>(pixGetData(pix));
  const int wpl = pixGetWpl(pix);
  // Row lengths differ: 1700 pixels take 213 packed bytes but 54 words, 216 bytes, in Leptonica.
  for (int y = 0; y < page.height; ++y)
    std::memcpy(data + static_cast<size_t>(y) * wpl * 4, page.packed.data() + y * stride, stride);
  pixEndianByteSwap(pix);  // Leptonica keeps pixels in native 32-bit words
  return pix;
}

void CountPixels(benchmark::State& state, const Page& page) {
  // Pixels per iteration; the flag multiplies by iterations and divides by time.
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(page.width) * page.height / 1e6,
                                               benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace bench_pages
