// Encoding real pages: Compress as T.6 and as T.4 one-dimensional, beside
// libtiff's Group 4 and Group 3 encoders writing the same pixels through
// TIFFWriteEncodedStrip into memory.  Each encoder starts from its own
// library's form of the page (run lines for rastel, packed rows for
// libtiff).  The rastel entries carry the size of their data and its ratio
// to libtiff's on the same page ("size/libtiff" below 1: ours is smaller).
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "pages.h"
#include "tiff_memory.h"

namespace {

using bench_tiff::MemoryFile;

// libtiff's encoding of the page; returns the data bytes of the strip.
uint64_t LibtiffEncode(const bench_pages::Page& page, int compression, MemoryFile& file) {
  file.bytes.clear();
  TIFF* t = bench_tiff::OpenMemory(file, "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, page.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, page.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, page.height);
  TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(page.packed.data()),
                        static_cast<tmsize_t>(page.packed.size()));
  uint64_t* counts = nullptr;
  uint64_t bytes = 0;
  if (TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts)) bytes = counts[0];
  TIFFClose(t);
  return bytes;
}

void Libtiff(benchmark::State& state, const char* name, int compression) {
  const bench_pages::Page& page = bench_pages::LoadPage(name);
  MemoryFile file;
  uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = LibtiffEncode(page, compression, file);
    benchmark::DoNotOptimize(file.bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void Rastel(benchmark::State& state, const char* name, uint32_t code) {
  const bench_pages::Page& page = bench_pages::LoadPage(name);
  MemoryFile file;
  const uint64_t theirs =
      LibtiffEncode(page, code == CodeT6 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3, file);
  RloImage image = bench_pages::ImageOf(page);
  uint32_t bytes = 0;
  for (auto _ : state) {
    RloImage coded{};
    if (Compress(&image, &coded, code) != 0) {
      state.SkipWithError("Compress failed");
      break;
    }
    bytes = coded.runsLength;
    benchmark::DoNotOptimize(coded.runs);
    HGLOBAL h = GlobalHandle(coded.runs);
    GlobalUnlock(h);
    GlobalFree(h);
  }
  state.counters["bytes"] = bytes;
  state.counters["size/libtiff"] =
      theirs ? static_cast<double>(bytes) / static_cast<double>(theirs) : 0;
  bench_pages::FreeImage(image);
}

const bool registered = [] {
  for (const char* name : bench_pages::kPages) {
    const std::string page = name;
    benchmark::RegisterBenchmark(("encode_t6:" + page + ":rastel").c_str(), Rastel, name,
                                 uint32_t{CodeT6})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("encode_t6:" + page + ":libtiff").c_str(), Libtiff, name,
                                 COMPRESSION_CCITTFAX4)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("encode_t4:" + page + ":rastel").c_str(), Rastel, name,
                                 uint32_t{CodeT4OneD})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("encode_t4:" + page + ":libtiff").c_str(), Libtiff, name,
                                 COMPRESSION_CCITTFAX3)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
