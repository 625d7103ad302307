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

#include "between.h"
#include "pages.h"

namespace {

void Ours(benchmark::State& state, const char* name, int op) {
  const bench_pages::Page& page = bench_pages::PageFor(name);
  RloImage image = bench_pages::ImageOf(page);
  // The view: a 1024 x 768 window at 1/3, turned a quarter, shows
  // 768 x 1024 screen pixels of the unturned page, 2304 x 3072 source pixels.
  const ClipRect view = {0, 0, 3 * 768 - 1, 3 * 1024 - 1};
  for (auto _ : state) {
    state.PauseTiming();
    bench_pages::OtherWork();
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
  const bench_pages::Page& page = bench_pages::PageFor(name);
  PIX* pix = bench_pages::PixOf(page);
  for (auto _ : state) {
    state.PauseTiming();
    bench_pages::OtherWork();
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
