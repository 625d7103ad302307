// A host program as a viewer would be: it knows rastel.dll only by its
// decorated export names and the record layout of the chief header.
//
//   rastel_host PATH_TO_rastel.dll PATH_TO_exports.def
//
// Every name of the .def file must bind; every bound export is called with
// real arguments through a __stdcall pointer, and the stack pointer must be
// the same before and after each call (a wrong argument count or calling
// convention moves it).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rastel/image/rlo_image.h"

namespace {

int failures = 0;
std::map<std::string, FARPROC> bound;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAIL: %s\n", what);
    ++failures;
  }
}

// Reads ESP with GNU inline assembly, so this builds only for 32-bit x86 with a compiler that
// takes that syntax.
inline uint32_t StackPointer() {
  uint32_t sp;
  asm volatile("movl %%esp, %0" : "=r"(sp));
  return sp;
}

// Calls `fn` typed as R(__stdcall*)(Args...) and checks the stack.
template <typename R, typename... Args>
R Call(const char* name, Args... args) {
  using Fn = R(__stdcall*)(Args...);
  // The parameter types of Fn are deduced from the arguments, so the literals at the call sites
  // matter: 100u is passed as unsigned, 1 as int. bound.at throws for a name that is not bound,
  // which is why callers test Has first.
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(bound.at(name)));
  const uint32_t before = StackPointer();
  R r = fn(args...);
  const uint32_t after = StackPointer();
  // A __stdcall callee pops its own arguments, so the two values agree only if it pops what was
  // pushed. The difference is printed signed: a callee that pops nothing after 12 bytes were
  // pushed shows as -12.
  if (before != after) {
    std::printf("FAIL: %s moved the stack by %d bytes\n", name, static_cast<int>(after - before));
    ++failures;
  }
  return r;
}

bool Has(const char* name) { return bound.count(name) != 0; }

// Returns only the locked pointer; Release gets the handle back from it through GlobalHandle.
void* Block(size_t bytes) { return GlobalLock(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes)); }
// Also frees the blocks the library hands back, so those must be global memory too. Null is
// ignored, which lets a record that was never filled be released.
void Release(const void* p) {
  if (!p) return;
  HGLOBAL h = GlobalHandle(p);
  GlobalUnlock(h);
  GlobalFree(h);
}
// Clearing the pointers makes a second release of the same record harmless.
void ReleaseImage(RloImage& image) {
  Release(image.runs);
  Release(image.lineIndex);
  image.runs = nullptr;
  image.lineIndex = nullptr;
}

// A 40 x 3 page: blank, black 2..5 and 30..40, all black.
RloImage SmallImage() {
  // Each line starts with -1, lists the columns where the colour changes, beginning with the
  // change to black, and closes with three entries of the width. A run ends before its second
  // column: 2, 6 blackens 2..5, and 30, 40 blackens 30..39, the first closing 40 also ending that
  // run.
  const int16_t values[] = {-1, 40, 40, 40, -1, 2, 6, 30, 40, 40, 40, -1, 0, 40, 40, 40};
  RloImage image{};
  image.type = TypeRuns;
  image.width = 40;
  image.height = 3;
  image.xResolution = image.yResolution = 200;
  image.runs = static_cast<int16_t*>(Block(sizeof values));
  std::memcpy(image.runs, values, sizeof values);
  image.lineIndex = static_cast<uint32_t*>(Block(4 * 4));
  // One entry more than there are lines: line y takes the entries from index[y] up to, not
  // including, index[y + 1]. The lines have 4, 7 and 5 entries, so the last value, 16, equals
  // runsLength.
  const uint32_t index[] = {0, 4, 11, 16};
  std::memcpy(image.lineIndex, index, sizeof index);
  image.runsLength = 16;
  return image;
}

// T.6 data of a blank 100 x 2 page (V0 V0, then the end of block), first
// bit in the most significant position.
const uint8_t kT6Blank[] = {0xC0, 0x04, 0x00, 0x40};

// The context is the address of the vector. A request across the end gets a short count and one at
// or past the end gets 0; testing the offset first keeps the subtraction from wrapping.
uint32_t __stdcall ReadMemory(void* context, uint32_t offset, void* buffer, uint32_t count) {
  auto* data = static_cast<std::vector<uint8_t>*>(context);
  if (offset >= data->size()) return 0;
  uint32_t n = static_cast<uint32_t>(data->size() - offset);
  if (n > count) n = count;
  std::memcpy(buffer, data->data() + offset, n);
  return n;
}

// Low byte first, as the "II" byte order of the TIFF demands; the vector must already reach past
// the last byte written.
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = x & 0xFF;
  v[at + 1] = x >> 8;
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = (x >> (8 * i)) & 0xFF;
}

// A one-page little-endian TIFF of the T.6 data above.
std::vector<uint8_t> SmallTiff() {
  // Pairs of tag number and value, in the ascending order TIFF asks for. 273 and 279 say that the
  // only strip starts at byte 8 and is 4 bytes long, which must match where the data is copied
  // below.
  const uint16_t tags[][2] = {{256, 100}, {257, 2}, {258, 1}, {259, 4}, {262, 0},
                              {273, 8},   {277, 1}, {278, 2}, {279, 4}};
  // Header of 8 bytes, strip data at 8, entry count at 12, nine entries of 12 bytes from 14, then
  // four zero bytes meaning no further page: 126 bytes in all.
  std::vector<uint8_t> f(8 + 4 + 2 + 12 * 9 + 4, 0);
  f[0] = f[1] = 'I';
  Put16(f, 2, 42);
  Put32(f, 4, 12);
  std::memcpy(&f[8], kT6Blank, 4);
  Put16(f, 12, 9);
  for (int i = 0; i < 9; ++i) {
    size_t e = 14 + 12 * i;
    Put16(f, e, tags[i][0]);
    Put16(f, e + 2, 3);  // SHORT
    Put32(f, e + 4, 1);
    // A SHORT fills the first two bytes of the four-byte value field; the other two stay zero.
    Put16(f, e + 8, tags[i][1]);
  }
  return f;
}

// Wine by default shows the Unix root as drive Z:, so /tmp/a.dll becomes Z:\tmp\a.dll. Other paths
// only get their slashes turned.
std::string WindowsPath(std::string p) {
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// A block is skipped when its name is not in bound; main has already counted a listed name that
// failed to bind. The one small image is the input of the calls that take a finished image, so it
// is released last.
void Exercise() {
  RloImage image = SmallImage();

  if (Has("_IsWhiteImage@12")) {
    // Starts at -1 so that a 0 afterwards must have been written by the call.
    int32_t white = -1;
    Check(Call<int32_t>("_IsWhiteImage@12", &image, 100u, &white) == 0 && white == 0,
          "IsWhiteImage");
  }
  if (Has("_ExpandRlosToBitmap@8")) {
    // 40 pixels need 5 bytes, padded to a multiple of 4 gives 8 a row, times 3 rows.
    uint8_t bits[24];
    Call<int32_t>("_ExpandRlosToBitmap@8", &image, bits);
    // White is a 1 bit and the leftmost pixel is the highest bit, so black at 2..5 gives 11000011,
    // or 0xC3.
    Check(bits[0] == 0xFF && bits[8] == 0xC3 && bits[16] == 0x00, "ExpandRlosToBitmap");
  }
  if (Has("_CreateBitmapForImage@12")) {
    HBITMAP bitmap = nullptr;
    uint8_t* bits = nullptr;
    Check(Call<int32_t>("_CreateBitmapForImage@12", &image, &bitmap, &bits) == 0 && bitmap && bits,
          "CreateBitmapForImage");
    // The caller owns both results, and each has its own way of being freed.
    DeleteObject(bitmap);
    Release(bits);
  }
  if (Has("_Decompress@32")) {
    std::vector<uint8_t> data(kT6Blank, kT6Blank + 4);
    RloImage out{};
    out.msbFirst = 1;
    out.width = 100;
    out.height = 2;
    StripIndex* none = nullptr;
    RloReadFn read = ReadMemory;
    // Each blank line takes four run entries, so the index after two lines is 8.
    Check(Call<int32_t>("_Decompress@32", static_cast<void*>(&data), read, 4u, 100u, 2u,
                        static_cast<uint32_t>(CodeT6), &out, &none) == 0 &&
              out.type == TypeRuns && out.lineIndex[2] == 8,
          "Decompress");
    ReleaseImage(out);
  }
  if (Has("_ReadCompressedImage@16")) {
    std::vector<uint8_t> file = SmallTiff();
    RloImage out{};
    // Page 0 asks for the number of pages, which comes back in the same variable.
    uint32_t page = 0;
    RloReadFn read = ReadMemory;
    Check(Call<int32_t>("_ReadCompressedImage@16", &out, &page, static_cast<void*>(&file), read) ==
                  0 &&
              page == 1,
          "ReadCompressedImage counts pages");
    // Set afresh, so this read does not depend on what the counting call left there.
    page = 1;
    Check(Call<int32_t>("_ReadCompressedImage@16", &out, &page, static_cast<void*>(&file), read) ==
                  0 &&
              out.type == TypeRuns && out.width == 100 && out.height == 2,
          "ReadCompressedImage reads page 1");
    ReleaseImage(out);
  }
  if (Has("_Compress@12")) {
    RloImage coded{};
    Check(Call<int32_t>("_Compress@12", &image, &coded, static_cast<uint32_t>(CodeT6)) == 0 &&
              coded.type == TypeT6 && coded.runsLength > 0,
          "Compress");
    Release(coded.runs);
  }
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  if (Has("_WriteTiffFromImage@12")) {
    // GetTempPathA ends its result with a backslash, so the file name can follow directly.
    std::string name = std::string(dir) + "rastel-host.tif";
    Check(Call<int32_t>("_WriteTiffFromImage@12", &image, static_cast<uint32_t>(CodeT6),
                        name.c_str()) == 0,
          "WriteTiffFromImage");
    DeleteFileA(name.c_str());
  }
  if (Has("_WriteBmpFromImage@8")) {
    std::string name = std::string(dir) + "rastel-host.bmp";
    Check(Call<int32_t>("_WriteBmpFromImage@8", &image, name.c_str()) == 0, "WriteBmpFromImage");
    DeleteFileA(name.c_str());
  }
  if (Has("_ClipRlo@24")) {
    RloImage out{};
    // The corners are inclusive: columns 1..20 make 20, rows 0..2 make 3.
    Check(Call<int32_t>("_ClipRlo@24", &image, &out, 1, 0, 20, 2) == 0 && out.width == 20 &&
              out.height == 3,
          "ClipRlo");
    ReleaseImage(out);
  }
  if (Has("_Rotate@12")) {
    RloImage out{};
    // Only the swapped sides are checked, not the direction of the turn.
    Check(Call<int32_t>("_Rotate@12", &image, &out, 270) == 0 && out.width == 3 && out.height == 40,
          "Rotate");
    ReleaseImage(out);
  }
  if (Has("_Scale@24")) {
    RloImage out{};
    // The factors are two fractions, 1/2 across and 2/1 down: 40 x 3 becomes 20 x 6.
    Check(Call<int32_t>("_Scale@24", &image, &out, 1u, 2u, 2u, 1u) == 0 && out.width == 20 &&
              out.height == 6,
          "Scale");
    ReleaseImage(out);
  }
  // Inclusive corners again, so 39 and 2 cover the full 40 x 3 page.
  ClipRect whole{0, 0, 39, 2};
  if (Has("_ScaleRotateAndClipImage@32")) {
    RloImage out{};
    Check(Call<int32_t>("_ScaleRotateAndClipImage@32", &image, &out, 1u, 1u, 1u, 1u, 90, &whole) ==
                  0 &&
              out.width == 3 && out.height == 40,
          "ScaleRotateAndClipImage");
    ReleaseImage(out);
  }
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen, because a new memory DC holds a monochrome bitmap and one compatible
  // with it would be monochrome too.
  HBITMAP target = CreateCompatibleBitmap(screen, 64, 64);
  HGDIOBJ old = SelectObject(dc, target);
  if (Has("_DrawImage@28"))
    Check(Call<int32_t>("_DrawImage@28", dc, &image, 1u, 1u, 1u, 1u, 0) == 0, "DrawImage");
  if (Has("_DrawClipImageAtPoint@44"))
    Check(Call<int32_t>("_DrawClipImageAtPoint@44", dc, &image, 1u, 1u, 1u, 1u, 0, &whole, 5, 5,
                        0u) == 0,
          "DrawClipImageAtPoint");
  if (Has("_GetBitmapOfRect@36")) {
    HBITMAP bitmap = nullptr;
    uint8_t* bits = nullptr;
    Check(Call<int32_t>("_GetBitmapOfRect@36", &image, 1u, 1u, 1u, 1u, 0, &whole, &bitmap, &bits) ==
                  0 &&
              bitmap,
          "GetBitmapOfRect");
    DeleteObject(bitmap);
    Release(bits);
  }
  if (Has("_IsScaleToGreySupported@0")) {
    int32_t supported = Call<int32_t>("_IsScaleToGreySupported@0");
    Check(supported == 0 || supported == 1, "IsScaleToGreySupported");
  }
  if (Has("_DrawGreyClipImageAtPoint@40")) {
    int32_t r =
        Call<int32_t>("_DrawGreyClipImageAtPoint@40", dc, &image, 1u, 2u, 1u, 2u, 0, &whole, 0, 0);
    // Either result passes, whatever _IsScaleToGreySupported@0 answered.
    Check(r == 0 || r == 106, "DrawGreyClipImageAtPoint");
  }
  // The bitmap must be out of the DC before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(target);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  ReleaseImage(image);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: rastel_host rastel.dll exports.def\n");
    return 2;
  }
  HMODULE dll = LoadLibraryA(WindowsPath(argv[1]).c_str());
  if (!dll) {
    std::printf("FAIL: cannot load %s\n", argv[1]);
    return 1;
  }
  std::ifstream def(argv[2]);
  std::string word;
  std::set<std::string> names;
  // Splits at white space and keeps only words with a leading underscore, so the keywords of the
  // .def file drop out; the set removes duplicates.
  while (def >> word)
    if (word[0] == '_') names.insert(word);
  for (const std::string& name : names) {
    FARPROC p = GetProcAddress(dll, name.c_str());
    if (!p) {
      std::printf("FAIL: %s does not bind\n", name.c_str());
      ++failures;
      continue;
    }
    bound[name] = p;
    // No undecorated twin.
    std::string plain = name.substr(1, name.find('@') - 1);
    // For _Scale@24 the plain name is Scale: the underscore and everything from the @ on are cut.
    if (GetProcAddress(dll, plain.c_str())) {
      std::printf("FAIL: %s is also exported undecorated\n", plain.c_str());
      ++failures;
    }
  }
  Exercise();
  std::printf("%zu exports bound and called, %d failures\n", bound.size(), failures);
  FreeLibrary(dll);
  return failures ? 1 : 0;
}
