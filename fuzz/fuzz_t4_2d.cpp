// DecodeT4Line2D line after line on arbitrary bytes, the lines back to back
// in one store as the driver keeps them (so that the end-of-reference cache
// is used), each with room for kT4Limit + 8 values: everything behind that room
// is poisoned during the call.  A line without content becomes a blank line
// of the width from the first two bytes; a failed line ends the image.
#include <sanitizer/asan_interface.h>

#include "fuzz/fuzz_line_check.h"
#include "rastel/decode/line_decoders.h"
#include "rastel/fax/fax_codes.h"

using namespace fuzz_lines;

namespace {
constexpr size_t kRoom = rastel::kT4Limit + 8;
constexpr int kLines = 12;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = 1 + (data[0] | (data[1] << 8)) % static_cast<int>(rastel::kT4OneDMaxWidth);
  Window w(data + 2, size - 2);
  const size_t total = kRoom * (kLines + 1);
  int16_t* store = new int16_t[total];
  const int16_t* ref = nullptr;
  size_t at = 0;
  uint32_t pos = 0;
  for (int line = 0; line < kLines; ++line) {
    int16_t* out = store + at;
    int16_t* tail = out + kRoom;
    ASAN_POISON_MEMORY_REGION(tail, (store + total - tail) * sizeof(int16_t));
    uint32_t before = pos;
    int r = rastel::DecodeT4Line2D(w.bytes, &pos, ref, out, w.valid);
    ASAN_UNPOISON_MEMORY_REGION(tail, (store + total - tail) * sizeof(int16_t));
    CheckPos(pos, w.valid);
    if (r == 0) break;
    if (r == 1) {
      Check(out[0] == -1 && pos > before);
      out[1] = out[2] = out[3] = int16_t(width);
      r = 4;
    } else {
      CheckLine(out, r - 3, -1);
      Check(out[r - 1] <= static_cast<int>(rastel::kT4OneDMaxWidth));
    }
    ref = out;
    at += size_t(r);
  }
  delete[] store;
  return 0;
}
