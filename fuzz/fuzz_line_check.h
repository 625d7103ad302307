// Shared by the fax line decoder fuzz targets: the window as the driver
// keeps it (valid bytes, then exactly 8 zero bytes, in a block of its own so
// that any read beyond shows) and the checks every decoded line must pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fuzz_lines {

struct Window {
  uint8_t* bytes;
  uint32_t valid;
  Window(const uint8_t* data, size_t size) {
    valid = uint32_t(size);
    bytes = static_cast<uint8_t*>(std::malloc(size + 8));
    if (size) std::memcpy(bytes, data, size);
    std::memset(bytes + size, 0, 8);
  }
  ~Window() { std::free(bytes); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
};

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// A good line of `width` (or of its own width when width < 0): -1, strictly
// increasing columns (the first may be 0), the width three times.  `last` is
// the index of the first end value.
inline void CheckLine(const int16_t* out, int last, int width) {
  Check(last >= 1 && out[0] == -1);
  int r = out[last];
  Check(width < 0 || r == width);
  Check(out[last + 1] == r && out[last + 2] == r);
  Check(out[1] >= 0);
  for (int k = 1; k < last; ++k) Check(out[k] < out[k + 1]);
}

// The bit position never runs beyond the 4 bytes after the valid ones.
inline void CheckPos(uint32_t pos, uint32_t valid) { Check(pos <= 8 * (valid + 4)); }

}  // namespace fuzz_lines
