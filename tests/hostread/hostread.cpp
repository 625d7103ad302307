// A host as a viewer would be: it loads rastel.dll, binds
// _ReadCompressedImage@16 and _ExpandRlosToBitmap@8 by name and reads the
// files of the interop corpus through a __stdcall read function of its own.
//
//   rastel_hostread PATH_TO_rastel.dll        (corpus from RASTEL_CORPUS)
//
// For every file: the page count equals the manifest's, and page 1 and the
// last page expand to the reference pixels; the stack pointer is the same
// before and after every call into the library and every callback.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rastel/image/rlo_image.h"

namespace {

using ReadFn = uint32_t(__stdcall*)(void*, uint32_t, void*, uint32_t);
using ReadCompressedImageFn = int32_t(__stdcall*)(RloImage*, uint32_t*, void*, ReadFn);
using ExpandRlosToBitmapFn = int32_t(__stdcall*)(const RloImage*, uint8_t*);

int failures = 0;

void Fail(const std::string& what) {
  std::printf("FAIL: %s\n", what.c_str());
  ++failures;
}

inline uint32_t StackPointer() {
  uint32_t sp;
  asm volatile("movl %%esp, %0" : "=r"(sp));
  return sp;
}

// The host's own read function: a Win32 file handle as its context.
long readCalls = 0;
// Each call seeks to an absolute offset, so the library may read in any order. Going through the
// 64-bit QuadPart keeps offsets of 2 GB and more positive. A failed seek or read returns 0, the
// same as the end of the file.
uint32_t __stdcall ReadFile32(void* context, uint32_t offset, void* buffer, uint32_t count) {
  ++readCalls;
  HANDLE file = static_cast<HANDLE>(context);
  LARGE_INTEGER at;
  at.QuadPart = offset;
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return 0;
  DWORD got = 0;
  if (!ReadFile(file, buffer, count, &got, nullptr)) return 0;
  return got;
}

void Release(const void* p) {
  if (!p) return;
  HGLOBAL h = GlobalHandle(p);
  GlobalUnlock(h);
  GlobalFree(h);
}

// Reads a raw PBM. False means a wrong magic, a size that is not positive or too few pixel bytes;
// width and height may have been changed by then.
bool ReadP4(const std::string& path, int& width, int& height, std::vector<uint8_t>& rows) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  // Skips white space and # comment lines before the number. A number that cannot be read ends up
  // as 0 or -1, and both are refused below.
  auto number = [&in]() {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    int v = -1;
    in >> v;
    return v;
  };
  width = number();
  height = number();
  // Exactly one byte separates the height from the pixels. Skipping white space here instead would
  // swallow pixel bytes that happen to equal a blank or a line feed.
  in.get();
  if (magic != "P4" || width <= 0 || height <= 0) return false;
  rows.resize(static_cast<size_t>((width + 7) / 8) * height);
  in.read(reinterpret_cast<char*>(rows.data()), static_cast<std::streamsize>(rows.size()));
  return static_cast<size_t>(in.gcount()) == rows.size();
}

// Both pointers are set once by main, before the first call of CallRead or CheckPage.
ReadCompressedImageFn readImage;
ExpandRlosToBitmapFn expand;

// The page number goes both ways: 0 asks for the page count, which is returned through it, and any
// other number selects the page to read into the record.
int32_t CallRead(RloImage* image, uint32_t* page, HANDLE file) {
  const uint32_t before = StackPointer();
  const int32_t r = readImage(image, page, file, ReadFile32);
  if (StackPointer() != before) Fail("_ReadCompressedImage@16 moved the stack");
  return r;
}

// Compares one page with its reference file NAME-PAGE.pbm. Each problem is counted and ends the
// check of this page only, so the run goes on to the next one.
void CheckPage(const std::string& dir, const std::string& name, uint32_t page) {
  const std::string what = name + " page " + std::to_string(page);
  int width = 0, height = 0;
  std::vector<uint8_t> reference;
  if (!ReadP4(dir + "/" + name + "-" + std::to_string(page) + ".pbm", width, height, reference)) {
    Fail(what + ": no reference pixels");
    return;
  }
  HANDLE file = CreateFileA((dir + "/" + name + ".tif").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Fail(what + ": cannot open");
    return;
  }
  RloImage image{};
  // A copy, since the call takes a pointer it can write through.
  uint32_t number = page;
  const int32_t r = CallRead(&image, &number, file);
  CloseHandle(file);
  if (r != 0) {
    Fail(what + ": result " + std::to_string(r));
    return;
  }
  if (image.width != width || image.height != height || image.type != TypeRuns) {
    Fail(what + ": wrong record");
  } else {
    // Bitmap rows are padded to 4 bytes while the reference rows are not: a width of 100 gives 16
    // bytes here and 13 there, so the two need separate row offsets.
    const size_t stride = static_cast<size_t>((width + 31) / 32) * 4;
    std::vector<uint8_t> bits(stride * height);
    const uint32_t before = StackPointer();
    expand(&image, bits.data());
    if (StackPointer() != before) Fail("_ExpandRlosToBitmap@8 moved the stack");
    const size_t rowBytes = static_cast<size_t>((width + 7) / 8);
    // Leaves the padding bits of the last byte out of the comparison: for a width of 100, 0xFF00
    // >> 4 cut to a byte is 0xF0, the four pixels that belong to the page.
    const uint8_t lastMask = width % 8 ? static_cast<uint8_t>(0xFF00 >> (width % 8)) : 0xFF;
    int wrongRows = 0;
    for (int y = 0; y < height; ++y) {
      for (size_t i = 0; i < rowBytes; ++i) {
        const uint8_t mask = i + 1 == rowBytes ? lastMask : 0xFF;
        // In the bitmap a 1 is white, in a PBM it is black, hence the inversion. The mask also
        // drops the high bits that ~ sets when the byte is widened to int.
        if ((~bits[stride * y + i] ^ reference[rowBytes * y + i]) & mask) {
          ++wrongRows;
          // Leaves the row at its first difference, so wrongRows counts rows and not bytes.
          break;
        }
      }
    }
    if (wrongRows) Fail(what + ": " + std::to_string(wrongRows) + " rows differ");
  }
  Release(image.runs);
  Release(image.lineIndex);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage: rastel_hostread PATH_TO_rastel.dll\n");
    return 2;
  }
  // A corpus that is not set up is a failure, so the test cannot pass without having read a file.
  const char* corpus = std::getenv("RASTEL_CORPUS");
  if (!corpus) {
    std::printf(
        "FAIL: RASTEL_CORPUS is not set: run scripts/test.sh, or make the corpus with "
        "scripts/make-corpus.sh DIR and export RASTEL_CORPUS=DIR\n");
    return 1;
  }
  HMODULE dll = LoadLibraryA(argv[1]);
  if (!dll) {
    std::printf("FAIL: cannot load %s\n", argv[1]);
    return 1;
  }
  readImage = reinterpret_cast<ReadCompressedImageFn>(
      reinterpret_cast<void*>(GetProcAddress(dll, "_ReadCompressedImage@16")));
  expand = reinterpret_cast<ExpandRlosToBitmapFn>(
      reinterpret_cast<void*>(GetProcAddress(dll, "_ExpandRlosToBitmap@8")));
  if (!readImage || !expand) {
    std::printf("FAIL: _ReadCompressedImage@16 or _ExpandRlosToBitmap@8 is not exported\n");
    return 1;
  }

  const std::string dir = corpus;
  std::ifstream manifest(dir + "/manifest.tsv");
  std::string line;
  // Drops the heading line. If the manifest cannot be opened, the loop below does not run and the
  // check for zero files reports it.
  std::getline(manifest, line);
  std::map<std::string, int> codings;
  int files = 0;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    // Columns missing at the end of a line leave their strings empty.
    std::string name, pages, coding, note;
    std::getline(fields, name, '\t');
    std::getline(fields, pages, '\t');
    std::getline(fields, coding, '\t');
    std::getline(fields, note, '\t');
    if (name.empty()) continue;
    ++files;
    // Tallied before the file is opened, so the summary includes files that fail. A note
    // containing 2-d puts the file under a separate heading.
    ++codings[coding + (note.find("2-d") != std::string::npos ? ", 2-d" : "")];
    const uint32_t expected = static_cast<uint32_t>(std::strtoul(pages.c_str(), nullptr, 10));
    HANDLE file = CreateFileA((dir + "/" + name + ".tif").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      Fail(name + ": cannot open");
      continue;
    }
    RloImage untouched{};
    // Page 0, so this call only counts.
    uint32_t count = 0;
    if (CallRead(&untouched, &count, file) != 0 || count != expected) {
      Fail(name + ": page count " + std::to_string(count) + ", tiffinfo counts " + pages);
    }
    CloseHandle(file);
    CheckPage(dir, name, 1);
    // A file of one page is not checked twice; of three pages, 1 and 3 are compared.
    if (expected > 1) CheckPage(dir, name, expected);
  }
  if (files == 0) Fail("no files in " + dir + "/manifest.tsv");
  // Shows that the data really came through the callback.
  if (readCalls == 0) Fail("the read function was never called");
  for (const auto& [coding, n] : codings) std::printf("%-28s %d files\n", coding.c_str(), n);
  std::printf("%d files, %d failures\n", files, failures);
  return failures ? 1 : 0;
}
