// Geometry on real pages beside Leptonica, the library a user would pick
// for turning and scaling bilevel pages: quarter and half turns, scaling
// by 1/2 and 1/3, and a typical screen view (clip, 1/3, quarter turn).
// Each call follows other work, as in a program that turns a page now and
// then, not the same page thousands of times back to back
// (RASTEL_BENCH_BACK_TO_BACK=1 leaves the other work out, for comparison
// with figures taken that way).
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "pages.h"

namespace {

// The bench pages, and a drawing in one part of a page: the dense 200 dpi
// page kept only in its top left 42 % across and down (a sixth of the
// page, below the average density that would turn the whole page by
// bits), white elsewhere.
const bench_pages::Page& PageFor(const std::string& name) {
  if (name != "concentrated200") return bench_pages::LoadPage(name);
  static const bench_pages::Page page = [] {
    bench_pages::Page p = bench_pages::LoadPage("dense200");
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

// What a program does between two turns: other work that evicts the caches
// (48 MB written and read) and trains the branch predictor on other
// branches (a few hundred thousand unpredictable ones).  Not timed.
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
    if ((seed >> 16) & 1)
      sum += area[(seed >> 8) & 0xFFFFF];
    else
      sum ^= seed;
  }
  benchmark::DoNotOptimize(sum);
}

// The page as a 1-bit Leptonica image (1 = black, as in PBM).
PIX* PixOf(const bench_pages::Page& page) {
  PIX* pix = pixCreate(page.width, page.height, 1);
  const size_t stride = (page.width + 7) / 8;
  auto* data = reinterpret_cast<uint8_t*>(pixGetData(pix));
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < page.height; ++y)
    std::memcpy(data + static_cast<size_t>(y) * wpl * 4, page.packed.data() + y * stride, stride);
  pixEndianByteSwap(pix);  // Leptonica keeps pixels in native 32-bit words
  return pix;
}

void Ours(benchmark::State& state, const char* name, int op) {
  const bench_pages::Page& page = PageFor(name);
  RloImage image = bench_pages::ImageOf(page);
  // The view: a 1024 x 768 window at 1/3, turned a quarter, shows
  // 768 x 1024 screen pixels of the unturned page, 2304 x 3072 source pixels.
  const ClipRect view = {0, 0, 3 * 768 - 1, 3 * 1024 - 1};
  for (auto _ : state) {
    state.PauseTiming();
    OtherWork();
    state.ResumeTiming();
    RloImage out{};
    int32_t r = 0;
    switch (op) {
      case 0:
        r = Rotate(&image, &out, 270);
        break;
      case 1:
        r = Rotate(&image, &out, 90);
        break;
      case 2:
        r = Rotate(&image, &out, 180);
        break;
      case 3:
        r = Scale(&image, &out, 1, 2, 1, 2);
        break;
      case 4:
        r = Scale(&image, &out, 1, 3, 1, 3);
        break;
      case 5:
        r = ScaleRotateAndClipImage(&image, &out, 1, 3, 1, 3, 90, &view);
        break;
    }
    if (r != 0) {
      state.SkipWithError("geometry failed");
      break;
    }
    benchmark::DoNotOptimize(out.runs);
    bench_pages::FreeImage(out);
  }
  bench_pages::FreeImage(image);
}

void Theirs(benchmark::State& state, const char* name, int op) {
  const bench_pages::Page& page = PageFor(name);
  PIX* pix = PixOf(page);
  for (auto _ : state) {
    state.PauseTiming();
    OtherWork();
    state.ResumeTiming();
    PIX* out = nullptr;
    switch (op) {
      case 0:
        out = pixRotate90(pix, 1);
        break;
      case 1:
        out = pixRotate90(pix, -1);
        break;
      case 2:
        out = pixRotate180(nullptr, pix);
        break;
      case 3:
        out = pixScaleBinary(pix, 0.5f, 0.5f);
        break;
      case 4:
        out = pixScaleBinary(pix, 1.0f / 3, 1.0f / 3);
        break;
      case 5: {
        BOX* box = boxCreate(0, 0, 3 * 768, 3 * 1024);
        PIX* clipped = pixClipRectangle(pix, box, nullptr);
        PIX* scaled = pixScaleBinary(clipped, 1.0f / 3, 1.0f / 3);
        out = pixRotate90(scaled, -1);
        pixDestroy(&scaled);
        pixDestroy(&clipped);
        boxDestroy(&box);
        break;
      }
    }
    if (!out) {
      state.SkipWithError("leptonica failed");
      break;
    }
    benchmark::DoNotOptimize(pixGetData(out));
    pixDestroy(&out);
  }
  pixDestroy(&pix);
}

const bool registered = [] {
  const char* const ops[] = {"rotate_cw", "rotate_ccw", "rotate_180",
                             "scale_1_2", "scale_1_3",  "view_1024x768_third_90"};
  std::vector<const char*> names(std::begin(bench_pages::kPages), std::end(bench_pages::kPages));
  names.push_back("concentrated200");
  for (int op = 0; op < 6; ++op)
    for (const char* name : names) {
      if (op > 1 && std::string(name) == "concentrated200") continue;  // turns only
      const std::string base = std::string(ops[op]) + ":" + name;
      benchmark::RegisterBenchmark((base + ":rastel").c_str(), Ours, name, op)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((base + ":leptonica").c_str(), Theirs, name, op)
          ->Unit(benchmark::kMicrosecond);
    }
  return true;
}();

}  // namespace
