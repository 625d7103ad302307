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

#include "between.h"
#include "pages.h"
#include "rastel/render/coverage.h"

namespace {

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
  const bench_pages::Page& page = bench_pages::PageFor(name);
  RloImage image = bench_pages::ImageOf(page);
  const ClipRect rect{0, 0, page.width - 1, page.height - 1};
  uint32_t w = 0, h = 0;
  const CoverageCall coverage = Coverage();
  coverage(&image, num, den, num, den, 0, &rect, nullptr, 0, &w, &h);
  std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
  for (auto _ : state) {
    state.PauseTiming();
    bench_pages::OtherWork();
    state.ResumeTiming();
    if (coverage(&image, num, den, num, den, 0, &rect, grey.data(), w, &w, &h) != 0) {
      state.SkipWithError("RloCoverage failed");
      break;
    }
    benchmark::DoNotOptimize(grey.data());
  }
  bench_pages::CountPixels(state, page);
  bench_pages::FreeImage(image);
}

void Leptonica(benchmark::State& state, const char* name, uint32_t num, uint32_t den) {
  const bench_pages::Page& page = bench_pages::PageFor(name);
  PIX* pix = bench_pages::PixOf(page);
  const float scale = static_cast<float>(num) / static_cast<float>(den);
  for (auto _ : state) {
    state.PauseTiming();
    bench_pages::OtherWork();
    state.ResumeTiming();
    PIX* grey = pixScaleToGray(pix, scale);
    benchmark::DoNotOptimize(grey);
    pixDestroy(&grey);
  }
  bench_pages::CountPixels(state, page);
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
