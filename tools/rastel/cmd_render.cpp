// rastel render: draw a view of a page through the library's display path
// (DrawClipImageAtPoint onto a memory device context) and write it out.
#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <utility>

#include "options.h"
#include "output.h"
#include "progress.h"
#include "rastel/render/coverage.h"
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

// num/den times mul/div, in lowest terms; when a term passes 32767 (the
// most the library takes) the nearest ratio whose terms fit.
void ScaleRatio(uint32_t& num, uint32_t& den, uint32_t mul, uint32_t div) {
  uint64_t n = uint64_t{num} * mul, d = uint64_t{den} * div;
  const uint64_t g = std::gcd(n, d);
  n /= g, d /= g;
  if (n > 32767 || d > 32767) {
    const double ratio = static_cast<double>(n) / static_cast<double>(d);
    if (ratio >= 1) {
      n = 32767;
      d = std::max<uint64_t>(1, static_cast<uint64_t>(32767 / ratio + 0.5));
    } else {
      d = 32767;
      n = std::max<uint64_t>(1, static_cast<uint64_t>(32767 * ratio + 0.5));
    }
  }
  num = static_cast<uint32_t>(n);
  den = static_cast<uint32_t>(d);
  Reduce(num, den);
}

uint8_t Luma(COLORREF c) {
  return static_cast<uint8_t>(
      (GetRValue(c) * 299u + GetGValue(c) * 587u + GetBValue(c) * 114u + 500u) / 1000u);
}

// The pixels of a bitmap selected into `dc` as greys.  Monochrome bitmaps
// are read bit by bit (1 white); for 8 bits the values are indices into the
// screen's system palette; for other depths the device itself says what
// colour each distinct value is (GetPixel at its first occurrence), so no
// pixel layout is assumed.
// Kept out of line: inlined into its callers its loop compiles less well.
[[gnu::noinline]] bool ReadGreys(HDC screen, HDC dc, HBITMAP bitmap, int bitsPerPixel, int width,
                                 int height, GreyPicture& picture, std::string& error) {
  size_t stride = static_cast<size_t>((width * bitsPerPixel + 15) / 16) * 2;  // rows of whole words
  std::vector<uint8_t> bits(stride * height);
  if (GetBitmapBits(bitmap, static_cast<LONG>(bits.size()), bits.data()) !=
      static_cast<LONG>(bits.size())) {
    error = "the drawn bitmap could not be read";
    return false;
  }
  picture.width = width;
  picture.height = height;
  if (bitsPerPixel == 1) {
    // The rows as drawn: the PBM and PNG writers take them as they are.
    picture.pixels.clear();
    picture.bits = std::move(bits);
    picture.bitStride = stride;
    picture.bilevel = true;
    return true;
  }
  picture.pixels.assign(static_cast<size_t>(width) * height, 255);
  uint8_t* out = picture.pixels.data();
  std::vector<PALETTEENTRY> palette(256);
  bool indexed =
      bitsPerPixel == 8 && screen && GetSystemPaletteEntries(screen, 0, 256, palette.data()) == 256;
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
int32_t DrawView(const RloImage& page, const View& view, int width, int height,
                 GreyPicture& picture, std::string& error) {
  HWND desktop = GetDesktopWindow();
  HDC screen = view.grey ? GetDC(desktop) : nullptr;
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = nullptr;
  if (dc)
    bitmap = view.grey ? CreateCompatibleBitmap(screen, width, height)
                       : CreateBitmap(width, height, 1, 1, nullptr);
  HGDIOBJ previous = (dc && bitmap) ? SelectObject(dc, bitmap) : nullptr;
  int32_t code = -1;
  if (!dc || !bitmap || !previous || previous == HGDI_ERROR) {
    code = RloErrorNoMemory;  // no memory device context or bitmap for the view
  } else {
    code = DrawClipImageAtPoint(dc, &page, view.xNum, view.xDen, view.yNum, view.yDen, view.angle,
                                &view.rect, 0, 0, view.grey ? 1 : 0);
    int depth = view.grey ? GetDeviceCaps(dc, BITSPIXEL) : 1;
    if (code == 0 && !ReadGreys(screen, dc, bitmap, depth, width, height, picture, error))
      code = -1;
    SelectObject(dc, previous);
  }
  if (bitmap) DeleteObject(bitmap);
  if (dc) DeleteDC(dc);
  if (screen) ReleaseDC(desktop, screen);
  return code;
}

// What the command line asks for.
struct RenderRequest {
  std::string input, output, format;
  std::string formatGiven;  // --format, or ""
  uint32_t page = 1, angle = 0, depth = 16;
  bool pageGiven = false;
  PageSelection pages;  // --pages, or empty
  NameTemplate names;   // the outputs' names, when a page number is in -o or --pages is given
  bool numbered = false;
  uint64_t maxPixels = kDefaultMaxPixels;
  bool greyWanted = false;
  bool coverage = false;        // --coverage: the exact share of black under each pixel
  bool quiet = false;           // -q: no line per page written
  View scale;                   // the scale asked for (--scale), or 1/1
  uint32_t fitW = 0, fitH = 0;  // --fit, or 0
  std::vector<long> crop;       // --crop, or empty
  bool squarePixels = true;     // rows scaled for square pixels (--no-aspect: as stored)
};

constexpr HelpPage kRenderHelp = {
    "Usage: rastel render FILE -o OUT [OPTIONS]\n"
    "Draw a page through the library's display path and write it to OUT,\n"
    "whose extension chooses the format: .png, .bmp, .pbm or .pgm (- is\n"
    "standard output; FILE - is standard input).  PNG and BMP files carry\n"
    "the view's resolution.\n"
    "\n",
    "\n"
    "A page that fails is named and the other pages are still drawn.\n"
    "A page is shown as its Orientation says (turned for orientations 3, 6\n"
    "and 8; mirrored ones are drawn as stored, with a note); --rotate turns\n"
    "it further, and --crop counts in the pixels as stored.\n",
    28, true};

// --scale, --fit and --crop as given, read once all options are taken.
struct ViewTexts {
  std::string scale, fit, crop;
};

// The options of render, in the order of its help, filling in `r` and
// `texts`.
std::vector<Option> RenderOptions(RenderRequest& r, ViewTexts& texts) {
  auto keep = [](std::string& text) {
    return [&text](const std::string& v) {
      text = v;
      return true;
    };
  };
  std::string &scale = texts.scale, &fit = texts.fit, &crop = texts.crop;
  return {
      PageOption(r.page, &r.pageGiven).Help("N", "page to draw (default 1)"),
      PagesOption(r.pages).Help("LIST",
                                "pages to draw, each into its own file: 1,3-5,8-\n"
                                "(8- is page 8 to the last)"),
      Option{{"--scale"}, true, "--scale needs NUM/DEN or XN/XD,YN/YD", keep(scale)}
          .Help("NUM/DEN", "scale both ways, e.g. 1/3")
          .Help("XN/XD,YN/YD", "scale across by XN/XD and down by YN/YD"),
      Option{{"--fit"}, true, "--fit needs WxH", keep(fit)}.Help(
          "WxH",
          "largest size, same scale both ways, that fits\n"
          "into W x H pixels"),
      RotateOption(r.angle).Help("0|90|180|270", "turn clockwise by that many degrees"),
      FlagOption({"--no-aspect"}, r.squarePixels, false)
          .Help("",
                "keep the rows as stored; by default a page whose\n"
                "resolutions differ by more than 5 % (a fax page\n"
                "of 204 x 98 dpi) has its rows scaled so that its\n"
                "pixels come out square, in --fit too"),
      Option{{"--crop"}, true, "--crop needs LEFT,TOP,RIGHT,BOTTOM", keep(crop)}.Help(
          "LEFT,TOP,RIGHT,BOTTOM",
          "draw only this part, in page pixels, edges\n"
          "included (before scaling and turning)"),
      FlagOption({"--grey", "--gray"}, r.greyWanted)
          .Help("",
                "grey levels for a view reduced both ways, as\n"
                "the library draws them for a screen"),
      FlagOption({"--coverage"}, r.coverage)
          .Help("",
                "8-bit grey of the exact share of black under\n"
                "each pixel, counted from the run lines (for\n"
                "thumbnails and contact sheets; not with --grey)"),
      Option{{"--depth"},
             true,
             "--depth is 8 or 16",
             [&r](const std::string& v) {
               return ParseUnsigned(v, 16, r.depth) && (r.depth == 8 || r.depth == 16);
             }}
          .Help("8|16", "screen depth for grey views (default 16)"),
      MemoryOption().Help("MB",
                          "refuse pages whose decoded form could take more\n"
                          "(default: half the machine's memory)"),
      Option{{"--max-pixels"},
             true,
             "--max-pixels needs a number of megapixels from 1 to 4294",
             [&r](const std::string& v) {
               uint32_t megapixels = 0;
               if (!ParseUnsigned(v, 4294, megapixels) || megapixels == 0) return false;
               r.maxPixels = uint64_t{megapixels} * 1000000;
               return true;
             }}
          .Help("N",
                "refuse views of more than N megapixels\n"
                "(default 500)"),
      Option{{"--format"},
             true,
             "--format is png, bmp, pbm or pgm",
             [&r](const std::string& v) {
               r.formatGiven = v;
               return v == "png" || v == "bmp" || v == "pbm" || v == "pgm";
             }}
          .Help("png|bmp|pbm|pgm", "the format, whatever OUT's name (needed for -o -)"),
      FlagOption({"-q", "--quiet"}, r.quiet).Help("", "no line per page written"),
      OutputOption(r.output).Help("OUT",
                                  "the file to write; with --pages, or with a\n"
                                  "page number in it (out-%03d.png, %% for a per\n"
                                  "cent sign), one file per page named by its\n"
                                  "page number (OUT-001.png, ... when OUT holds\n"
                                  "none: as many digits as the page count needs,\n"
                                  "at least three)"),
  };
}

// --scale, --fit and --crop read into `r`: -1, or the status of the usage
// error printed.
int ReadViewTexts(const std::string& command, const ViewTexts& texts, RenderRequest& r) {
  const std::string &scale = texts.scale, &fit = texts.fit, &crop = texts.crop;
  if (!scale.empty()) {
    View& v = r.scale;
    size_t comma = scale.find(',');
    bool ok = comma == std::string::npos ? ParseRatio(scale, v.xNum, v.xDen)
                                         : ParseRatio(scale.substr(0, comma), v.xNum, v.xDen) &&
                                               ParseRatio(scale.substr(comma + 1), v.yNum, v.yDen);
    if (!ok)
      return UsageError(command,
                        "--scale needs NUM/DEN or XN/XD,YN/YD with numbers from 1 to 32767");
    if (comma == std::string::npos) v.yNum = v.xNum, v.yDen = v.xDen;
  }
  if (!fit.empty()) {
    size_t x = fit.find_first_of("xX");
    if (x == std::string::npos || !ParseUnsigned(fit.substr(0, x), 32767, r.fitW) ||
        !ParseUnsigned(fit.substr(x + 1), 32767, r.fitH) || r.fitW == 0 || r.fitH == 0)
      return UsageError(command, "--fit needs WxH, each from 1 to 32767");
  }
  if (!crop.empty()) {
    if (!ParseList(crop, ',', 4, r.crop))
      return UsageError(command, "--crop needs four numbers LEFT,TOP,RIGHT,BOTTOM");
    if (r.crop[2] <= r.crop[0] || r.crop[3] <= r.crop[1])
      return UsageError(command, "--crop needs RIGHT > LEFT and BOTTOM > TOP");
  }
  return -1;
}

// Reads the arguments into `request`.  Returns -1 when they ask for a view,
// otherwise the exit status (help shown, or a usage error printed).
int ParseRender(const std::string& command, const std::vector<std::string>& args,
                RenderRequest& request) {
  RenderRequest& r = request;
  ViewTexts texts;
  const std::vector<Option> table = RenderOptions(r, texts);
  int parsed = ParseArguments(command, kRenderHelp, args, table,
                              {[&r](const std::string& a) {
                                 if (!r.input.empty()) return false;
                                 r.input = a;
                                 return true;
                               },
                               "one input file only"});
  if (parsed >= 0) return parsed;
  if (r.input.empty()) return UsageError(command, "no input file given");
  if (r.output.empty()) return UsageError(command, "no output file given (-o OUT.png)");
  if (IsStandardOutputName(r.output)) r.output = "-";
  if (!texts.scale.empty() && !texts.fit.empty())
    return UsageError(command, "--scale and --fit exclude each other");
  if (r.pageGiven && !r.pages.Empty())
    return UsageError(command, "--pages and --page exclude each other");
  if (r.coverage && r.greyWanted)
    return UsageError(command, "--coverage and --grey exclude each other");
  r.format = r.formatGiven.empty() ? Extension(r.output) : r.formatGiven;
  if (r.coverage && r.format == "pbm")
    return UsageError(
        command, "--coverage writes greys, which a PBM file cannot hold; write .pgm, .png or .bmp");
  if (r.output == "-" && r.formatGiven.empty())
    return UsageError(command, "standard output (-o -) needs --format png, bmp, pbm or pgm");
  if (r.output == "-" && !r.pages.Empty())
    return UsageError(command,
                      "--pages writes a file per page, which standard output (-o -) cannot take");
  if (r.format != "png" && r.format != "bmp" && r.format != "pbm" && r.format != "pgm")
    return UsageError(command, "the output's extension must be .png, .bmp, .pbm or .pgm");

  r.numbered = !r.pages.Empty() || HasNumberPlace(r.output);
  std::string error;
  if (r.numbered && !ParseNameTemplate(r.output, r.format, r.names, error))
    return UsageError(command, error);
  return ReadViewTexts(command, texts, r);
}

// The largest scale of `view` (its cut-out and angle set) that fits into
// `fitW` x `fitH` pixels, its rows scaled for square pixels: the page's
// rows count rowNum/rowDen each.
void FitView(uint32_t fitW, uint32_t fitH, uint32_t rowNum, uint32_t rowDen, View& view) {
  const uint64_t w = static_cast<uint64_t>(view.rect.right - view.rect.left + 1);
  const uint64_t h = static_cast<uint64_t>(view.rect.bottom - view.rect.top + 1);
  const bool quarter = view.angle == 90 || view.angle == 270;
  // The view's width and height come from the page's columns (w) and
  // its rows (h * rowNum/rowDen), swapped by a quarter turn.
  const uint64_t fitAcross = quarter ? fitH : fitW, fitDown = quarter ? fitW : fitH;
  // By columns: scale fitAcross / w; by rows: fitDown / (h * rowNum/rowDen).
  if (fitAcross * h * rowNum <= fitDown * w * rowDen) {
    view.xNum = static_cast<uint32_t>(fitAcross), view.xDen = static_cast<uint32_t>(w);
    view.yNum = view.xNum, view.yDen = view.xDen;
    ScaleRatio(view.yNum, view.yDen, rowNum, rowDen);
  } else {
    view.yNum = static_cast<uint32_t>(fitDown), view.yDen = static_cast<uint32_t>(h);
    view.xNum = view.yNum, view.xDen = view.yDen;
    ScaleRatio(view.xNum, view.xDen, rowDen, rowNum);
  }
}

// The view of `image` that the request asks for, turned as the page's
// Orientation says.  False (the message printed) when the crop rectangle
// misses the page.
bool FrameView(const std::string& command, const RenderRequest& r, const RloImage& image,
               uint32_t orientation, View& view) {
  const std::string where = r.input + ", page " + std::to_string(r.page);
  view = r.scale;
  // The page as the file says it is to be seen.  Mirrored orientations
  // have no turn that shows them; a value that is no orientation is drawn
  // as stored without a word.
  const int up = UprightAngle(orientation);
  if (up < 0 && orientation >= 2 && orientation <= 7)
    Complain(command, where + ": note: orientation " + std::to_string(orientation) +
                          " is mirrored, which rastel cannot show; drawn as stored");
  const uint32_t turn = up > 0 ? static_cast<uint32_t>(up) : 0;
  // --rotate is clockwise; the library turns counter-clockwise.
  const uint32_t angle = ((360 - r.angle) % 360 + turn) % 360;
  view.angle = static_cast<int32_t>(angle);
  // Pixels taller or wider than square (a fax page of 204 x 98 dpi): the
  // rows are scaled by the ratio of the resolutions, so that the page
  // shows in its true shape.  Within 5 % the rows stay as stored.
  uint32_t rowNum = 1, rowDen = 1;
  if (r.squarePixels && image.xResolution && image.yResolution) {
    const uint32_t hi = std::max(image.xResolution, image.yResolution),
                   lo = std::min(image.xResolution, image.yResolution);
    if (uint64_t{hi - lo} * 20 > hi) rowNum = image.xResolution, rowDen = image.yResolution;
  }
  Reduce(rowNum, rowDen);

  // The part of the page to show, cut to the page.
  view.rect = ClipRect{0, 0, image.width - 1, image.height - 1};
  if (!r.crop.empty()) {
    view.rect.left = static_cast<int32_t>(std::max(r.crop[0], 0L));
    view.rect.top = static_cast<int32_t>(std::max(r.crop[1], 0L));
    view.rect.right = static_cast<int32_t>(std::min(r.crop[2], static_cast<long>(image.width) - 1));
    view.rect.bottom =
        static_cast<int32_t>(std::min(r.crop[3], static_cast<long>(image.height) - 1));
    if (view.rect.right <= view.rect.left || view.rect.bottom <= view.rect.top) {
      Complain(command, where + ": the crop rectangle lies outside the page (" +
                            std::to_string(image.width) + " x " + std::to_string(image.height) +
                            ")");
      return false;
    }
  }
  if (r.fitW)
    FitView(r.fitW, r.fitH, rowNum, rowDen, view);
  else
    ScaleRatio(view.yNum, view.yDen, rowNum, rowDen);
  Reduce(view.xNum, view.xDen);
  Reduce(view.yNum, view.yDen);
  bool reduced = view.xDen > view.xNum && view.yDen > view.yNum;
  view.grey = r.greyWanted && reduced;
  if (r.greyWanted && !reduced)
    Complain(command, "the view is not reduced both ways, so it is drawn in black and white");
  return true;
}

// True (the message printed) when a view of w x h pixels is over the cap.
bool RefuseView(const std::string& command, const RenderRequest& r, uint64_t w, uint64_t h) {
  if (w * h <= r.maxPixels) return false;
  Complain(command, r.input + ", page " + std::to_string(r.page) + ": the view is " +
                        std::to_string(w) + " x " + std::to_string(h) + " pixels, more than " +
                        std::to_string(r.maxPixels / 1000000) +
                        " megapixels (--max-pixels to allow more)");
  return true;
}

// The view's resolution in pixels per metre, from the page's (in dpi):
// scaled with the view (the scale applies across and down the page, before
// the turn), so that it shows at the page's size, and swapped by a quarter
// turn.  0 when the page gives none.
void ViewResolution(const RloImage& image, const View& view, uint32_t& x, uint32_t& y) {
  auto perMetre = [](uint32_t dpi, uint32_t num, uint32_t den) {
    return static_cast<uint32_t>(static_cast<double>(dpi) * num / den / 0.0254 + 0.5);
  };
  x = perMetre(image.xResolution, view.xNum, view.xDen);
  y = perMetre(image.yResolution, view.yNum, view.yDen);
  if (view.angle == 90 || view.angle == 270) std::swap(x, y);
}

// Draws the view of `image` and writes it to the request's output.
// `shown` is the view made by the library's transform (for its size and
// for the library's BMP writer); this releases it.
int WriteView(const std::string& command, const RenderRequest& r, const RloImage& image,
              const View& view, RloImage& shown) {
  const int width = shown.width, height = shown.height;
  PendingOutput pending;
  std::string error;
  if (!BeginOutput(r.output, pending, error)) {
    Complain(command, r.output + ": cannot write: " + error);
    ReleaseImage(shown);
    return ExitFailed;
  }
  bool written = false;
  int32_t code = 0;
  uint32_t xPerMetre = 0, yPerMetre = 0;
  ViewResolution(image, view, xPerMetre, yPerMetre);
  const bool libraryBmp = r.format == "bmp" && !view.grey;
  if (libraryBmp) {
    code = WriteBmpFromImage(&shown, pending.temporary.c_str());
    if (code != 0) ComplainPage(command, r.input, r.page, code);
    written = code == 0;
    if (written && !SetBmpResolution(pending.temporary, xPerMetre, yPerMetre, error)) {
      Complain(command, r.output + ": cannot write: " + error);
      written = false;
    }
  }
  ReleaseImage(shown);
  if (!libraryBmp) {
#ifndef _WIN32
    if (view.grey) RloSetScreen(1024, 768, static_cast<int>(r.depth));
#endif
    GreyPicture picture;
    code = DrawView(image, view, width, height, picture, error);
    picture.xPixelsPerMetre = xPerMetre;
    picture.yPixelsPerMetre = yPerMetre;
    if (code > 0) {
      ComplainPage(command, r.input, r.page, code);
    } else if (code < 0) {
      Complain(command, r.input + ", page " + std::to_string(r.page) + ": " + error);
    } else if (r.format == "pbm" && !picture.bilevel) {
      Complain(command, r.output + ": a grey view does not fit a PBM file; write .pgm or .png");
    } else {
      if (r.format == "pgm" || r.format == "bmp") ExpandBits(picture);
      bool ok = r.format == "png"   ? WritePng(pending.temporary, picture, error)
                : r.format == "pgm" ? WritePgm(pending.temporary, picture, error)
                : r.format == "pbm" ? WritePbm(pending.temporary, picture, error)
                                    : WriteGreyBmp(pending.temporary, picture, error);
      if (!ok) Complain(command, r.output + ": cannot write: " + error);
      written = ok;
    }
  }
  if (!written) {
    AbandonOutput(pending);
    return ExitFailed;
  }
  if (!CommitOutput(pending, error)) {
    Complain(command, r.output + ": cannot write: " + error);
    return ExitFailed;
  }
  // With the picture on standard output, the report goes to standard error.
  if (ActiveProgress()) ActiveProgress()->Clear();
  if (!r.quiet)
    std::fprintf(r.output == "-" ? stderr : stdout, "%s: page %u, %d x %d pixels%s -> %s\n",
                 r.input.c_str(), r.page, width, height, view.grey ? " in grey" : "",
                 r.output.c_str());
  return ExitOk;
}

// The share of black under each pixel of the view, from the run lines
// (not drawn): a view pixel covers a rectangle of the page of
// (XD/XN) x (YD/YN) page pixels, and its grey is 255 times the white part
// of that rectangle, rounded (0 all black, 255 all white); turned as the
// view is.  The library counts it (RloCoverage).
void CoverageView(const RloImage& image, const View& view, GreyPicture& picture) {
  uint32_t w = 0, h = 0;
  picture.bilevel = false;
  if (RloCoverage(&image, view.xNum, view.xDen, view.yNum, view.yDen, view.angle, &view.rect,
                  nullptr, 0, &w, &h) != 0)
    return;
  picture.width = static_cast<int>(w);
  picture.height = static_cast<int>(h);
  picture.pixels.assign(static_cast<size_t>(w) * h, 255);
  RloCoverage(&image, view.xNum, view.xDen, view.yNum, view.yDen, view.angle, &view.rect,
              picture.pixels.data(), w, &w, &h);
}

// Writes the coverage view.
int WriteCoverage(const std::string& command, const RenderRequest& r, const RloImage& image,
                  const View& view) {
  GreyPicture picture;
  CoverageView(image, view, picture);
  ViewResolution(image, view, picture.xPixelsPerMetre, picture.yPixelsPerMetre);
  PendingOutput pending;
  std::string error;
  if (!BeginOutput(r.output, pending, error)) {
    Complain(command, r.output + ": cannot write: " + error);
    return ExitFailed;
  }
  bool ok = r.format == "png"   ? WritePng(pending.temporary, picture, error)
            : r.format == "pgm" ? WritePgm(pending.temporary, picture, error)
                                : WriteGreyBmp(pending.temporary, picture, error);
  if (!ok || !CommitOutput(pending, error)) {
    if (!ok) AbandonOutput(pending);
    Complain(command, r.output + ": cannot write: " + error);
    return ExitFailed;
  }
  if (ActiveProgress()) ActiveProgress()->Clear();
  if (!r.quiet)
    std::fprintf(r.output == "-" ? stderr : stdout,
                 "%s: page %u, %d x %d pixels of coverage -> %s\n", r.input.c_str(), r.page,
                 picture.width, picture.height, r.output.c_str());
  return ExitOk;
}

// The view of a page that has been read: framed, checked against the cap,
// made and written.
int RenderPage(const std::string& command, const RenderRequest& r, const RloImage& image,
               uint32_t orientation) {
  View view;
  if (!FrameView(command, r, image, orientation, view)) return ExitFailed;
  // A view larger than the cap is refused before it is made: its size
  // follows from the cut-out and the scale as the column and row maps round.
  // (Views of 32768 pixels or more across or down the library refuses
  // itself, before it allocates.)
  uint64_t w = static_cast<uint64_t>(view.rect.right - view.rect.left + 1);
  uint64_t h = static_cast<uint64_t>(view.rect.bottom - view.rect.top + 1);
  w = (w * view.xNum + view.xDen / 2) / view.xDen;
  h = (h * view.yNum + view.yDen / 2) / view.yDen;
  if (view.angle == 90 || view.angle == 270) std::swap(w, h);
  if (w < 32768 && h < 32768 && RefuseView(command, r, w, h)) return ExitFailed;
  if (r.coverage) {
    if (w >= 32768 || h >= 32768 || w == 0 || h == 0) {
      Complain(command, r.input + ", page " + std::to_string(r.page) + ": the view is " +
                            std::to_string(w) + " x " + std::to_string(h) +
                            " pixels, which rastel does not make");
      return ExitFailed;
    }
    return WriteCoverage(command, r, image, view);
  }

  RloImage shown{};
  int32_t code = ScaleRotateAndClipImage(&image, &shown, view.xNum, view.xDen, view.yNum, view.yDen,
                                         view.angle, &view.rect);
  if (code != 0) {
    ComplainPage(command, r.input, r.page, code);
    return ExitFailed;
  }
  if (RefuseView(command, r, shown.width, shown.height)) {
    ReleaseImage(shown);
    return ExitFailed;
  }
  if (shown.width == 0 || shown.height == 0) {
    // A reduction so strong that the page maps to no column (or row) at all.
    Complain(command, r.input + ", page " + std::to_string(r.page) +
                          ": the view is empty at this scale (" + std::to_string(shown.width) +
                          " x " + std::to_string(shown.height) + " pixels)");
    ReleaseImage(shown);
    return ExitFailed;
  }
  return WriteView(command, r, image, view, shown);
}

}  // namespace

int RunRender(const std::vector<std::string>& args) {
  const std::string command = "render";
  RenderRequest request;
  int parsed = ParseRender(command, args, request);
  if (parsed >= 0) return parsed;
  if (!request.numbered && SameFile(request.output, request.input)) {
    Complain(command, IsInputMessage(request.output));
    return ExitUsage;
  }

  Input in;
  if (!OpenInput(command, request.input, in)) return ExitFailed;
  std::vector<uint32_t> pages;
  uint32_t missing = request.page;
  bool found = request.pages.Empty() ? request.page <= in.pages
                                     : request.pages.Expand(in.pages, pages, missing);
  if (request.pages.Empty()) pages = {request.page};
  if (!found) {
    Complain(command, NoPageMessage(request.input, missing, in.pages));
    CloseInput(in);
    return ExitFailed;
  }
  // No output may be the input (checked for every name before anything
  // is written), and a missing folder is one error.
  for (uint32_t page : pages) {
    const std::string name = request.numbered ? request.names.Name(page, in.pages) : request.output;
    if (SameFile(name, request.input)) {
      Complain(command, IsInputMessage(name));
      return ExitUsage;
    }
  }
  std::string error;
  if (!FolderReady(request.numbered ? request.names.Name(pages[0], in.pages) : request.output,
                   error)) {
    Complain(command, error);
    return ExitFailed;
  }
  // Each page on its own: one that fails is named, and the others are
  // still drawn.
  int status = ExitOk;
  ScopedProgress progress(static_cast<uint32_t>(pages.size()),
                          request.quiet || pages.size() < 2 || request.output == "-");
  uint32_t done = 0;
  for (uint32_t page : pages) {
    progress.bar.Update(done++);
    RenderRequest r = request;
    r.page = page;
    if (r.numbered) r.output = request.names.Name(page, in.pages);
    RloImage image{};
    uint32_t damaged = 0;
    int32_t code = ReadPage(in, page, image, &damaged);
    const PageLook* look = in.Page(page);
    const uint32_t orientation = look && look->hasOrientation ? look->orientation : 1;
    if (code != 0) {
      ComplainPageRead(command, in, page, code);
      status = ExitFailed;
      continue;
    }
    WarnDamaged(command, r.input, page, damaged);
    NoteWork(r.input, page, image.width, image.height);
    if (RenderPage(command, r, image, orientation) != ExitOk) status = ExitFailed;
    ReleaseImage(image);
  }
  CloseInput(in);
  return status;
}

}  // namespace rastel_tool
