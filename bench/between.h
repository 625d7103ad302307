// What the benchmarks share beside the pages: the other work a program
// does between two calls, the page with its ink in one part, the page as a
// Leptonica image, and the pixel-rate counter.
#pragma once

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <string>

#include "pages.h"

namespace bench_pages {

// What a program's other work puts between two calls: 48 MB written and
// read (the caches evicted) and a few hundred thousand unpredictable
// branches (the branch predictor trained on other branches).  Not timed.
// RASTEL_BENCH_BACK_TO_BACK=1 leaves it out, for comparison with figures
// taken back to back.
void OtherWork();

// The bench page NAME, or "concentrated200": the dense 200 dpi page kept
// only in its top left 42 % across and down (a sixth of the page), white
// elsewhere.
const Page& PageFor(const std::string& name);

// The page as a 1-bit Leptonica image (1 = black, as in PBM).
PIX* PixOf(const Page& page);

// The page's pixels per second, as the counter "Mpx/s".
void CountPixels(benchmark::State& state, const Page& page);

}  // namespace bench_pages
