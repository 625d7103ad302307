/*
 * Reads benchmark pages from binary PBM files and turns their pixels into run lines. LoadPage
 * caches each page for the life of the process, so its file is read once; ImageOf builds a new
 * image from such a page on every call. The image's two arrays are locked global memory blocks
 * that the caller holds until FreeImage gives them back.
 */
#include "pages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace bench_pages {

namespace {
void* Block(size_t bytes) { return GlobalLock(GlobalAlloc(GMEM_MOVEABLE, bytes)); }
// An image keeps just the locked pointer, so the handle is looked up from it; the block is
// unlocked before it is freed.
void Release(const void* p) {
  if (!p) return;
  HGLOBAL h = GlobalHandle(p);
  GlobalUnlock(h);
  GlobalFree(h);
}
}  // namespace

const Page& LoadPage(const std::string& name) {
  static std::map<std::string, Page> pages;
  auto it = pages.find(name);
  if (it != pages.end()) return it->second;
  const char* dir = std::getenv("RASTEL_PAGES");
  if (!dir) {
    std::fprintf(stderr,
                 "RASTEL_PAGES is not set: run scripts/bench.sh, or scripts/make-pages.sh DIR\n");
    std::exit(2);
  }
  std::ifstream in(std::string(dir) + "/" + name + ".pbm", std::ios::binary);
  std::string magic;
  Page page;
  in >> magic;
  // Skip comments between the header fields.
  auto field = [&in]() {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    int v = 0;
    in >> v;
    return v;
  };
  page.width = field();
  page.height = field();
  // Exactly one whitespace byte ends the header. Skipping more could swallow pixel bytes that
  // happen to equal a space or line break.
  in.get();
  if (magic != "P4" || page.width <= 0 || page.height <= 0) {
    std::fprintf(stderr, "cannot read page %s from %s\n", name.c_str(), dir);
    std::exit(2);
  }
  page.packed.resize(static_cast<size_t>((page.width + 7) / 8) * page.height);
  in.read(reinterpret_cast<char*>(page.packed.data()),
          static_cast<std::streamsize>(page.packed.size()));
  return pages[name] = page;
}

RloImage ImageOf(const Page& page) {
  std::vector<int16_t> values;
  std::vector<uint32_t> index;
  const int stride = (page.width + 7) / 8;
  for (int y = 0; y < page.height; ++y) {
    index.push_back(static_cast<uint32_t>(values.size()));
    // A line is -1, the columns where the colour changes, starting from white, then the width
    // three times. At width 8, the row 00111000 gives -1, 2, 5, 8, 8, 8 and an all-black row gives
    // -1, 0, 8, 8, 8.
    values.push_back(-1);
    int colour = 0;
    for (int x = 0; x < page.width; ++x) {
      int bit = (page.packed[static_cast<size_t>(y) * stride + x / 8] >> (7 - x % 8)) & 1;
      if (bit != colour) {
        values.push_back(static_cast<int16_t>(x));
        colour = bit;
      }
    }
    const auto w = static_cast<int16_t>(page.width);
    if (colour) values.push_back(w);
    for (int i = colour ? 2 : 3; i > 0; --i) values.push_back(w);
  }
  // The extra entry gives the last line an end, so line y spans lineIndex[y] to lineIndex[y + 1].
  index.push_back(static_cast<uint32_t>(values.size()));
  RloImage image{};
  image.type = TypeRuns;
  image.width = static_cast<uint16_t>(page.width);
  image.height = static_cast<uint16_t>(page.height);
  image.runs = static_cast<int16_t*>(Block(values.size() * 2));
  image.lineIndex = static_cast<uint32_t*>(Block(index.size() * 4));
  std::memcpy(image.runs, values.data(), values.size() * 2);
  std::memcpy(image.lineIndex, index.data(), index.size() * 4);
  image.runsLength = static_cast<uint32_t>(values.size());
  return image;
}

void FreeImage(RloImage& image) {
  Release(image.runs);
  Release(image.lineIndex);
  image.runs = nullptr;
  image.lineIndex = nullptr;
}

}  // namespace bench_pages
