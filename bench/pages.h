// Real pages for the benchmarks: the PBM pages of scripts/make-pages.sh
// (RASTEL_PAGES) as pixels and as decoded run-line images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rastel/image/rlo_image.h"

namespace bench_pages {

struct Page {
  int width = 0, height = 0;
  std::vector<uint8_t> packed;  // PBM rows: (width + 7) / 8 bytes, 1 = black, msb left
};

// The page DIR/NAME.pbm of RASTEL_PAGES; exits with a message when missing.
const Page& LoadPage(const std::string& name);

// A decoded image of the page (runs and lineIndex are movable blocks; free
// them with FreeImage).
RloImage ImageOf(const Page& page);
void FreeImage(RloImage& image);

// The pages every benchmark runs on.
inline const char* const kPages[] = {"text200",  "text300",   "dense200", "dense300",
                                     "dense600", "dense1200", "photo200", "photo1200"};

}  // namespace bench_pages
