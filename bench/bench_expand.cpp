// Expansion of run lines into a monochrome raster, the step behind every
// screen paint.  Reported in megapixels per second; the decoding benchmarks
// measure decoding plus this expansion against libtiff.
#include <benchmark/benchmark.h>

#include <vector>

#include "pages.h"

namespace {

void Expand(benchmark::State& state, const char* name) {
  const bench_pages::Page& page = bench_pages::LoadPage(name);
  RloImage image = bench_pages::ImageOf(page);
  std::vector<uint8_t> bits(static_cast<size_t>((page.width + 31) / 32) * 4 * page.height);
  for (auto _ : state) {
    ExpandRlosToBitmap(&image, bits.data());
    benchmark::DoNotOptimize(bits.data());
  }
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(page.width) * page.height / 1e6,
                                               benchmark::Counter::kIsIterationInvariantRate);
  bench_pages::FreeImage(image);
}

const bool registered = [] {
  for (const char* name : bench_pages::kPages)
    benchmark::RegisterBenchmark((std::string("expand:") + name + ":rastel").c_str(), Expand, name)
        ->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
