// Tables from a count of black source pixels to the screen value of a grey.
//
// The mapping darkens quickly: a few black pixels already give a visible
// grey, and a mostly black area shows as black.
#include <cstring>

#include "rastel/render/grey.h"

namespace rastel {

uint8_t greyTable8[256];
uint16_t greyTable16[256];
uint32_t greyTable32[256];

namespace {

// The (xNum, xDen, P) both tables were last built for; all 0 matches no
// request.
struct TableKey {
  uint32_t xNum, xDen;
  int32_t p;
} gKey{0, 0, 0};

constexpr int kBlackLevel = 16;
constexpr int kBlackStep = 4;

// Full ladder, counts up to 7: fixed layouts, entry 0 to entry m.
constexpr uint8_t kSmall[8][8] = {
    {0},
    {0, 16},
    {0, 15, 16},
    {0, 6, 15, 16},
    {0, 8, 13, 15, 16},
    {0, 2, 9, 13, 15, 16},
    {0, 2, 6, 10, 13, 15, 16},
    {0, 1, 3, 7, 11, 14, 15, 16},
};

void FullLadder(int32_t m, bool sixteen, uint8_t* levels) {
  if (m <= 7) {
    std::memcpy(levels, kSmall[m], static_cast<size_t>(m) + 1);
    return;
  }
  if (m <= 15) {
    // Light and dark ends one level per entry; the middle in steps of C.
    const int r = m / 3;
    for (int e = 0; e < r; ++e) levels[e] = static_cast<uint8_t>(e);
    for (int k = 0; k < r; ++k) levels[m - k] = static_cast<uint8_t>(16 - k);
    const int span = m - 2 * r;
    int c = (16 - 2 * r + span / 2) / span;
    if (c < 1) c = 1;
    int level = 16 - r;
    for (int e = m - r; e >= r; --e, level -= c)
      levels[e] = static_cast<uint8_t>(level < r ? r : level);
    return;
  }
  // Three bands: the light and the dark one a few entries per level, the
  // middle spread evenly between the levels the two ends reached.
  const int r = m / 4;
  int t = r / 4;
  if (t < 1) t = 1;
  const int per = sixteen ? t + 1 : t;

  int v = 0, e = 0;
  for (int level = 0; level < 4 && e < r; ++level) {
    v = level;
    for (int n = 0; n < per && e < r; ++n) levels[e++] = static_cast<uint8_t>(level);
  }
  if (e < r) {
    v = 4;
    while (e < r) levels[e++] = 4;
  }

  int j = 16;
  const int darkEnd = m - r + 1;
  e = m;
  for (int level = 16; level > 12 && e >= darkEnd; --level) {
    j = level;
    for (int n = 0; n < per && e >= darkEnd; ++n) levels[e--] = static_cast<uint8_t>(level);
  }
  if (e >= darkEnd) {
    j = 12;
    while (e >= darkEnd) levels[e--] = 12;
  }

  for (int k = r; k <= m - r; ++k) levels[k] = static_cast<uint8_t>(v);
  const int spread = j - v;
  int each = (m - 2 * r + 1 + spread / 2) / spread;
  if (each < 1) each = 1;
  e = m - r;
  for (int level = j; level >= v && e >= r + 1; --level)
    for (int n = 0; n < each && e >= r + 1; ++n) levels[e--] = static_cast<uint8_t>(level);
}

void ShortLadder(int32_t m, uint8_t* levels) {
  int o = (m + 2) / 5;
  if (o > 3) --o;
  if (o == 0) {
    static constexpr uint8_t kTiny[3][3] = {{0}, {0, 4}, {0, 2, 4}};
    std::memcpy(levels, kTiny[m], static_cast<size_t>(m) + 1);
    return;
  }
  for (int e = 0; e <= m; ++e) levels[e] = static_cast<uint8_t>(e / o < 4 ? e / o : 4);
  // With one entry per step (m of 3 to 7) the steps run out only at count 4:
  // a target pixel whose source pixels are all black still shows black.
  levels[m] = kBlackStep;
}

template <typename T>
int32_t Build(uint32_t xNum, uint32_t xDen, int32_t p, T* table) {
  xNum &= 0xFFFF;
  xDen &= 0xFFFF;
  if (xNum == gKey.xNum && xDen == gKey.xDen && p == gKey.p) return RloSuccess;
  const int32_t m = GreyMaxCount(xNum, xDen, p);
  if (m < 0 || m > 255) return RloErrorBadArgument;
  const GreyProbeResult& probe = GreyProbe();
  uint8_t levels[256];
  GreyLevelsFor(m, probe.fullLadder, sizeof(T) == 2, levels);
  const uint32_t* values = probe.fullLadder ? probe.ladderLevels : probe.shortLevels;
  for (int c = 0; c < 256; ++c) table[c] = static_cast<T>(values[levels[c]]);
  gKey = TableKey{xNum, xDen, p};
  return RloSuccess;
}

}  // namespace

int32_t GreyMaxCount(uint32_t xNum, uint32_t xDen, int32_t p) {
  xNum &= 0xFFFF;
  xDen &= 0xFFFF;
  if (xNum == 0) return -1;
  const int32_t rows = p < 2 ? 1 : p == 2 ? 2 : 3;
  return static_cast<int32_t>((xNum / 2 + xDen) / xNum) * rows;
}

void GreyLevelsFor(int32_t m, bool fullLadder, bool sixteen, uint8_t levels[256]) {
  std::memset(levels, fullLadder ? kBlackLevel : kBlackStep, 256);
  if (fullLadder)
    FullLadder(m, sixteen, levels);
  else
    ShortLadder(m, levels);
}

int32_t BuildGreyTable8(uint32_t xNum, uint32_t xDen, int32_t p) {
  return Build(xNum, xDen, p, greyTable8);
}
int32_t BuildGreyTable16(uint32_t xNum, uint32_t xDen, int32_t p) {
  return Build(xNum, xDen, p, greyTable16);
}

int32_t BuildGreyTable32(uint32_t xNum, uint32_t xDen, int32_t p) {
  return Build(xNum, xDen, p, greyTable32);
}

void ForgetGreyTableKey() { gKey = TableKey{0, 0, 0}; }

#ifdef RASTEL_TEST_HOOKS
void RloTestForgetGreyTableKey() { ForgetGreyTableKey(); }
#endif

}  // namespace rastel
