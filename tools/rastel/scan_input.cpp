/*
 * Reads a PBM or PNG scan into memory and turns it into the run lines the library codes. The path
 * is ScanKindOf, then ReadScan, then MakeRunImage. Both readers leave the same packed rows in
 * Scan, so MakeRunImage need not know the format. The kind has to come from ScanKindOf, because
 * ReadPbm takes the first two bytes for granted. The limits in SizeFits are what lets MakeRunImage
 * narrow columns to 16 bits.
 */
#include "scan_input.h"

#include <cstring>

#ifdef RASTEL_TOOL_PNG
#include <png.h>
#endif

namespace rastel_tool {

namespace {

// The width limit is the largest int16_t, the type of a run column, and the height limit the
// largest uint16_t, the type of image.height in MakeRunImage.
constexpr uint32_t kMaxWidth = 32767, kMaxHeight = 65535;

// The limit of 2 GiB also keeps the count within the 32 bits ReadExactly is given. An empty file
// gives an empty vector and true.
bool WholeFile(FileSource& source, std::vector<uint8_t>& bytes, std::string& error) {
  if (source.size > (uint64_t{1} << 31)) {
    error = "the file is too large for a scan";
    return false;
  }
  bytes.resize(static_cast<size_t>(source.size));
  if (!bytes.empty() &&
      !ReadExactly(source, 0, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    error = "the file could not be read";
    return false;
  }
  return true;
}

bool SizeFits(uint32_t width, uint32_t height, std::string& error) {
  if (width == 0 || height == 0 || width > kMaxWidth || height > kMaxHeight) {
    error = "a scan of " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels does not fit rastel's pages (1 to 32767 x 1 to 65535)";
    return false;
  }
  return true;
}

// PBM: "P1" or "P4", white space and comments, width, height, one white
// space character, then the pixels (1 black).
bool ReadPbm(const std::vector<uint8_t>& b, Scan& scan, std::string& error) {
  error = "not a PBM file the tool can read";
  size_t at = 2;
  auto skip = [&] {
    while (at < b.size()) {
      if (b[at] == '#') {
        while (at < b.size() && b[at] != '\n' && b[at] != '\r') ++at;
      } else if (b[at] == ' ' || b[at] == '\t' || b[at] == '\n' || b[at] == '\r' || b[at] == '\v' ||
                 b[at] == '\f') {
        ++at;
      } else {
        break;
      }
    }
  };
  auto number = [&](uint32_t& v) {
    skip();
    size_t start = at;
    uint64_t n = 0;
    // The loop stops once n has passed 32 bits, so however many digits follow, n stays below 2^36
    // and cannot wrap.
    while (at < b.size() && b[at] >= '0' && b[at] <= '9' && n <= 0xFFFFFFFFu)
      n = n * 10 + (b[at++] - '0');
    if (at == start || n > 0xFFFFFFFFu) return false;
    v = static_cast<uint32_t>(n);
    return true;
  };
  const bool raw = b[1] == '4';
  if (!number(scan.width) || !number(scan.height)) return false;
  if (!SizeFits(scan.width, scan.height, error)) return false;
  const size_t stride = (scan.width + 7) / 8;
  scan.bits.assign(stride * scan.height, 0);
  if (raw) {
    if (at >= b.size()) return false;
    ++at;  // the single white space before the pixels
    if (b.size() - at < scan.bits.size()) {
      error = "the PBM file is cut short";
      return false;
    }
    std::memcpy(scan.bits.data(), b.data() + at, scan.bits.size());
    if (scan.width % 8) {
      // Clears the unused low bits of each row's last byte, as a file may hold anything there.
      // With a width of 10, 0xFF << 6 cut to a byte is 0xC0, which keeps the two real pixels.
      const uint8_t keep = static_cast<uint8_t>(0xFF << (8 - scan.width % 8));
      for (uint32_t y = 0; y < scan.height; ++y) scan.bits[y * stride + stride - 1] &= keep;
    }
  } else {
    for (uint32_t y = 0; y < scan.height; ++y)
      for (uint32_t x = 0; x < scan.width; ++x) {
        skip();
        if (at >= b.size() || (b[at] != '0' && b[at] != '1')) {
          error = "the PBM file is cut short or holds other than 0 and 1";
          return false;
        }
        if (b[at++] == '1') scan.bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
  }
  scan.kind = "PBM";
  error.clear();
  return true;
}

#ifdef RASTEL_TOOL_PNG
struct PngInput {
  const std::vector<uint8_t>* bytes;
  size_t at;
};

extern "C" void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  // png_error does not return: it goes through PngFail back to the setjmp in DecodePng, so the
  // copy below runs only with enough bytes.
  if (in->bytes->size() - in->at < n) png_error(png, "the PNG file is cut short");
  std::memcpy(out, in->bytes->data() + in->at, n);
  in->at += n;
}

// libpng's error handler, which must not return. The message is copied before the jump, since
// DecodePng looks at it after landing.
extern "C" void PngFail(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  png_longjmp(png, 1);
}

extern "C" void PngQuiet(png_structp, png_const_charp) {}

// Decodes to 8-bit grey (alpha composed onto white) and cuts at `level`.
// Only libpng's objects and plain values live across the setjmp.
bool DecodePng(const std::vector<uint8_t>& bytes, int level, Scan& scan, std::vector<uint8_t>& grey,
               std::string& error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngFail, PngQuiet);
  if (!png) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  PngInput input{&bytes, 0};
  // setjmp gives 0 at first and 1 when PngFail jumps back, so an error in the libpng calls below
  // ends in this branch.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (error.empty()) error = "the PNG file could not be read";
    return false;
  }
  png_set_read_fn(png, &input, PngRead);
  png_set_user_limits(png, kMaxWidth, kMaxHeight);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
  png_uint_32 xppu = 0, yppu = 0;
  int unit = 0;
  // pHYs counts pixels per metre; times 0.0254 gives dots per inch, so 11811 becomes about 300.
  // With another unit the fields stay 0.
  if (png_get_pHYs(png, info, &xppu, &yppu, &unit) && unit == PNG_RESOLUTION_METER)
    scan.xDpi = xppu * 0.0254, scan.yDpi = yppu * 0.0254;
  // The calls up to png_read_update_info bring the picture to one grey byte per pixel: palettes
  // and low depths are expanded, 16 bits cut to 8, colour weighed with libpng's default factors
  // and alpha blended away.
  png_set_expand(png);
  png_set_strip_16(png);
  if (colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
  png_color_16 white = {0, 255, 255, 255, 255};
  png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  // Each row has exactly width bytes of room in grey, so a longer row would write past its place.
  if (rowBytes != width) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = "the PNG file's pixels could not be made grey";
    return false;
  }
  grey.assign(static_cast<size_t>(width) * height, 255);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = grey.data() + static_cast<size_t>(y) * width;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  scan.width = width;
  scan.height = height;
  (void)level;
  return true;
}
#endif

bool ReadPng(const std::vector<uint8_t>& bytes, int level, Scan& scan, std::string& error) {
#ifdef RASTEL_TOOL_PNG
  std::vector<uint8_t> grey;
  if (!DecodePng(bytes, level, scan, grey, error)) return false;
  if (!SizeFits(scan.width, scan.height, error)) return false;
  // Without a level the picture has to be black and white already, and a single other value
  // refuses it. The 128 set afterwards then parts 0 from 255.
  if (level < 0) {
    for (uint8_t v : grey)
      if (v != 0 && v != 255) {
        error =
            "the PNG file has grey levels; --grey-threshold N (0 to 255) makes those darker than N "
            "black";
        return false;
      }
    level = 128;
  }
  const size_t stride = (scan.width + 7) / 8;
  scan.bits.assign(stride * scan.height, 0);
  for (uint32_t y = 0; y < scan.height; ++y)
    for (uint32_t x = 0; x < scan.width; ++x)
      if (grey[static_cast<size_t>(y) * scan.width + x] < level)
        scan.bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  scan.kind = "PNG";
  return true;
#else
  (void)bytes, (void)level, (void)scan;
  error =
      "this build of rastel reads no PNG files (it has no PNG decoder); convert the scan to PBM";
  return false;
#endif
}

}  // namespace

// A file shorter than the eight-byte PNG signature fails the first read but can still be a small
// PBM, so three bytes are read anew. The third has to end the "P1" or "P4", so "P10" is not taken
// for a scan.
ScanKind ScanKindOf(FileSource& source) {
  uint8_t head[8] = {};
  if (ReadExactly(source, 0, head, 8) && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
    return ScanKind::Png;
  if (ReadExactly(source, 0, head, 3) && head[0] == 'P' && (head[1] == '1' || head[1] == '4') &&
      (head[2] == ' ' || head[2] == '\n' || head[2] == '\r' || head[2] == '\t' || head[2] == '#'))
    return ScanKind::Pbm;
  return ScanKind::None;
}

// The scan is reset first, so nothing of an earlier one remains. Kinds other than Pbm go to the
// PNG reader, None included.
bool ReadScan(FileSource& source, ScanKind kind, int level, Scan& scan, std::string& error) {
  scan = Scan{};
  std::vector<uint8_t> bytes;
  if (!WholeFile(source, bytes, error)) return false;
  return kind == ScanKind::Pbm ? ReadPbm(bytes, scan, error) : ReadPng(bytes, level, scan, error);
}

// Rows go one after another into runs, and index notes where each begins. Eight pixels 00111001
// give -1, 2, 5, 7, 8, 8, 8: black from 2 up to 5, then a run from 7 closed by the first edge
// value. A white row of that width gives -1, 8, 8, 8.
int32_t MakeRunImage(const Scan& scan, uint32_t xDpi, uint32_t yDpi, RloImage& image) {
  image = RloImage{};
  const size_t stride = (scan.width + 7) / 8;
  const int16_t w = static_cast<int16_t>(scan.width);
  // The run lines: -1, the start and end column of each black run, the
  // right edge three times (a run that reaches the edge ends in the first).
  std::vector<int16_t> runs;
  std::vector<uint32_t> index;
  index.reserve(scan.height + 1);
  for (uint32_t y = 0; y < scan.height; ++y) {
    index.push_back(static_cast<uint32_t>(runs.size()));
    runs.push_back(-1);
    const uint8_t* row = scan.bits.data() + y * stride;
    auto black = [&](uint32_t x) { return (row[x / 8] & (0x80 >> (x % 8))) != 0; };
    uint32_t x = 0;
    while (x < scan.width) {
      while (x < scan.width && !black(x)) ++x;
      if (x == scan.width) break;
      runs.push_back(static_cast<int16_t>(x));
      while (x < scan.width && black(x)) ++x;
      if (x == scan.width) break;
      runs.push_back(static_cast<int16_t>(x));
    }
    runs.insert(runs.end(), {w, w, w});
  }
  // A closing entry, so that the length of row y is index[y + 1] - index[y], the last row
  // included.
  index.push_back(static_cast<uint32_t>(runs.size()));
  auto block = [](size_t bytes) -> void* {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, bytes);
    return handle ? GlobalLock(handle) : nullptr;
  };
  void* r = block(runs.size() * sizeof(int16_t));
  void* l = block(index.size() * sizeof(uint32_t));
  // One block may have been granted and the other not, so whichever exists is freed. GlobalHandle
  // finds its handle again from the locked address.
  if (!r || !l) {
    for (void* p : {r, l})
      if (p) {
        HGLOBAL h = GlobalHandle(p);
        GlobalUnlock(h);
        GlobalFree(h);
      }
    return RloErrorNoMemory;
  }
  std::memcpy(r, runs.data(), runs.size() * sizeof(int16_t));
  std::memcpy(l, index.data(), index.size() * sizeof(uint32_t));
  image.type = TypeRuns;
  image.width = static_cast<uint16_t>(scan.width);
  image.height = static_cast<uint16_t>(scan.height);
  image.xResolution = xDpi;
  image.yResolution = yDpi;
  image.rowsPerStrip = scan.height;
  image.msbFirst = 1;
  image.runs = static_cast<int16_t*>(r);
  image.lineIndex = static_cast<uint32_t*>(l);
  image.runsLength = static_cast<uint32_t>(runs.size());
  return 0;
}

}  // namespace rastel_tool
