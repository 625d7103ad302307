// Opening and decoding page 1 of a multi-page TIFF file: ReadCompressedImage
// through a file read function, beside libtiff's TIFFOpen + TIFFSetDirectory
// + TIFFReadEncodedStrip of the same page, on the same files in the same run.
//
// The files are written once by libtiff from the real pages of
// scripts/make-pages.sh: three pages each (the input page first, then two
// others), one strip per page as fax writers make them, in T.6 and in T.4
// one- and two-dimensional coding.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pages.h"
#include "rastel/image/rlo_image.h"

namespace {

// op goes into both the file name and the benchmark name, so it must differ between entries: the
// two T.4 entries share their compression and differ in t4Options.
struct Coding {
  const char* op;
  uint16_t compression;
  uint32_t t4Options;
};

constexpr Coding kCodings[] = {
    {"read_t6", COMPRESSION_CCITTFAX4, 0},
    {"read_t4", COMPRESSION_CCITTFAX3, 0},
    {"read_t4_2d", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING},
};

bool WritePage(TIFF* tiff, const bench_pages::Page& page, const Coding& coding, int number,
               int pages) {
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, coding.compression);
  // libtiff knows the Group 3 options tag only once the T.4 codec has been chosen, so this must
  // follow the compression tag.
  if (coding.compression == COMPRESSION_CCITTFAX3) {
    TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, coding.t4Options);
  }
  TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  // A strip as tall as the page makes strip 0 hold all rows, which the single write below relies
  // on.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(page.height));
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 200.0f);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 200.0f);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  TIFFSetField(tiff, TIFFTAG_PAGENUMBER, number, pages);
  const tmsize_t bytes = static_cast<tmsize_t>(page.packed.size());
  // The encoder takes a non-const buffer that libtiff may alter, while page belongs to LoadPage's
  // cache and is used again for other files, so a copy is handed over.
  std::vector<uint8_t> data = page.packed;
  if (TIFFWriteEncodedStrip(tiff, 0, data.data(), bytes) < 0) return false;
  return TIFFWriteDirectory(tiff) != 0;
}

// FileOf calls this before it registers the exit handler, so the list is built first and destroyed
// last, and RemoveWrittenFiles can still walk it.
std::vector<std::string>& WrittenFiles() {
  static std::vector<std::string> files;
  return files;
}

void RemoveWrittenFiles() {
  for (const std::string& f : WrittenFiles()) std::remove(f.c_str());
}

// The three-page file of `first` in `coding`, written at first use and
// removed when the program ends.
std::string FileOf(const std::string& first, const Coding& coding) {
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("rastel-bench-" + std::to_string(getpid()) + "-" + coding.op + "-" + first + ".tif"))
          .string();
  for (const std::string& f : WrittenFiles()) {
    if (f == path) return path;
  }
  if (WrittenFiles().empty()) std::atexit(RemoveWrittenFiles);
  // Recorded before the file is written, so that the exit on a failed write also removes a partial
  // file.
  WrittenFiles().push_back(path);
  std::vector<std::string> names = {first};
  for (const char* other : bench_pages::kPages) {
    // first is a std::string, so this compares text, not pointers. For text300 the names become
    // text300, text200, dense200.
    if (names.size() < 3 && other != first) names.push_back(other);
  }
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  bool ok = tiff != nullptr;
  for (size_t i = 0; ok && i < names.size(); ++i) {
    ok = WritePage(tiff, bench_pages::LoadPage(names[i]), coding, static_cast<int>(i),
                   static_cast<int>(names.size()));
  }
  if (tiff) TIFFClose(tiff);
  if (!ok) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
  return path;
}

// The descriptor travels in the context pointer itself. pread takes the offset with each call, so
// no file position carries over; end of file and errors both return 0.
uint32_t RLO_CALLBACK ReadFd(void* context, uint32_t offset, void* buffer, uint32_t count) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(context));
  const ssize_t got = pread(fd, buffer, count, static_cast<off_t>(offset));
  return got > 0 ? static_cast<uint32_t>(got) : 0;
}

// FileOf runs before the loop, so writing the file is not timed; opening, decoding, closing and
// freeing are.
void ReadRastel(benchmark::State& state, const char* name, const Coding* coding) {
  const std::string path = FileOf(name, *coding);
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY);
    RloImage image{};
    uint32_t page = 1;
    const int32_t r =
        ReadCompressedImage(&image, &page, reinterpret_cast<void*>(intptr_t{fd}), ReadFd);
    close(fd);
    if (r != 0) {
      state.SkipWithError("ReadCompressedImage failed");
      break;
    }
    benchmark::DoNotOptimize(image.runs);
    bench_pages::FreeImage(image);
  }
}

void ReadLibtiff(benchmark::State& state, const char* name, const Coding* coding) {
  const std::string path = FileOf(name, *coding);
  TIFFSetWarningHandler(nullptr);
  // Kept across passes, so that after the first one resize finds the room it needs and allocation
  // is not timed.
  std::vector<uint8_t> buffer;
  for (auto _ : state) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff || !TIFFSetDirectory(tiff, 0)) {
      state.SkipWithError("libtiff cannot open the page");
      break;
    }
    buffer.resize(static_cast<size_t>(TIFFStripSize(tiff)));
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
      if (TIFFReadEncodedStrip(tiff, s, buffer.data(), static_cast<tmsize_t>(buffer.size())) < 0) {
        state.SkipWithError("libtiff cannot decode the page");
        break;
      }
    }
    benchmark::DoNotOptimize(buffer.data());
    TIFFClose(tiff);
  }
}

// Initialised before main runs, so the benchmarks are registered when BENCHMARK_MAIN looks for
// them. They keep the address of coding, which stays valid because kCodings has static storage. A
// name reads like read_t6:text200:rastel.
const bool registered = [] {
  for (const Coding& coding : kCodings) {
    for (const char* name : bench_pages::kPages) {
      const std::string base = std::string(coding.op) + ":" + name + ":";
      benchmark::RegisterBenchmark((base + "rastel").c_str(), ReadRastel, name, &coding)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((base + "libtiff").c_str(), ReadLibtiff, name, &coding)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  return true;
}();

}  // namespace
