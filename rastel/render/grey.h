// Grey views: the probe of the screen's grey values, the tables from a count
// of black source pixels to a screen value, and the two drawers.
//
// All of it is process-wide state (the probe result from its first success,
// the tables and their key), unguarded: one thread at a time, like the rest
// of the library.
#pragma once

#include <cstdint>

#include "rastel/image/rlo_image.h"
#include "rastel/platform/platform.h"

namespace rastel {

// Ladder of seventeen greys, level 0 white to level 16 black, and the short
// ladder of five (white, light grey, medium grey, dark grey, black).
constexpr int kLadderLevels = 17;
constexpr int kShortSteps = 5;

struct GreyProbeResult {
  bool probed;      // set after the first successful probe
  int depth;        // bits per pixel of the probed device
  bool fullLadder;  // ladderLevels holds measured values
  // Screen value of each ladder level: palette index on 8 bits, the
  // screen's own pixel value on 16, 24 and 32 bits.
  uint32_t ladderLevels[kLadderLevels];
  // Screen value of each short step: measured on 16 bits, the default
  // system palette's indices 255, 7, 247, 248, 0 on 8 bits.
  uint32_t shortLevels[kShortSteps];
};

const GreyProbeResult& GreyProbe();

// The device's bits per pixel once its grey values are known (also for a
// depth the drawers cannot use), 0 when the probe failed.  Probes only until
// the first success; later calls return the remembered depth (natively,
// until RloSetScreen chooses another screen).
int ProbeGreyDevice(HDC hdc);

// Whether the drawers can show greys on a device of this depth: palette
// screens of 8 bits, high-colour ones of 16, true-colour ones of 24 and 32.
inline bool GreyDepth(int depth) { return depth == 8 || depth == 16 || depth == 24 || depth == 32; }

// Count of black source pixels -> screen value, for the last ratio built.
extern uint8_t greyTable8[256];
extern uint16_t greyTable16[256];
extern uint32_t greyTable32[256];

// Largest count a target pixel can reach for the reduced ratio xNum/xDen
// across and P source rows per target row (rounded).
int32_t GreyMaxCount(uint32_t xNum, uint32_t xDen, int32_t p);

// Fill the table of the depth for (xNum, xDen, P) from the probe's values,
// unless it already holds it (both builders share one key).  0, or 101 when
// the count can exceed 255 (the table and key then stay as they were).
int32_t BuildGreyTable8(uint32_t xNum, uint32_t xDen, int32_t p);
int32_t BuildGreyTable16(uint32_t xNum, uint32_t xDen, int32_t p);
// True-colour screens: the full ladder's grey RGB values, laid out as for
// 8-bit screens.
int32_t BuildGreyTable32(uint32_t xNum, uint32_t xDen, int32_t p);

// The tables were built from probe results that no longer hold.
void ForgetGreyTableKey();

// The ladder position (level 0-16 with the full ladder, else step 0-4)
// of every count 0..255 for maximum count m; the builders map these
// through the probe's values.  sixteen selects the 16-bit builder's layout.
void GreyLevelsFor(int32_t m, bool fullLadder, bool sixteen, uint8_t levels[256]);

// Draw a reduced view in grey on a device of `depth` bits per pixel (8,
// 16, 24 or 32): 0 (also when nothing is left after clipping the rectangle
// to the image), 101 (a scale number 0, a reduction too strong for the
// table, a view of 32768 pixels or more across or down), 102 (memory or a
// device object not available, or the device cannot take the view's
// bitmap).  Counts are 16-bit; each is mapped by the number of source
// pixels its target pixel stands for, and a count above 255 shows black.
// The rectangle is the caller's copy and is clipped in place.
int32_t DrawGreyAtDepth(HDC hdc, int depth, const int16_t* runs, const uint32_t* lineIndex,
                        uint16_t height, uint32_t xNum, uint32_t xDen, uint32_t yNum, uint32_t yDen,
                        int32_t angle, ClipRect* rect, int32_t x, int32_t y);
inline int32_t DrawGrey8(HDC hdc, const int16_t* runs, const uint32_t* lineIndex, uint16_t height,
                         uint32_t xNum, uint32_t xDen, uint32_t yNum, uint32_t yDen, int32_t angle,
                         ClipRect* rect, int32_t x, int32_t y) {
  return DrawGreyAtDepth(hdc, 8, runs, lineIndex, height, xNum, xDen, yNum, yDen, angle, rect, x,
                         y);
}
inline int32_t DrawGrey16(HDC hdc, const int16_t* runs, const uint32_t* lineIndex, uint16_t height,
                          uint32_t xNum, uint32_t xDen, uint32_t yNum, uint32_t yDen, int32_t angle,
                          ClipRect* rect, int32_t x, int32_t y) {
  return DrawGreyAtDepth(hdc, 16, runs, lineIndex, height, xNum, xDen, yNum, yDen, angle, rect, x,
                         y);
}

struct BitmapToFill;
// Make the finished pixels a bitmap and copy it to (x, y) of hdc: 0, or
// 102 with the bitmap to fill released when a device object cannot be had
// (or the device cannot take the bitmap).  A bitmap of 32-bit pixels for a
// 24-bit device (on Windows) is packed to 3-byte pixels first.
int32_t BlitGreyView(HDC hdc, BitmapToFill* fill, int32_t x, int32_t y);
#ifdef _WIN32
void PackTo24(BitmapToFill* fill);
#endif

#ifdef RASTEL_TEST_HOOKS
// Forget the probe result, the tables' key and the kept bit rows, as at
// process start.
void RloTestForgetGrey();
// Install probe results without a device (the tables then build from them;
// the tables' key is forgotten too).
void RloTestSetGreyProbe(const GreyProbeResult& result);
void RloTestForgetGreyTableKey();
#endif

}  // namespace rastel
