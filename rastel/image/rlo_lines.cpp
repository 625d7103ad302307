#include "rastel/image/rlo_lines.h"

#include <cstring>

namespace rastel {

int RloLineLength(const int16_t* line) {
  int i = 0;
  while (line[i] < line[i + 1]) i += 2;
  // A line whose first column is not above its -1 is no run line; it is
  // taken as its four values rather than read before.
  if (i == 0) return 4;
  // line[i] is the first value of the end mark; it is the first R when the
  // value before it is smaller, else the last run's end was the first R.
  return line[i - 1] < line[i] ? i + 3 : i + 2;
}

int RloLineEdge(const int16_t* line) {
  int i = 0;
  while (line[i] < line[i + 1]) i += 2;
  return line[i];
}

int InvertRloLine(const int16_t* src, int length, int16_t* dst) {
  dst[0] = -1;
  if (length <= 4 && src[1] == 0) {
    // A line of width 0 ([-1, 0, 0, 0]) has no pixels to swap.
    std::memcpy(dst, src, sizeof(int16_t) * length);
    return length;
  }
  if (src[1] != 0) {
    dst[1] = 0;
    std::memcpy(dst + 2, src + 1, sizeof(int16_t) * (length - 1));
    return length + 1;
  }
  std::memcpy(dst + 1, src + 2, sizeof(int16_t) * (length - 2));
  return length - 1;
}

uint32_t RloLineBlackCount(const int16_t* line, int length) {
  uint32_t black = 0;
  for (int k = 1; k + 1 < length; k += 2) {
    if (line[k] >= line[k + 1]) break;
    black += static_cast<uint32_t>(line[k + 1] - line[k]);
  }
  return black;
}

}  // namespace rastel
