// Views of real pages: grey reductions on 16-, 8- and 32-bit memory device
// contexts beside Leptonica's grey reductions of the same page (back to
// back, and on 16 bits as first views and redraws with other work between
// views), black and white views beside Leptonica's conversion of the page
// (scaled first for 1/3) to 16-bit pixels, and a viewer's window at 1/3
// turned a quarter beside Leptonica's cut, scaling, turn and conversion.
// The exact coverage is measured in bench_coverage.cpp.
//
// The grey probe is remembered per process, so each screen depth gets an
// instance of the library of its own, loaded into a separate link namespace
// with dlmopen: its own probe, tables, column maps and display.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "between.h"
#include "pages.h"

namespace {

// The calls a grey benchmark makes, bound in one instance of the library
// (the platform layer's by their Rlo names, as the shared object shows them).
struct Library {
  BOOL (*setScreen)(int, int, int);
  HWND (*desktop)(void);
  HDC (*getDC)(HWND);
  int (*releaseDC)(HWND, HDC);
  HDC (*compatibleDC)(HDC);
  HBITMAP (*compatibleBitmap)(HDC, int, int);
  HGDIOBJ (*select)(HDC, HGDIOBJ);
  BOOL (*deleteObject)(HGDIOBJ);
  BOOL (*deleteDC)(HDC);
  int32_t (*drawGrey)(HDC, const RloImage*, uint32_t, uint32_t, uint32_t, uint32_t, int32_t,
                      const ClipRect*, int32_t, int32_t);
  int32_t (*greySupported)(void);
};

template <typename F>
void Bind(void* handle, const char* name, F* to) {
  *to = reinterpret_cast<F>(dlsym(handle, name));
  if (!*to) {
    std::fprintf(stderr, "bench_render: %s not found: %s\n", name, dlerror());
    std::exit(2);
  }
}

// A fresh instance of librastel.so on a 1024 x 768 screen of `depth` bits.
const Library& LibraryOnScreen(int depth) {
  static std::map<int, Library> libraries;
  auto it = libraries.find(depth);
  if (it != libraries.end()) return it->second;
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&DrawImage), &info) || !info.dli_fname) {
    std::fprintf(stderr, "bench_render: cannot find librastel.so\n");
    std::exit(2);
  }
  // RASTEL_BENCH_LIBRARY: another build of the library to measure (an
  // older one, to compare).
  const char* other = std::getenv("RASTEL_BENCH_LIBRARY");
  void* handle = dlmopen(LM_ID_NEWLM, other ? other : info.dli_fname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "bench_render: dlmopen %s: %s\n", info.dli_fname, dlerror());
    std::exit(2);
  }
  Library lib{};
  Bind(handle, "RloSetScreen", &lib.setScreen);
  Bind(handle, "RloGetDesktopWindow", &lib.desktop);
  Bind(handle, "RloGetDC", &lib.getDC);
  Bind(handle, "RloReleaseDC", &lib.releaseDC);
  Bind(handle, "RloCreateCompatibleDC", &lib.compatibleDC);
  Bind(handle, "RloCreateCompatibleBitmap", &lib.compatibleBitmap);
  Bind(handle, "RloSelectObject", &lib.select);
  Bind(handle, "RloDeleteObject", &lib.deleteObject);
  Bind(handle, "RloDeleteDC", &lib.deleteDC);
  Bind(handle, "DrawGreyClipImageAtPoint", &lib.drawGrey);
  Bind(handle, "IsScaleToGreySupported", &lib.greySupported);
  lib.setScreen(1024, 768, depth);
  if (lib.greySupported() != 1) {
    std::fprintf(stderr, "bench_render: no grey views on a %d-bit screen\n", depth);
    std::exit(2);
  }
  return libraries[depth] = lib;
}

PIX* LeptonicaPage(const char* name) {
  static std::map<std::string, PIX*> pixes;
  auto it = pixes.find(name);
  if (it != pixes.end()) return it->second;
  bench_pages::LoadPage(name);  // exits with a message when the pages are missing
  const std::string path = std::string(std::getenv("RASTEL_PAGES")) + "/" + name + ".pbm";
  PIX* pix = pixRead(path.c_str());
  if (!pix) {
    std::fprintf(stderr, "bench_render: Leptonica cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return pixes[name] = pix;
}

// How views follow one another: back to back (the same view drawn again
// and again), first views (two copies of the page in turn, other work
// between views) and redraws (the same page, other work between).
enum class Views { BackToBack, First, Redraw };

// Grey views of one page as a viewer draws them.
void GreyRastel(benchmark::State& state, const char* name, int depth, uint32_t den, Views views) {
  const Library& lib = LibraryOnScreen(depth);
  const bench_pages::Page& page = bench_pages::LoadPage(name);
  RloImage image = bench_pages::ImageOf(page);
  RloImage other = bench_pages::ImageOf(page);
  HDC screen = lib.getDC(lib.desktop());
  HDC dc = lib.compatibleDC(screen);
  HBITMAP target = lib.compatibleBitmap(screen, page.width / static_cast<int>(den) + 16,
                                        page.height / static_cast<int>(den) + 1);
  HGDIOBJ old = lib.select(dc, target);
  const ClipRect rect{0, 0, page.width - 1, page.height - 1};
  bool second = false;
  for (auto _ : state) {
    if (views != Views::BackToBack) {
      state.PauseTiming();
      bench_pages::OtherWork();
      state.ResumeTiming();
    }
    if (lib.drawGrey(dc, second ? &other : &image, 1, den, 1, den, 0, &rect, 0, 0) != 0) {
      state.SkipWithError("DrawGreyClipImageAtPoint failed");
      break;
    }
    second = views == Views::First && !second;
  }
  bench_pages::CountPixels(state, page);
  lib.select(dc, old);
  lib.deleteObject(target);
  lib.deleteDC(dc);
  lib.releaseDC(lib.desktop(), screen);
  bench_pages::FreeImage(image);
  bench_pages::FreeImage(other);
}

void GreyLeptonica(benchmark::State& state, const char* name, uint32_t den, Views views) {
  PIX* pix = LeptonicaPage(name);
  for (auto _ : state) {
    if (views != Views::BackToBack) {
      state.PauseTiming();
      bench_pages::OtherWork();
      state.ResumeTiming();
    }
    PIX* grey = den == 2   ? pixScaleToGray2(pix)
                : den == 3 ? pixScaleToGray3(pix)
                           : pixScaleToGray4(pix);
    benchmark::DoNotOptimize(grey);
    pixDestroy(&grey);
  }
  bench_pages::CountPixels(state, bench_pages::LoadPage(name));
}

void DrawRastel(benchmark::State& state, const char* name, uint32_t den) {
  RloSetScreen(1024, 768, 16);
  const bench_pages::Page& page = bench_pages::LoadPage(name);
  RloImage image = bench_pages::ImageOf(page);
  HDC screen = GetDC(GetDesktopWindow());
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP target = CreateCompatibleBitmap(screen, page.width / static_cast<int>(den) + 1,
                                          page.height / static_cast<int>(den) + 1);
  HGDIOBJ old = SelectObject(dc, target);
  for (auto _ : state) {
    if (DrawImage(dc, &image, 1, den, 1, den, 0) != 0) {
      state.SkipWithError("DrawImage failed");
      break;
    }
  }
  bench_pages::CountPixels(state, page);
  SelectObject(dc, old);
  DeleteObject(target);
  DeleteDC(dc);
  ReleaseDC(GetDesktopWindow(), screen);
  bench_pages::FreeImage(image);
}

void DrawLeptonica(benchmark::State& state, const char* name, uint32_t den) {
  PIX* pix = LeptonicaPage(name);
  for (auto _ : state) {
    PIX* scaled = den == 1 ? pixClone(pix) : pixScaleBinary(pix, 1.0f / den, 1.0f / den);
    PIX* shown = pixConvert1To16(nullptr, scaled, 0x7FFF, 0);
    benchmark::DoNotOptimize(shown);
    pixDestroy(&shown);
    pixDestroy(&scaled);
  }
  bench_pages::CountPixels(state, bench_pages::LoadPage(name));
}

// A viewer's 1024 x 768 window on the page at 1/3, turned a quarter: the
// source rectangle is 768 x 3 columns by 1024 x 3 rows from the top left
// (less where the page is smaller).
ClipRect QuarterView(const bench_pages::Page& page) {
  return ClipRect{0, 0, std::min(page.width, 768 * 3) - 1, std::min(page.height, 1024 * 3) - 1};
}

void ViewRastel(benchmark::State& state, const char* name) {
  RloSetScreen(1024, 768, 16);
  const bench_pages::Page& page = bench_pages::LoadPage(name);
  RloImage image = bench_pages::ImageOf(page);
  HDC screen = GetDC(GetDesktopWindow());
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP target = CreateCompatibleBitmap(screen, 1024, 768);
  HGDIOBJ old = SelectObject(dc, target);
  const ClipRect rect = QuarterView(page);
  for (auto _ : state) {
    if (DrawClipImageAtPoint(dc, &image, 1, 3, 1, 3, 90, &rect, 0, 0, 0) != 0) {
      state.SkipWithError("DrawClipImageAtPoint failed");
      break;
    }
  }
  bench_pages::CountPixels(state, page);
  SelectObject(dc, old);
  DeleteObject(target);
  DeleteDC(dc);
  ReleaseDC(GetDesktopWindow(), screen);
  bench_pages::FreeImage(image);
}

void ViewLeptonica(benchmark::State& state, const char* name) {
  PIX* pix = LeptonicaPage(name);
  const ClipRect rect = QuarterView(bench_pages::LoadPage(name));
  BOX* box = boxCreate(0, 0, rect.right + 1, rect.bottom + 1);
  for (auto _ : state) {
    PIX* cut = pixClipRectangle(pix, box, nullptr);
    PIX* scaled = pixScaleBinary(cut, 1.0f / 3, 1.0f / 3);
    PIX* turned = pixRotate90(scaled, -1);
    PIX* shown = pixConvert1To16(nullptr, turned, 0x7FFF, 0);
    benchmark::DoNotOptimize(shown);
    pixDestroy(&shown);
    pixDestroy(&turned);
    pixDestroy(&scaled);
    pixDestroy(&cut);
  }
  boxDestroy(&box);
  bench_pages::CountPixels(state, bench_pages::LoadPage(name));
}

const bool registered = [] {
  for (const char* name : bench_pages::kPages) {
    for (uint32_t den : {2u, 3u, 4u}) {
      for (int depth : {16, 8, 32}) {
        const std::string op =
            "grey" + std::to_string(depth) + "_1_" + std::to_string(den) + ":" + name;
        benchmark::RegisterBenchmark((op + ":rastel").c_str(), GreyRastel, name, depth, den,
                                     Views::BackToBack)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((op + ":leptonica").c_str(), GreyLeptonica, name, den,
                                     Views::BackToBack)
            ->Unit(benchmark::kMicrosecond);
      }
      for (auto [views, label] : {std::pair{Views::First, "first"}, {Views::Redraw, "redraw"}}) {
        const std::string op =
            std::string("grey16") + label + "_1_" + std::to_string(den) + ":" + name;
        benchmark::RegisterBenchmark((op + ":rastel").c_str(), GreyRastel, name, 16, den, views)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((op + ":leptonica").c_str(), GreyLeptonica, name, den, views)
            ->Unit(benchmark::kMicrosecond);
      }
    }
    for (uint32_t den : {1u, 3u}) {
      const std::string op = "draw_1_" + std::to_string(den) + ":" + name;
      benchmark::RegisterBenchmark((op + ":rastel").c_str(), DrawRastel, name, den)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((op + ":leptonica").c_str(), DrawLeptonica, name, den)
          ->Unit(benchmark::kMicrosecond);
    }
    const std::string view = std::string("view1024_1_3_turned:") + name;
    benchmark::RegisterBenchmark((view + ":rastel").c_str(), ViewRastel, name)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((view + ":leptonica").c_str(), ViewLeptonica, name)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
