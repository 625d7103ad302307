// rastel render: draw a view of a page through the library's display path
// (DrawClipImageAtPoint onto a memory device context) and write it out.
#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <utility>

#include "help.h"
#include "output.h"
#include "tool.h"

namespace rastel_tool {


namespace {

// The largest view drawn without being asked for more: a page of that
// many pixels takes about as many bytes to draw and write.
constexpr uint64_t kDefaultMaxPixels = 500000000;

struct View {
  uint32_t xNum = 1, xDen = 1, yNum = 1, yDen = 1;
  int32_t angle = 0;
  ClipRect rect{};
  bool grey = false;  // drawn by the grey path
};

bool ParseRatio(const std::string& text, uint32_t& num, uint32_t& den) {
  size_t slash = text.find('/');
  if (slash == std::string::npos) {
    den = 1;
    return ParseUnsigned(text, 32767, num) && num > 0;
  }
  return ParseUnsigned(text.substr(0, slash), 32767, num) && num > 0 &&
         ParseUnsigned(text.substr(slash + 1), 32767, den) && den > 0;
}

void Reduce(uint32_t& num, uint32_t& den) {
  uint32_t g = std::gcd(num, den);
  num /= g;
  den /= g;
}

uint8_t Luma(COLORREF c) {
  return static_cast<uint8_t>((GetRValue(c) * 299u + GetGValue(c) * 587u + GetBValue(c) * 114u + 500u) / 1000u);
}

// The pixels of a bitmap selected into `dc` as greys.  Monochrome bitmaps
// are read bit by bit (1 white); for 8 bits the values are indices into the
// screen's system palette; for other depths the device itself says what
// colour each distinct value is (GetPixel at its first occurrence), so no
// pixel layout is assumed.
bool ReadGreys(HDC screen, HDC dc, HBITMAP bitmap, int bitsPerPixel, int width, int height,
               GreyPicture& picture, std::string& error) {
  size_t stride = static_cast<size_t>((width * bitsPerPixel + 15) / 16) * 2;  // rows of whole words
  std::vector<uint8_t> bits(stride * height);
  if (GetBitmapBits(bitmap, static_cast<LONG>(bits.size()), bits.data()) != static_cast<LONG>(bits.size())) {
    error = "the drawn bitmap could not be read";
    return false;
  }
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<size_t>(width) * height, 255);
  uint8_t* out = picture.pixels.data();
  if (bitsPerPixel == 1) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        *out++ = (bits[y * stride + x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
    picture.bilevel = true;
    return true;
  }
  std::vector<PALETTEENTRY> palette(256);
  bool indexed = bitsPerPixel == 8 && screen && GetSystemPaletteEntries(screen, 0, 256, palette.data()) == 256;
  std::map<uint32_t, uint8_t> known;
  int bytes = bitsPerPixel / 8;
  bool bilevel = true;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = &bits[y * stride];
    for (int x = 0; x < width; ++x) {
      uint32_t value = 0;
      for (int k = 0; k < bytes; ++k) value |= uint32_t{row[x * bytes + k]} << (8 * k);
      uint8_t grey;
      if (indexed) {
        const PALETTEENTRY& e = palette[value & 255];
        grey = Luma(RGB(e.peRed, e.peGreen, e.peBlue));
      } else {
        auto it = known.find(value);
        if (it == known.end()) {
          COLORREF c = GetPixel(dc, x, y);
          if (c == CLR_INVALID) {
            error = "the drawn bitmap could not be read";
            return false;
          }
          it = known.emplace(value, Luma(c)).first;
        }
        grey = it->second;
      }
      if (grey != 0 && grey != 255) bilevel = false;
      *out++ = grey;
    }
  }
  picture.bilevel = bilevel;
  return true;
}

// Draws the view with DrawClipImageAtPoint onto a memory device context
// holding a bitmap of the view's size: monochrome for black and white, of
// the screen's depth for grey.  Returns the library's result, or -1 with
// `error` set for a failure of the host's own drawing objects.
int32_t DrawView(const RloImage& page, const View& view, int width, int height, GreyPicture& picture,
                 std::string& error) {
  HWND desktop = GetDesktopWindow();
  HDC screen = view.grey ? GetDC(desktop) : nullptr;
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = nullptr;
  if (dc) bitmap = view.grey ? CreateCompatibleBitmap(screen, width, height) : CreateBitmap(width, height, 1, 1, nullptr);
  HGDIOBJ previous = (dc && bitmap) ? SelectObject(dc, bitmap) : nullptr;
  int32_t code = -1;
  if (!dc || !bitmap || !previous || previous == HGDI_ERROR) {
    code = RloErrorNoMemory;  // no memory device context or bitmap for the view
  } else {
    code = DrawClipImageAtPoint(dc, &page, view.xNum, view.xDen, view.yNum, view.yDen, view.angle, &view.rect,
                                0, 0, view.grey ? 1 : 0);
    int depth = view.grey ? GetDeviceCaps(dc, BITSPIXEL) : 1;
    if (code == 0 && !ReadGreys(screen, dc, bitmap, depth, width, height, picture, error)) code = -1;
    SelectObject(dc, previous);
  }
  if (bitmap) DeleteObject(bitmap);
  if (dc) DeleteDC(dc);
  if (screen) ReleaseDC(desktop, screen);
  return code;
}

}  // namespace

int RunRender(const std::vector<std::string>& args) {
  const std::string command = "render";
  std::string input, output, scale, fit, crop;
  uint32_t page = 1, angle = 0, depth = 16;
  uint64_t maxPixels = kDefaultMaxPixels;
  bool greyWanted = false, options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value;
    bool missing = false;
    if (options && (a == "--help" || a == "-h")) {
      std::fputs(kRenderHelp, stdout);
      return ExitOk;
    } else if (options && a == "--") {
      options = false;
    } else if (options && (TakeOption(args, i, "-o", value, missing) ||
                           TakeOption(args, i, "--output", value, missing))) {
      if (missing || value.empty()) return UsageError(command, "-o needs a file name");
      output = value;
    } else if (options && TakeOption(args, i, "--page", value, missing)) {
      if (missing || !ParseUnsigned(value, 65535, page) || page == 0)
        return UsageError(command, "--page needs a page number from 1 to 65535");
    } else if (options && TakeOption(args, i, "--scale", value, missing)) {
      if (missing) return UsageError(command, "--scale needs NUM/DEN or XN/XD,YN/YD");
      scale = value;
    } else if (options && TakeOption(args, i, "--fit", value, missing)) {
      if (missing) return UsageError(command, "--fit needs WxH");
      fit = value;
    } else if (options && TakeOption(args, i, "--rotate", value, missing)) {
      if (missing || !ParseUnsigned(value, 270, angle) || angle % 90 != 0)
        return UsageError(command, "--rotate is 0, 90, 180 or 270");
    } else if (options && TakeOption(args, i, "--crop", value, missing)) {
      if (missing) return UsageError(command, "--crop needs LEFT,TOP,RIGHT,BOTTOM");
      crop = value;
    } else if (options && (a == "--grey" || a == "--gray")) {
      greyWanted = true;
    } else if (options && TakeOption(args, i, "--depth", value, missing)) {
      if (missing || !ParseUnsigned(value, 16, depth) || (depth != 8 && depth != 16))
        return UsageError(command, "--depth is 8 or 16");
    } else if (options && TakeOption(args, i, "--max-pixels", value, missing)) {
      uint32_t megapixels = 0;
      if (missing || !ParseUnsigned(value, 4294, megapixels) || megapixels == 0)
        return UsageError(command, "--max-pixels needs a number of megapixels from 1 to 4294");
      maxPixels = uint64_t{megapixels} * 1000000;
    } else if (options && a.size() > 1 && a[0] == '-') {
      return UsageError(command, "unknown option: " + a);
    } else if (input.empty()) {
      input = a;
    } else {
      return UsageError(command, "one input file only");
    }
  }
  if (input.empty()) return UsageError(command, "no input file given");
  if (output.empty()) return UsageError(command, "no output file given (-o OUT.png)");
  if (!scale.empty() && !fit.empty()) return UsageError(command, "--scale and --fit exclude each other");
  const std::string format = Extension(output);
  if (format != "png" && format != "bmp" && format != "pbm" && format != "pgm")
    return UsageError(command, "the output's extension must be .png, .bmp, .pbm or .pgm");

  View view;
  view.angle = static_cast<int32_t>(angle);
  if (!scale.empty()) {
    size_t comma = scale.find(',');
    bool ok = comma == std::string::npos
                  ? ParseRatio(scale, view.xNum, view.xDen)
                  : ParseRatio(scale.substr(0, comma), view.xNum, view.xDen) &&
                        ParseRatio(scale.substr(comma + 1), view.yNum, view.yDen);
    if (!ok) return UsageError(command, "--scale needs NUM/DEN or XN/XD,YN/YD with numbers from 1 to 32767");
    if (comma == std::string::npos) view.yNum = view.xNum, view.yDen = view.xDen;
  }
  uint32_t fitW = 0, fitH = 0;
  if (!fit.empty()) {
    size_t x = fit.find_first_of("xX");
    if (x == std::string::npos || !ParseUnsigned(fit.substr(0, x), 32767, fitW) ||
        !ParseUnsigned(fit.substr(x + 1), 32767, fitH) || fitW == 0 || fitH == 0)
      return UsageError(command, "--fit needs WxH, each from 1 to 32767");
  }
  std::vector<long> cropValues;
  if (!crop.empty()) {
    if (!ParseList(crop, ',', 4, cropValues))
      return UsageError(command, "--crop needs four numbers LEFT,TOP,RIGHT,BOTTOM");
    if (cropValues[2] <= cropValues[0] || cropValues[3] <= cropValues[1])
      return UsageError(command, "--crop needs RIGHT > LEFT and BOTTOM > TOP");
  }
  if (SameFile(output, input)) {
    Complain(command, output + ": is the input file; not written over");
    return ExitUsage;
  }

  Input in;
  if (!OpenInput(command, input, in)) return ExitFailed;
  if (page > in.pages) {
    Complain(command, input + ": there is no page " + std::to_string(page) + " (the file has " +
                          std::to_string(in.pages) + ")");
    CloseInput(in);
    return ExitFailed;
  }
  RloImage image{};
  uint32_t damaged = 0;
  int32_t code = ReadPage(in, page, image, &damaged);
  const PageLook* look = in.Page(page);
  const uint32_t orientation = look && look->hasOrientation ? look->orientation : 1;
  if (code != 0) {
    ComplainPageRead(command, in, page, code);
    CloseInput(in);
    return ExitFailed;
  }
  CloseInput(in);
  WarnDamaged(command, input, page, damaged);
  NoteWork(input, page, image.width, image.height);

  // The page as the file says it is to be seen: row 0 at the bottom is a
  // half turn, row 0 at the right a quarter turn clockwise, row 0 at the
  // left one counter-clockwise (the library turns counter-clockwise).
  // Mirrored orientations have no turn that shows them.
  uint32_t turn = 0;
  switch (orientation) {
    case 3: turn = 180; break;
    case 6: turn = 270; break;
    case 8: turn = 90; break;
    case 2: case 4: case 5: case 7:
      Complain(command, input + ", page " + std::to_string(page) + ": note: orientation " +
                            std::to_string(orientation) + " is mirrored, which rastel cannot show; drawn as stored");
      break;
    default: break;
  }
  angle = (angle + turn) % 360;
  view.angle = static_cast<int32_t>(angle);

  // The part of the page to show, cut to the page.
  view.rect = ClipRect{0, 0, image.width - 1, image.height - 1};
  if (!cropValues.empty()) {
    view.rect.left = static_cast<int32_t>(std::max(cropValues[0], 0L));
    view.rect.top = static_cast<int32_t>(std::max(cropValues[1], 0L));
    view.rect.right = static_cast<int32_t>(std::min(cropValues[2], static_cast<long>(image.width) - 1));
    view.rect.bottom = static_cast<int32_t>(std::min(cropValues[3], static_cast<long>(image.height) - 1));
    if (view.rect.right <= view.rect.left || view.rect.bottom <= view.rect.top) {
      Complain(command, input + ", page " + std::to_string(page) + ": the crop rectangle lies outside the page (" +
                            std::to_string(image.width) + " x " + std::to_string(image.height) + ")");
      ReleaseImage(image);
      return ExitFailed;
    }
  }
  if (fitW) {
    // One scale both ways: the largest view of the (turned) cut-out that fits.
    uint32_t w = static_cast<uint32_t>(view.rect.right - view.rect.left + 1);
    uint32_t h = static_cast<uint32_t>(view.rect.bottom - view.rect.top + 1);
    if (angle == 90 || angle == 270) std::swap(w, h);
    if (uint64_t{fitW} * h <= uint64_t{fitH} * w) view.xNum = fitW, view.xDen = w;
    else view.xNum = fitH, view.xDen = h;
    view.yNum = view.xNum, view.yDen = view.xDen;
  }
  Reduce(view.xNum, view.xDen);
  Reduce(view.yNum, view.yDen);
  bool reduced = view.xDen > view.xNum && view.yDen > view.yNum;
  view.grey = greyWanted && reduced;
  if (greyWanted && !reduced)
    Complain(command, "the view is not reduced both ways, so it is drawn in black and white");

  // A view larger than the cap is refused before it is made: its size
  // follows from the cut-out and the scale as the column and row maps round.
  // (Views of 32768 pixels or more across or down the library refuses
  // itself, before it allocates.)
  auto refuseView = [&](uint64_t w, uint64_t h) {
    if (w * h <= maxPixels) return false;
    Complain(command, input + ", page " + std::to_string(page) + ": the view is " + std::to_string(w) + " x " +
                          std::to_string(h) + " pixels, more than " + std::to_string(maxPixels / 1000000) +
                          " megapixels (--max-pixels to allow more)");
    return true;
  };
  {
    uint64_t w = static_cast<uint64_t>(view.rect.right - view.rect.left + 1);
    uint64_t h = static_cast<uint64_t>(view.rect.bottom - view.rect.top + 1);
    w = (w * view.xNum + view.xDen / 2) / view.xDen;
    h = (h * view.yNum + view.yDen / 2) / view.yDen;
    if (angle == 90 || angle == 270) std::swap(w, h);
    if (w < 32768 && h < 32768 && refuseView(w, h)) {
      ReleaseImage(image);
      return ExitFailed;
    }
  }

  // The view as an image: its size for the drawing, and the image itself
  // for the library's BMP writer.
  RloImage shown{};
  code = ScaleRotateAndClipImage(&image, &shown, view.xNum, view.xDen, view.yNum, view.yDen, view.angle,
                                 &view.rect);
  if (code != 0) {
    ComplainPage(command, input, page, code);
    ReleaseImage(image);
    return ExitFailed;
  }
  int width = shown.width, height = shown.height;
  if (refuseView(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) {
    ReleaseImage(shown);
    ReleaseImage(image);
    return ExitFailed;
  }
  if (width == 0 || height == 0) {
    // A reduction so strong that the page maps to no column (or row) at all.
    Complain(command, input + ", page " + std::to_string(page) + ": the view is empty at this scale (" +
                          std::to_string(width) + " x " + std::to_string(height) + " pixels)");
    ReleaseImage(shown);
    ReleaseImage(image);
    return ExitFailed;
  }

  PendingOutput pending;
  std::string error;
  if (!BeginOutput(output, pending, error)) {
    Complain(command, output + ": cannot write: " + error);
    ReleaseImage(shown);
    ReleaseImage(image);
    return ExitFailed;
  }
  bool written = false;
  if (format == "bmp" && !view.grey) {
    code = WriteBmpFromImage(&shown, pending.temporary.c_str());
    if (code != 0) ComplainPage(command, input, page, code);
    written = code == 0;
  }
  ReleaseImage(shown);
  if (!(format == "bmp" && !view.grey)) {
#ifndef _WIN32
    if (view.grey) RloSetScreen(1024, 768, static_cast<int>(depth));
#endif
    GreyPicture picture;
    code = DrawView(image, view, width, height, picture, error);
    if (code > 0) {
      ComplainPage(command, input, page, code);
    } else if (code < 0) {
      Complain(command, input + ", page " + std::to_string(page) + ": " + error);
    } else if (format == "pbm" && !picture.bilevel) {
      Complain(command, output + ": a grey view does not fit a PBM file; write .pgm or .png");
    } else {
      bool ok = format == "png"   ? WritePng(pending.temporary, picture, error)
                : format == "pgm" ? WritePgm(pending.temporary, picture, error)
                : format == "pbm" ? WritePbm(pending.temporary, picture, error)
                                  : WriteGreyBmp(pending.temporary, picture, error);
      if (!ok) Complain(command, output + ": cannot write: " + error);
      written = ok;
    }
  }
  ReleaseImage(image);
  if (!written) {
    AbandonOutput(pending);
    return ExitFailed;
  }
  if (!CommitOutput(pending, error)) {
    Complain(command, output + ": cannot write: " + error);
    return ExitFailed;
  }
  std::printf("%s: page %u, %d x %d pixels%s -> %s\n", input.c_str(), page, width, height,
              view.grey ? " in grey" : "", output.c_str());
  return ExitOk;
}

}  // namespace rastel_tool
