/*
 * Turns PBM, PGM and PNG scans into pages of run lines. The first bytes settle the kind, then an
 * index records where each image lies; for netpbm files that includes checking that the pixels are
 * all in the file. One image at a time is read into rows of bits, 1 for black, with grey pixels
 * cut at a level on the way. A last step walks those bits and builds the column lists and line
 * index of a library image. The index must come from the same source as the later read, because
 * the netpbm reader takes its offsets and sizes as they stand.
 */
#include "scan_input.h"

#include <cstring>

#ifdef RASTEL_TOOL_PNG
#include <png.h>
#endif

namespace rastel_tool {

namespace {

// MakeRunImage stores columns as int16_t and the height as uint16_t, so these are the largest
// values that survive the casts there.
constexpr uint32_t kMaxWidth = 32767, kMaxHeight = 65535;

// The limit of 2^31 bytes keeps the size within the 32-bit length handed to ReadExactly. An empty
// file skips the read and succeeds with no bytes; refusing it is left to ReadPng.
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

// Bytes of a file read forward through a small buffer (headers and plain
// pixels of netpbm images).
struct Cursor {
  // The window starts out empty (filled is 0), so the first Peek loads it. The source is held by
  // reference and must outlive the cursor.
  Cursor(FileSource& s, uint64_t start) : source(s), at(start) {}
  FileSource& source;
  uint64_t at;
  uint8_t buffer[4096] = {};
  uint64_t start = 0;
  uint32_t filled = 0;
  // The byte at `at`, or -1 at the end of the file.
  int Peek() {
    // Refills once `at` has left the window. With bytes 0 to 4095 loaded and at = 4096, the next
    // block starts at 4096, shortened to the bytes left near the end of the file. A failed read
    // empties the window and looks to callers like the end of the file.
    if (at < start || at >= start + filled) {
      if (at >= source.size) return -1;
      start = at;
      uint64_t left = source.size - at;
      filled = static_cast<uint32_t>(left < sizeof buffer ? left : sizeof buffer);
      if (!ReadExactly(source, at, buffer, filled)) {
        filled = 0;
        return -1;
      }
    }
    return buffer[at - start];
  }
  int Next() {
    int c = Peek();
    if (c >= 0) ++at;
    return c;
  }
};

bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// White space and comments.
void SkipSpace(Cursor& in) {
  for (int c = in.Peek(); c >= 0; c = in.Peek()) {
    // A comment runs to the end of its line, and the line end is eaten with it. Next returns the
    // byte it steps over, so the inner loop's first turn only consumes the # itself.
    if (c == '#') {
      while (c >= 0 && c != '\n' && c != '\r') c = in.Next();
    } else if (IsSpace(c)) {
      in.Next();
    } else {
      break;
    }
  }
}

// Leaves the cursor on the first byte after the digits, which the header check relies on. `v` is
// untouched on failure.
bool Number(Cursor& in, uint32_t& v) {
  SkipSpace(in);
  uint64_t n = 0;
  int digits = 0;
  // Stops as soon as n passes 32 bits, so the uint64_t cannot wrap however many digits follow; the
  // test below then refuses the number. 4294967295 passes, 4294967296 does not.
  for (int c = in.Peek(); c >= '0' && c <= '9' && n <= 0xFFFFFFFFu; c = in.Peek()) {
    n = n * 10 + static_cast<uint64_t>(c - '0');
    in.Next();
    ++digits;
  }
  if (!digits || n > 0xFFFFFFFFu) return false;
  v = static_cast<uint32_t>(n);
  return true;
}

// The header of the netpbm image at `at`: "Pn", width, height, (maxval),
// one white space.  Then its pixels are checked to be in the file: raw
// ones by their size, plain ones by reading past them.
bool IndexNetpbm(FileSource& source, uint64_t at, ScanImage& image, std::string& error) {
  Cursor in{source, at};
  image = ScanImage{};
  image.header = at;
  const std::string kind = "not a PBM or PGM image";
  // The comma form used from here on sets the message and returns false in one statement.
  if (in.Next() != 'P') return error = kind, false;
  const int f = in.Next();
  if (f != '1' && f != '2' && f != '4' && f != '5') return error = kind, false;
  image.format = static_cast<char>(f);
  const bool grey = f == '2' || f == '5';
  const std::string name = grey ? "PGM" : "PBM";
  // A PBM header has no maxval and keeps the default of 1. Zero is refused for PGM because
  // ReadNetpbm divides by it.
  if (!Number(in, image.width) || !Number(in, image.height) ||
      (grey && (!Number(in, image.maxval) || image.maxval == 0 || image.maxval > 65535)))
    return error = "the " + name + " image's header is damaged or cut short", false;
  if (!SizeFits(image.width, image.height, error)) return false;
  // Takes exactly one byte. In the raw formats the next byte is already a pixel, even if its value
  // happens to be that of a space or a #, so SkipSpace must not be used here.
  if (!IsSpace(in.Next())) return error = "the " + name + " image's header is damaged", false;
  image.data = in.at;
  const uint64_t pixels = uint64_t{image.width} * image.height;
  if (f == '4' || f == '5') {
    // Raw PBM rows are padded to whole bytes: 10 x 3 pixels take 2 bytes a row, 6 in all. Raw PGM
    // takes two bytes a pixel once maxval passes 255.
    const uint64_t bytes = f == '4' ? uint64_t{(image.width + 7) / 8} * image.height
                                    : pixels * (image.maxval > 255 ? 2 : 1);
    // Compares by subtraction after `data` is known to lie within the file, so neither side can
    // wrap.
    if (image.data > source.size || bytes > source.size - image.data)
      return error = "the " + name + " image is cut short (" + std::to_string(image.width) + " x " +
                     std::to_string(image.height) + " pixels need " + std::to_string(bytes) +
                     " bytes, the file holds " +
                     std::to_string(image.data > source.size ? 0 : source.size - image.data) + ")",
             false;
    return true;
  }
  // Plain pixels: at least a byte each; then read past them.
  if (image.data > source.size || pixels > source.size - image.data)
    return error = "the " + name + " image is cut short", false;
  // Plain PBM pixels may stand without space between them, so 0110 is four pixels and each is
  // taken as a single byte. Plain PGM values are whole numbers and need a separator.
  for (uint64_t k = 0; k < pixels; ++k) {
    uint32_t v = 0;
    if (f == '1') {
      SkipSpace(in);
      int c = in.Next();
      if (c != '0' && c != '1')
        return error = "the PBM image is cut short or holds other than 0 and 1", false;
    } else if (!Number(in, v) || v > image.maxval) {
      return error = "the PGM image is cut short or holds values above its maximum", false;
    }
  }
  image.header = at;
  // Where the next image may start, kept in `data`'s place for the caller.
  image.maxval = grey ? image.maxval : 1;
  return true;
}

// Where the image after `image` would start: right after its pixels (raw
// formats), or after its plain pixels and white space.
uint64_t EndOf(FileSource& source, const ScanImage& image) {
  const uint64_t pixels = uint64_t{image.width} * image.height;
  if (image.format == '4') return image.data + uint64_t{(image.width + 7) / 8} * image.height;
  if (image.format == '5') return image.data + pixels * (image.maxval > 255 ? 2 : 1);
  // Walks the plain pixels again and ignores the results, which is sound only for an image that
  // IndexNetpbm has accepted.
  Cursor in{source, image.data};
  for (uint64_t k = 0; k < pixels; ++k) {
    uint32_t v = 0;
    if (image.format == '1') {
      SkipSpace(in);
      in.Next();
    } else {
      Number(in, v);
    }
  }
  return in.at;
}

// The pixels of a netpbm image: PBM as bits, PGM as grey (0 black, 255
// white) for the cut at a level.
bool ReadNetpbm(FileSource& source, const ScanImage& image, int level, Scan& scan,
                std::string& error) {
  scan.width = image.width;
  scan.height = image.height;
  const size_t stride = (scan.width + 7) / 8;
  scan.bits.assign(stride * scan.height, 0);
  if (image.format == '4') {
    if (!scan.bits.empty() &&
        !ReadExactly(source, image.data, scan.bits.data(), static_cast<uint32_t>(scan.bits.size())))
      return error = "the PBM image could not be read", false;
    // The padding bits of a raw row can hold anything, so they are cleared to keep columns past
    // the width white. For a width of 10, two pixels sit in the last byte and the mask is 0xC0.
    if (scan.width % 8) {
      const uint8_t keep = static_cast<uint8_t>(0xFF << (8 - scan.width % 8));
      for (uint32_t y = 0; y < scan.height; ++y) scan.bits[y * stride + stride - 1] &= keep;
    }
    scan.kind = "PBM";
    return true;
  }
  Cursor in{source, image.data};
  if (image.format == '1') {
    for (uint32_t y = 0; y < scan.height; ++y)
      for (uint32_t x = 0; x < scan.width; ++x) {
        SkipSpace(in);
        int c = in.Next();
        if (c != '0' && c != '1')
          return error = "the PBM image is cut short or holds other than 0 and 1", false;
        if (c == '1') scan.bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    scan.kind = "PBM";
    return true;
  }
  // PGM: the levels scaled to 0..255, then cut.
  const bool wide = image.maxval > 255;
  std::vector<uint8_t> row(static_cast<size_t>(scan.width) * (wide ? 2 : 1));
  bool greyLevels = false;
  // Without a level, 128 is only provisional: pure black and white fall the same way for any cut
  // from 1 to 255, and a page with other levels is refused after the loop.
  const int cut = level < 0 ? 128 : level;
  for (uint32_t y = 0; y < scan.height; ++y) {
    // Raw rows are fetched one by one at their own offset, so a single row of grey is in memory at
    // a time. Plain values keep coming through the cursor instead.
    if (image.format == '5' && !ReadExactly(source, image.data + uint64_t{y} * row.size(),
                                            row.data(), static_cast<uint32_t>(row.size())))
      return error = "the PGM image could not be read", false;
    for (uint32_t x = 0; x < scan.width; ++x) {
      uint32_t v = 0;
      if (image.format == '5')
        v = wide ? (uint32_t{row[2 * x]} << 8 | row[2 * x + 1]) : row[x];
      else if (!Number(in, v) || v > image.maxval)
        return error = "the PGM image is cut short or holds values above its maximum", false;
      // Scales with rounding. For maxval 15, 7 becomes 119 and 8 becomes 136, so a cut at 128
      // makes the first black and the second white. The largest product, 65535 * 255, fits 32
      // bits.
      const uint32_t grey = (v * 255 + image.maxval / 2) / image.maxval;
      // Judged after scaling: with maxval 65535 a value of 100 rounds to 0 and counts as plain
      // black.
      if (grey != 0 && grey != 255) greyLevels = true;
      // Strictly darker than the cut, so level 0 makes nothing black and level 255 makes
      // everything but pure white black.
      if (static_cast<int>(grey) < cut)
        scan.bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  if (greyLevels && level < 0)
    return error =
               "the PGM image has grey levels; --grey-threshold N (0 to 255) makes those darker "
               "than N black",
           false;
  scan.kind = "PGM";
  return true;
}

#ifdef RASTEL_TOOL_PNG
// The bytes are borrowed, not owned. `at` never passes their end, which keeps the subtraction in
// PngRead from wrapping.
struct PngInput {
  const std::vector<uint8_t>* bytes;
  size_t at;
};

extern "C" void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (in->bytes->size() - in->at < n) png_error(png, "the PNG file is cut short");
  std::memcpy(out, in->bytes->data() + in->at, n);
  in->at += n;
}

// libpng requires that its error handler does not return. The message is copied into the caller's
// string first, then control jumps to the setjmp in DecodePng.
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
  // A libpng error raised after this point comes back here as a nonzero setjmp, so this branch
  // does the freeing for all of them. It also serves the case where the info struct could not be
  // created.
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
  // pHYs counts pixels per metre: 11811 times 0.0254 gives about 300 dpi. Without a known unit the
  // resolution stays 0.
  if (png_get_pHYs(png, info, &xppu, &yppu, &unit) && unit == PNG_RESOLUTION_METER)
    scan.xDpi = xppu * 0.0254, scan.yDpi = yppu * 0.0254;
  // Together these steps bring each colour type to one grey byte a pixel: palettes and low depths
  // are expanded, 16 bits cut to 8, colours weighted with libpng's default weights, and
  // transparency laid over white.
  png_set_expand(png);
  png_set_strip_16(png);
  if (colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
  png_color_16 white = {0, 255, 255, 255, 255};
  png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  // Has to follow the transformations, so that png_get_rowbytes reports the size of the rows as
  // they will be delivered.
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  // The row pointers below are `width` bytes apart, so a longer row would run into its neighbour
  // and, on the last row, past the buffer.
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
  // The cut is made in this method; DecodePng only delivers the grey. Without a level a single
  // pixel other than 0 or 255 refuses the page, and otherwise 128 separates the two values.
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

ScanKind ScanKindOf(FileSource& source) {
  uint8_t head[8] = {};
  if (ReadExactly(source, 0, head, 8) && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
    return ScanKind::Png;
  // A file shorter than eight bytes fails the first read but can still be netpbm. The third byte
  // must end the "Pn", so text that merely begins with P4 is not taken for a scan.
  if (ReadExactly(source, 0, head, 3) && head[0] == 'P' &&
      (head[2] == ' ' || head[2] == '\n' || head[2] == '\r' || head[2] == '\t' || head[2] == '#')) {
    if (head[1] == '1' || head[1] == '4') return ScanKind::Pbm;
    if (head[1] == '2' || head[1] == '5') return ScanKind::Pgm;
  }
  return ScanKind::None;
}

const char* ScanKindName(ScanKind kind) {
  switch (kind) {
    case ScanKind::Pbm:
      return "PBM";
    case ScanKind::Pgm:
      return "PGM";
    case ScanKind::Png:
      return "PNG";
    default:
      return "";
  }
}

bool IndexScan(FileSource& source, ScanKind kind, ScanIndex& index, std::string& error,
               std::string& warning) {
  index = ScanIndex{};
  index.kind = kind;
  warning.clear();
  if (kind == ScanKind::Png) {
    // The size from the header chunk (IHDR), for the report.
    uint8_t head[24] = {};
    ScanImage image{0, 0, 0, 0, 255, 'G'};
    if (ReadExactly(source, 0, head, sizeof head)) {
      auto big = [&](int at) {
        return uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 |
               uint32_t{head[at + 2]} << 8 | head[at + 3];
      };
      // The signature takes 8 bytes, the chunk's length and type 4 each, so the width starts at 16
      // and the height at 20. In a file under 24 bytes both stay 0, and the limits on a PNG's size
      // are applied only when it is decoded.
      image.width = big(16);
      image.height = big(20);
    }
    index.images.push_back(image);
    return true;
  }
  // One image after another, separated by white space (or nothing), to
  // the end of the file; as many as a TIFF file may hold.
  uint64_t at = 0;
  while (index.images.size() < 65535) {
    ScanImage image;
    std::string why;
    if (!IndexNetpbm(source, at, image, why)) {
      // Only a bad first image fails the call. With two images indexed, a damaged third gives a
      // warning that starts "image 3" and the two are kept.
      if (index.images.empty()) {
        error = why;
        return false;
      }
      warning = "image " + std::to_string(index.images.size() + 1) + ": " + why +
                "; only the first " + std::to_string(index.images.size()) +
                (index.images.size() == 1 ? " image is" : " images are") + " read";
      return true;
    }
    index.images.push_back(image);
    at = EndOf(source, image);
    // Skips white space only, not comments, before the next "Pn". Trailing line ends therefore
    // bring `at` to the end of the file and finish the list without a warning.
    Cursor in{source, at};
    while (in.Peek() >= 0 && IsSpace(in.Peek())) in.Next();
    at = in.at;
    if (at >= source.size) return true;
  }
  // Reached only when bytes remain after image 65535, since a file that ends there has already
  // returned from the loop.
  warning = "more than 65535 images; only the first 65535 are read";
  return true;
}

bool ReadScanImage(FileSource& source, const ScanIndex& index, size_t k, int level, Scan& scan,
                   std::string& error) {
  scan = Scan{};
  if (k >= index.images.size()) return error = "no such image", false;
  if (index.kind != ScanKind::Png) return ReadNetpbm(source, index.images[k], level, scan, error);
  std::vector<uint8_t> bytes;
  if (!WholeFile(source, bytes, error)) return false;
  return ReadPng(bytes, level, scan, error);
}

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
    // A row adds at most width + 4 entries, so even 65535 rows of 32767 pixels stay within the
    // 32-bit offsets.
    index.push_back(static_cast<uint32_t>(runs.size()));
    runs.push_back(-1);
    const uint8_t* row = scan.bits.data() + y * stride;
    auto black = [&](uint32_t x) { return (row[x / 8] & (0x80 >> (x % 8))) != 0; };
    // Alternates between white and black stretches and notes the column of each change. An 8-pixel
    // row with black at 1, 2 and 7 becomes -1, 1, 3, 7, 8, 8, 8; a white row is -1, 8, 8, 8.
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
  // One entry more than there are rows, so line y always spans index[y] to index[y + 1], the last
  // line included.
  index.push_back(static_cast<uint32_t>(runs.size()));
  // The image carries the locked pointers only; the handle is found again through GlobalHandle
  // when a block is released.
  auto block = [](size_t bytes) -> void* {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, bytes);
    return handle ? GlobalLock(handle) : nullptr;
  };
  void* r = block(runs.size() * sizeof(int16_t));
  void* l = block(index.size() * sizeof(uint32_t));
  if (!r || !l) {
    // Either block may have been obtained without the other, so each is tested and given back on
    // its own. `image` is still in its reset state at this point.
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
