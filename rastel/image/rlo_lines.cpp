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

namespace {

// The pair walk within `reach` values: the index of the first value of the
// first pair that does not rise, or `reach` when none does within it.
[[gnu::always_inline]] inline uint32_t BoundedPairWalk(const int16_t* line, uint32_t reach) {
  // Values that end in three equal ones (the end values of a store's last
  // line, or of a line's own share) stop every walk before them, whichever
  // pair of them it meets: then the walk needs no bound of its own.
  if (EndsInThreeEqual(line, reach)) {
    uint32_t i = 0;
    while (line[i] < line[i + 1]) i += 2;
    return i;
  }
  uint32_t i = 0;
  while (i + 1 < reach) {
    if (line[i] >= line[i + 1]) return i;
    i += 2;
  }
  return reach;
}

}  // namespace

int RloLineLength(const int16_t* line, uint32_t reach) {
  const uint32_t i = BoundedPairWalk(line, reach);
  if (i >= reach) return static_cast<int>(reach);
  if (i == 0) return reach < 4 ? static_cast<int>(reach) : 4;
  const uint32_t length = line[i - 1] < line[i] ? i + 3 : i + 2;
  return static_cast<int>(length < reach ? length : reach);
}

int RloLineEdge(const int16_t* line, uint32_t reach) {
  const uint32_t i = BoundedPairWalk(line, reach);
  return line[i < reach ? i : reach - 1];
}

RASTEL_LINES_ENTRY RloLinesForm ClassifyRloLines(const RloImage& image) {
  const uint32_t* index = image.lineIndex;
  const uint32_t used = index[image.height];
  RloLinesForm form = RloLinesForm::kTight;
  for (uint32_t row = 0; row < image.height; ++row) {
    const uint32_t from = index[row], to = index[row + 1];
    if (to < from || to > used || to - from < 4) return RloLinesForm::kIndexOutOfRange;
    const int16_t* line = image.runs + from;
    const uint32_t length = to - from;
    if (TightRloLine(line, length)) continue;
    // Clean up to its first end values, with values after them.
    if (line[0] != -1 || line[1] < 0) return RloLinesForm::kOther;
    uint32_t i = 1;
    while (i + 1 < length && line[i] < line[i + 1]) ++i;
    if (i + 2 >= length || line[i + 1] != line[i] || line[i + 2] != line[i])
      return RloLinesForm::kOther;
    form = RloLinesForm::kCleanWithLeftovers;
  }
  return form;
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
