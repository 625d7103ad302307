// The exact coverage of every view pixel (RloCoverage) beside Leptonica's
// reduction of the same page to grey by the same factor (pixScaleToGray,
// its general-ratio call), at the ratios the tool and the Python binding
// use: 1/2, 1/3, 1/4 and 1/8, a fitted 22/59 and a near-1 19/20.  Each
// call follows other work that evicts the caches and retrains the branch
// predictor, as a program makes one view among other work.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <leptonica/allheaders.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pages.h"
#include "rastel/render/coverage.h"

namespace {

// The bench pages, and a drawing in one part of a page: the dense 200 dpi
// page kept only in its top left 42 % across and down, white elsewhere.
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

void Pixels(benchmark::State& state, const bench_pages::Page& page) {
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(page.width) * page.height / 1e6,
                                               benchmark::Counter::kIsIterationInvariantRate);
}

// What a program's other work puts between two views: 48 MB written and
// read (the caches evicted) and a few hundred thousand unpredictable
// branches.
void OtherWork() {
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

// The RloCoverage measured: this build's, or that of the library named by
// RASTEL_BENCH_LIBRARY (an older build, to compare).
using CoverageCall = decltype(&RloCoverage);
CoverageCall Coverage() {
  static const CoverageCall call = [] {
    const char* other = std::getenv("RASTEL_BENCH_LIBRARY");
    if (!other) return &RloCoverage;
    void* handle = dlmopen(LM_ID_NEWLM, other, RTLD_NOW | RTLD_LOCAL);
    void* found = handle ? dlsym(handle, "RloCoverage") : nullptr;
    if (!found) {
      std::fprintf(stderr, "bench_coverage: no RloCoverage in %s: %s\n", other, dlerror());
      std::exit(2);
    }
    return reinterpret_cast<CoverageCall>(found);
  }();
  return call;
}

void Ours(benchmark::State& state, const char* name, uint32_t num, uint32_t den) {
  const bench_pages::Page& page = PageFor(name);
  RloImage image = bench_pages::ImageOf(page);
  const ClipRect rect{0, 0, page.width - 1, page.height - 1};
  uint32_t w = 0, h = 0;
  const CoverageCall coverage = Coverage();
  coverage(&image, num, den, num, den, 0, &rect, nullptr, 0, &w, &h);
  std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
  for (auto _ : state) {
    state.PauseTiming();
    OtherWork();
    state.ResumeTiming();
    if (coverage(&image, num, den, num, den, 0, &rect, grey.data(), w, &w, &h) != 0) {
      state.SkipWithError("RloCoverage failed");
      break;
    }
    benchmark::DoNotOptimize(grey.data());
  }
  Pixels(state, page);
  bench_pages::FreeImage(image);
}

void Leptonica(benchmark::State& state, const char* name, uint32_t num, uint32_t den) {
  const bench_pages::Page& page = PageFor(name);
  PIX* pix = PixOf(page);
  const float scale = static_cast<float>(num) / static_cast<float>(den);
  for (auto _ : state) {
    state.PauseTiming();
    OtherWork();
    state.ResumeTiming();
    PIX* grey = pixScaleToGray(pix, scale);
    benchmark::DoNotOptimize(grey);
    pixDestroy(&grey);
  }
  Pixels(state, page);
  pixDestroy(&pix);
}

const bool registered = [] {
  std::vector<const char*> names(std::begin(bench_pages::kPages), std::end(bench_pages::kPages));
  names.push_back("concentrated200");
  const std::pair<uint32_t, uint32_t> ratios[] = {{1, 2}, {1, 3},   {1, 4},
                                                  {1, 8}, {22, 59}, {19, 20}};
  for (auto [num, den] : ratios)
    for (const char* name : names) {
      const std::string op =
          "cover_" + std::to_string(num) + "_" + std::to_string(den) + ":" + name;
      benchmark::RegisterBenchmark((op + ":rastel").c_str(), Ours, name, num, den)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((op + ":leptonica").c_str(), Leptonica, name, num, den)
          ->Unit(benchmark::kMicrosecond);
    }
  return true;
}();

}  // namespace
