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
  // screen's own pixel value on 16 bits.
  uint16_t ladderLevels[kLadderLevels];
  // Screen value of each short step: measured on 16 bits, the default
  // system palette's indices 255, 7, 247, 248, 0 on 8 bits.
  uint16_t shortLevels[kShortSteps];
};

const GreyProbeResult& GreyProbe();

// The device's bits per pixel once its grey values are known (also for a
// depth the drawers cannot use), 0 when the probe failed.  Probes only until
// the first success; later calls return the remembered depth.
int ProbeGreyDevice(HDC hdc);

// Count of black source pixels -> screen value, for the last ratio built.
extern uint8_t greyTable8[256];
extern uint16_t greyTable16[256];

// Largest count a target pixel can reach for the reduced ratio xNum/xDen
// across and P source rows per target row (rounded).
int32_t GreyMaxCount(uint32_t xNum, uint32_t xDen, int32_t p);

// Fill the table of the depth for (xNum, xDen, P) from the probe's values,
// unless it already holds it (both builders share one key).  0, or 101 when
// the count can exceed 255 (the table and key then stay as they were).
int32_t BuildGreyTable8(uint32_t xNum, uint32_t xDen, int32_t p);
int32_t BuildGreyTable16(uint32_t xNum, uint32_t xDen, int32_t p);

// The ladder position (level 0-16 with the full ladder, else step 0-4)
// of every count 0..255 for maximum count m; the builders map these
// through the probe's values.  sixteen selects the 16-bit builder's layout.
void GreyLevelsFor(int32_t m, bool fullLadder, bool sixteen, uint8_t levels[256]);

// Draw a reduced view in grey: 0 (also when nothing is left after clipping
// the rectangle to the image), 101 (a scale number 0, a reduction too strong
// for the table, a view of 32768 pixels or more across or down), 102 (memory
// or a device object not available, or the device cannot take the view's
// bitmap).  Counts are 16-bit in both drawers; a count above 255 shows
// black.  The rectangle is the caller's copy and is clipped in place.
int32_t DrawGrey8(HDC hdc, const int16_t* runs, const uint32_t* lineIndex, uint16_t height,
                  uint32_t xNum, uint32_t xDen, uint32_t yNum, uint32_t yDen, int32_t angle,
                  ClipRect* rect, int32_t x, int32_t y);
int32_t DrawGrey16(HDC hdc, const int16_t* runs, const uint32_t* lineIndex, uint16_t height,
                   uint32_t xNum, uint32_t xDen, uint32_t yNum, uint32_t yDen, int32_t angle,
                   ClipRect* rect, int32_t x, int32_t y);

// Dense lines counted by bits keep their bit rows from one view to the next
// (for the last image drawn so, in a static area of 16 MB, each row serving
// only while its line's values are exactly those it was made from).
// Forget them: the decoder does so for every new image.
void ForgetKeptGreyRows();

#ifdef RASTEL_TEST_HOOKS
// Keep bit rows between views (true, as shipped) or never; either way the
// rows kept so far are forgotten.
void RloTestKeepGreyRows(bool keep);
// Forget the probe result and the tables' key, as at process start.
void RloTestForgetGrey();
// Install probe results without a device (the tables then build from them;
// the tables' key is forgotten too).
void RloTestSetGreyProbe(const GreyProbeResult& result);
void RloTestForgetGreyTableKey();
#endif

}  // namespace rastel
