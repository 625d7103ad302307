// Screens and canvases for the rendering tests.
//
// The screen a test runs on comes from RASTEL_SCREEN ("1024x768x16"): under
// Wine it is the X screen the suite started (the test only learns what to
// expect), natively it is chosen through RloSetScreen.  Natively without the
// variable the unit tests use 1024x768x16.  Recorded answers of Win32 (Wine)
// for the four screens the suites run on let the native layer be checked
// against them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rastel/platform/platform.h"

namespace render_test {

struct ScreenShape {
  int width = 0, height = 0, depth = 0;  // depth 0: not known
  std::string name;
};

// The screen of this run; natively also selects it.
const ScreenShape& EnsureScreen();

// What Win32 reports for a screen (GetDeviceCaps of the desktop, and the
// grey probe's results).
struct RecordedScreen {
  const char* name;
  int caps[9];  // HORZRES VERTRES BITSPIXEL PLANES NUMCOLORS RASTERCAPS SIZEPALETTE NUMRESERVED
                // COLORRES
  int probeDepth;
  bool fullLadder;
  uint32_t ladder[17];
  uint32_t shortLevels[5];
  int greySupported;
};
extern const int kCapIndices[9];
extern const char* const kCapNames[9];
// The recorded answers for the screen of this run, or null.
const RecordedScreen* Recorded();

// Whether the desktop's depth is one the grey drawer draws on.
bool GreyScreen();

// A memory device context holding a bitmap of its own, white at first
// (for monochrome and for colour bitmaps alike, through a blit).
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  int width = 0, height = 0, bitsPerPixel = 0;
};
// bitsPerPixel 1: a monochrome bitmap; 0: compatible with the screen.
Canvas MakeCanvas(int width, int height, int bitsPerPixel);
void FreeCanvas(Canvas& canvas);
// Every pixel's raw value (1 = white for monochrome; palette index; 16-bit
// value; 32-bit value), rows top first.
std::vector<std::vector<uint32_t>> RawPixels(const Canvas& canvas);
// The raw value of white on the canvas (black is 0 at every depth).
uint32_t WhiteOf(const Canvas& canvas);
// Empty when equal, else how many pixels differ and the first of them.
std::string FirstDifference(const std::vector<std::vector<uint32_t>>& a,
                            const std::vector<std::vector<uint32_t>>& b);
// Fill with one raw value.
void FillCanvas(Canvas& canvas, uint32_t value);

}  // namespace render_test
