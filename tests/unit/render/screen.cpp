/*
 * Sets up the screen the render tests run on and gives them canvases whose pixels are written and
 * read as raw values. EnsureScreen settles the screen's shape once, and MakeCanvas calls it before
 * asking for the desktop's DC, so that the canvas gets the right depth. A test then fills the
 * canvas, draws on it, takes its pixels with RawPixels, and ends with FreeCanvas. FirstDifference
 * compares two such pixel sets, and Recorded finds the stored values for the current shape.
 */
#include "screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rastel/render/grey.h"

namespace render_test {

// The names below and the capability values in kRecorded follow this order, so all three must
// change together. In the 1024x768x24 entry, BITSPIXEL is thus 32 and COLORRES 24.
const int kCapIndices[9] = {HORZRES,    VERTRES,     BITSPIXEL,   PLANES,  NUMCOLORS,
                            RASTERCAPS, SIZEPALETTE, NUMRESERVED, COLORRES};
const char* const kCapNames[9] = {"HORZRES",     "VERTRES",     "BITSPIXEL",
                                  "PLANES",      "NUMCOLORS",   "RASTERCAPS",
                                  "SIZEPALETTE", "NUMRESERVED", "COLORRES"};

namespace {

// Wine 8 under xvfb-run -s "-screen 0 WxHxD".
const RecordedScreen kRecorded[] = {
    {"1024x768x16",
     {1024, 768, 16, 1, -1, 48793, 0, 20, 16},
     16,
     true,
     {0x7FFF, 0x7BDE, 0x739C, 0x6B5A, 0x6318, 0x5AD6, 0x5294, 0x4A52, 0x4210, 0x39CE, 0x318C,
      0x294A, 0x2108, 0x18C6, 0x1084, 0x0842, 0x0000},
     {255, 7, 247, 248, 0},
     1},
    {"800x600x16",
     {800, 600, 16, 1, -1, 48793, 0, 20, 16},
     16,
     false,
     {},
     {0x7FFF, 0x6318, 0x5294, 0x4210, 0x0000},
     1},
    {"1024x768x8",
     {1024, 768, 8, 1, -1, 49049, 256, 20, 18},
     8,
     true,
     {255, 246, 158, 158, 7, 134, 247, 156, 248, 155, 58, 113, 154, 153, 153, 152, 0},
     {255, 7, 247, 248, 0},
     1},
    {"1024x768x24",
     {1024, 768, 32, 1, -1, 48793, 0, 20, 24},
     32,
     true,
     {0xFFFFFF, 0xF0F0F0, 0xE0E0E0, 0xD0D0D0, 0xC0C0C0, 0xB0B0B0, 0xA0A0A0, 0x909090, 0x808080,
      0x707070, 0x606060, 0x505050, 0x404040, 0x303030, 0x202020, 0x101010, 0x000000},
     {255, 7, 247, 248, 0},
     1},
};

// A partial match such as "800x600" has already set width and height, so the shape is reset whole.
// The text is kept as the name because Recorded looks entries up by it.
ScreenShape Parse(const char* text) {
  ScreenShape s;
  if (text && std::sscanf(text, "%dx%dx%d", &s.width, &s.height, &s.depth) == 3)
    s.name = text;
  else
    s = ScreenShape{};
  return s;
}

}  // namespace

// The static is initialised on the first call only; later changes to RASTEL_SCREEN have no effect.
const ScreenShape& EnsureScreen() {
  static const ScreenShape shape = [] {
    ScreenShape s = Parse(std::getenv("RASTEL_SCREEN"));
#ifndef _WIN32
    // Depth 0 means the variable gave no usable shape.
    if (s.depth == 0) s = Parse("1024x768x16");
    RloSetScreen(s.width, s.height, s.depth);
#endif
    return s;
  }();
  return shape;
}

// Null when the shape has no entry, for instance 640x480x8, so callers must check.
const RecordedScreen* Recorded() {
  const ScreenShape& s = EnsureScreen();
  for (const RecordedScreen& r : kRecorded)
    if (s.name == r.name) return &r;
  return nullptr;
}

// Only 1 asks for a monochrome canvas; any other value, such as 0, takes the depth of the screen.
// The canvas starts white and must be released with FreeCanvas.
Canvas MakeCanvas(int width, int height, int bitsPerPixel) {
  EnsureScreen();
  Canvas c;
  c.width = width;
  c.height = height;
  HDC screen = GetDC(GetDesktopWindow());
  c.dc = CreateCompatibleDC(screen);
  // The bitmap is made from the screen's DC, because a new memory DC holds a monochrome bitmap and
  // would yield another one.
  c.bitmap = bitsPerPixel == 1 ? CreateBitmap(width, height, 1, 1, nullptr)
                               : CreateCompatibleBitmap(screen, width, height);
  c.bitsPerPixel = bitsPerPixel == 1 ? 1 : GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(GetDesktopWindow(), screen);
  EXPECT_NE(c.dc, nullptr);
  EXPECT_NE(c.bitmap, nullptr);
  c.previous = SelectObject(c.dc, c.bitmap);
  EXPECT_NE(c.previous, nullptr);
  FillCanvas(c, WhiteOf(c));
  return c;
}

// The old bitmap goes back in first, since GDI does not delete a bitmap that is still selected
// into a DC.
void FreeCanvas(Canvas& c) {
  SelectObject(c.dc, c.previous);
  DeleteObject(c.bitmap);
  DeleteDC(c.dc);
  c = Canvas{};
}

// White as RawPixels reads it, not as a COLORREF: a palette index at 8 bits, five bits per colour
// at 16.
uint32_t WhiteOf(const Canvas& c) {
  switch (c.bitsPerPixel) {
    case 1:
      return 1;
    case 8:
      return 255;
    case 16:
      return 0x7FFF;
    default:
      return 0xFFFFFF;
  }
}

// Equal pictures give an empty string, so a test can compare with "" and a failure prints the
// count and the first place.
std::string FirstDifference(const std::vector<std::vector<uint32_t>>& a,
                            const std::vector<std::vector<uint32_t>>& b) {
  if (a.size() != b.size()) return "different heights";
  long count = 0;
  std::string first;
  for (size_t y = 0; y < a.size(); ++y)
    for (size_t x = 0; x < a[y].size() && x < b[y].size(); ++x)
      if (a[y][x] != b[y][x] && count++ == 0)
        first = "at (" + std::to_string(x) + ", " + std::to_string(y) +
                "): " + std::to_string(a[y][x]) + " against " + std::to_string(b[y][x]);
  return count ? std::to_string(count) + " pixels differ, first " + first : "";
}

namespace {
// GDI pads bitmap rows to 16-bit words: 61 pixels take 62 bytes at 8 bits and 8 bytes at 1 bit.
int Stride(const Canvas& c) { return ((c.width * c.bitsPerPixel + 15) / 16) * 2; }
}  // namespace

std::vector<std::vector<uint32_t>> RawPixels(const Canvas& c) {
  const int stride = Stride(c);
  std::vector<uint8_t> bytes(static_cast<size_t>(stride) * c.height);
  EXPECT_EQ(GetBitmapBits(c.bitmap, static_cast<LONG>(bytes.size()), bytes.data()),
            static_cast<LONG>(bytes.size()));
  std::vector<std::vector<uint32_t>> rows(c.height, std::vector<uint32_t>(c.width));
  for (int y = 0; y < c.height; ++y) {
    const uint8_t* row = bytes.data() + static_cast<size_t>(y) * stride;
    for (int x = 0; x < c.width; ++x) {
      switch (c.bitsPerPixel) {
        case 1:
          // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted down by 5.
          rows[y][x] = (row[x / 8] >> (7 - x % 8)) & 1;
          break;
        case 8:
          rows[y][x] = row[x];
          break;
        case 16:
          rows[y][x] = static_cast<uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
          break;
        default:
          // The fourth byte is left out, so whatever a drawing puts there cannot count as a
          // difference.
          rows[y][x] =
              static_cast<uint32_t>(row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16));
      }
    }
  }
  return rows;
}

void FillCanvas(Canvas& c, uint32_t value) {
  const int stride = Stride(c);
  std::vector<uint8_t> bytes(static_cast<size_t>(stride) * c.height);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      uint8_t* row = bytes.data() + static_cast<size_t>(y) * stride;
      switch (c.bitsPerPixel) {
        case 1:
          // The buffer starts zeroed, so only white pixels need their bit set.
          if (value & 1) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
          break;
        case 8:
          row[x] = static_cast<uint8_t>(value);
          break;
        case 16:
          row[2 * x] = static_cast<uint8_t>(value);
          row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
          break;
        default:
          row[4 * x] = static_cast<uint8_t>(value);
          row[4 * x + 1] = static_cast<uint8_t>(value >> 8);
          row[4 * x + 2] = static_cast<uint8_t>(value >> 16);
          row[4 * x + 3] = 0;
      }
    }
  // Through a bitmap of the same layout, so no colour mapping is involved.
  HBITMAP source =
      CreateBitmap(c.width, c.height, 1, static_cast<UINT>(c.bitsPerPixel), bytes.data());
  HDC dc = CreateCompatibleDC(c.dc);
  HGDIOBJ old = SelectObject(dc, source);
  BitBlt(c.dc, 0, 0, c.width, c.height, dc, 0, 0, SRCCOPY);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(source);
}

// This asks the live screen and does not call EnsureScreen, so where the tests set the screen
// themselves, that call must come first.
bool GreyScreen() {
  HDC screen = GetDC(GetDesktopWindow());
  const int depth = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(GetDesktopWindow(), screen);
  return rastel::GreyDepth(depth);
}

}  // namespace render_test
