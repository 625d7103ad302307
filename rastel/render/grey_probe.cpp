// What the screen shows for a ladder of greys, measured once per process,
// and whether a host can ask for grey views.
#include <cstring>

#include "rastel/platform/rlo_memory.h"
#include "rastel/render/grey.h"
#include "rastel/render/grey_rows.h"

namespace rastel {

namespace {

GreyProbeResult gProbe;
#ifndef _WIN32
// The screen the probe was made on (natively a host or a test can choose
// another with RloSetScreen, and the old values would be wrong there).
uint32_t gProbedScreen = 0;
#endif

// The default system palette holds white, light grey, medium grey, dark
// grey and black at these indices.
constexpr uint32_t kPaletteSteps[kShortSteps] = {255, 7, 247, 248, 0};

COLORREF LadderColour(int level, bool sixteen) {
  if (level == 0) return RGB(255, 255, 255);
  if (level == 16) return RGB(0, 0, 0);
  const int v = 256 - 16 * level;
  // 16-bit screens are measured with the system's medium grey for level 6.
  if (level == 6 && sixteen) return RGB(160, 160, 164);
  return RGB(v, v, v);
}

constexpr COLORREF kShortColours[kShortSteps] = {
    RGB(255, 255, 255), RGB(192, 192, 192), RGB(160, 160, 164), RGB(128, 128, 128), RGB(0, 0, 0)};

// Set pixel (0, 0) of the memory context and read the value of `bytes`
// bytes (2, 3 or 4) the device stored for it.  False when the pixel cannot
// be set or read.
bool Measure(HDC memory, HBITMAP bitmap, COLORREF colour, int bytes, uint32_t* value) {
  if (SetPixel(memory, 0, 0, colour) == CLR_INVALID) return false;
  uint8_t read[4] = {0, 0, 0, 0};
  if (GetBitmapBits(bitmap, bytes, read) != bytes) return false;
  *value = static_cast<uint32_t>(read[0] | (read[1] << 8) | (read[2] << 16)) |
           (static_cast<uint32_t>(read[3]) << 24);
  return true;
}

// A logical palette of the system palette's entries, in their order, in
// *logical (null when the device's palette cannot be read or copied).
// False when not even the table to read it into can be had.
bool CopySystemPalette(HDC hdc, int paletteSize, LOGPALETTE** logical) {
  *logical = nullptr;
  const UINT n = static_cast<UINT>(paletteSize > 256 ? 256 : paletteSize);
  auto* entries = static_cast<PALETTEENTRY*>(LocalTableAlloc(n * sizeof(PALETTEENTRY)));
  if (!entries) return false;
  if (GetSystemPaletteEntries(hdc, 0, n, entries) == n) {
    *logical = static_cast<LOGPALETTE*>(
        LocalTableAlloc(sizeof(LOGPALETTE) + (n - 1) * sizeof(PALETTEENTRY)));
    if (*logical) {
      (*logical)->palVersion = 0x300;
      (*logical)->palNumEntries = static_cast<WORD>(n);
      std::memcpy((*logical)->palPalEntry, entries, n * sizeof(PALETTEENTRY));
    }
  }
  LocalTableFree(entries);
  return true;
}

// The palette made from `logical`, selected into and realized in the memory
// context (the one it replaced in *previous); null, with the context as it
// was, when that fails.
HPALETTE RealizeCopy(HDC memory, const LOGPALETTE* logical, HPALETTE* previous) {
  *previous = nullptr;
  HPALETTE created = CreatePalette(logical);
  if (!created) return nullptr;
  *previous = SelectPalette(memory, created, TRUE);
  if (*previous && RealizePalette(memory) != GDI_ERROR) return created;
  if (*previous) SelectPalette(memory, *previous, TRUE);
  DeleteObject(created);
  *previous = nullptr;
  return nullptr;
}

// The screen values of the ladder (or of the short steps) into *result:
// looked up in the realized palette on 8 bits, measured through the memory
// context's bitmap on 16 bits (the full ladder on large screens only) and
// on true-colour screens of 24 and 32 bits (always the full ladder, in
// exact greys).  False when a measurement fails.
bool MeasureLevels(int depth, HPALETTE realized, bool large, HDC memory, HBITMAP bitmap,
                   GreyProbeResult* result) {
  bool failed = false;
  if (depth == 8 && realized) {
    for (int k = 0; k < kLadderLevels; ++k)
      result->ladderLevels[k] =
          static_cast<uint16_t>(GetNearestPaletteIndex(realized, LadderColour(k, false)));
    result->fullLadder = true;
  } else if (depth == 16 && large) {
    for (int k = 0; k < kLadderLevels && !failed; ++k)
      failed = !Measure(memory, bitmap, LadderColour(k, true), 2, &result->ladderLevels[k]);
    result->fullLadder = !failed;
  } else if (depth == 16) {
    for (int k = 0; k < kShortSteps && !failed; ++k)
      failed = !Measure(memory, bitmap, kShortColours[k], 2, &result->shortLevels[k]);
  } else if (depth == 24 || depth == 32) {
    for (int k = 0; k < kLadderLevels && !failed; ++k)
      failed =
          !Measure(memory, bitmap, LadderColour(k, false), depth / 8, &result->ladderLevels[k]);
    result->fullLadder = !failed;
  }
  return !failed;
}

}  // namespace

const GreyProbeResult& GreyProbe() { return gProbe; }

int ProbeGreyDevice(HDC hdc) {
#ifndef _WIN32
  if (gProbe.probed && gProbedScreen != ScreenChanges()) {
    gProbe = GreyProbeResult{};
    ForgetGreyTableKey();
  }
#endif
  if (gProbe.probed) return gProbe.depth;

  const int depth = GetDeviceCaps(hdc, BITSPIXEL);
  const int paletteSize = GetDeviceCaps(hdc, SIZEPALETTE);
  const int rasterCaps = GetDeviceCaps(hdc, RASTERCAPS);
  const bool large = GetDeviceCaps(hdc, HORZRES) >= 700 && GetDeviceCaps(hdc, VERTRES) >= 700;

  GreyProbeResult result{};
  result.depth = depth;
  std::memcpy(result.shortLevels, kPaletteSteps, sizeof kPaletteSteps);

  LOGPALETTE* logical = nullptr;
  if ((rasterCaps & RC_PALETTE) && paletteSize > 0 &&
      !CopySystemPalette(hdc, paletteSize, &logical))
    return 0;

  HDC memory = CreateCompatibleDC(hdc);
  if (!memory) {
    LocalTableFree(logical);
    return 0;
  }
  // Without its bitmap the measurement would read nothing: that is a failed
  // probe, not a device without greys.
  HBITMAP bitmap = CreateCompatibleBitmap(hdc, 32, 32);
  HGDIOBJ previousBitmap = bitmap ? SelectObject(memory, bitmap) : nullptr;
  if (!previousBitmap) {
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(memory);
    LocalTableFree(logical);
    return 0;
  }

  HPALETTE previousPalette = nullptr;
  HPALETTE realized = logical ? RealizeCopy(memory, logical, &previousPalette) : nullptr;
  LocalTableFree(logical);

  const bool measured = MeasureLevels(depth, realized, large, memory, bitmap, &result);

  SelectObject(memory, previousBitmap);
  if (realized) {
    SelectPalette(memory, previousPalette, TRUE);
    DeleteObject(realized);
  }
  DeleteObject(bitmap);
  DeleteDC(memory);

  if (!measured) return 0;
  result.probed = true;
  gProbe = result;
  ForgetGreyTableKey();
#ifndef _WIN32
  gProbedScreen = ScreenChanges();
#endif
  return depth;
}

#ifdef RASTEL_TEST_HOOKS
void RloTestSetGreyProbe(const GreyProbeResult& result) {
  gProbe = result;
  RloTestForgetGreyTableKey();
}
void RloTestForgetGrey() {
  RloTestSetGreyProbe(GreyProbeResult{});
  ForgetKeptRows();
}
#endif

}  // namespace rastel

extern "C" RLO_EXPORT int32_t RLO_API IsScaleToGreySupported(void) {
  HWND desktop = GetDesktopWindow();
  HDC screen = GetDC(desktop);
  if (!screen) return 0;
  const int depth = rastel::ProbeGreyDevice(screen);
  ReleaseDC(desktop, screen);
  return rastel::GreyDepth(depth) ? 1 : 0;
}
