// DecodeT6Line line after line on arbitrary bytes: the first two bytes give
// the width.  The reference line and the output room (width + 8 values) are
// blocks of their own, so any access beyond them shows; a failed line is
// replaced by a blank line, as the driver does.
#include <vector>

#include "fuzz/fuzz_line_check.h"
#include "rastel/decode/line_decoders.h"

using namespace fuzz_lines;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = 1 + (data[0] | (data[1] << 8)) % 14020;
  Window w(data + 2, size - 2);
  std::vector<int16_t> refLine = {-1, int16_t(width), int16_t(width), int16_t(width)};
  uint32_t pos = 0;
  for (int line = 0; line < 64; ++line) {
    int16_t* ref = new int16_t[refLine.size()];
    std::copy(refLine.begin(), refLine.end(), ref);
    int16_t* out = new int16_t[size_t(width) + 8];
    uint32_t before = pos;
    int r = rastel::DecodeT6Line(w.bytes, &pos, ref, out, ref + refLine.size() - 3, w.valid);
    CheckPos(pos, w.valid);
    if (r > 0) {
      CheckLine(out, r, width);
      refLine.assign(out, out + r + 3);
    } else {
      Check(r == 0 ? pos == before && out[0] == -1 : (out[0] >= 0 && out[0] <= width + 7));
      refLine = {-1, int16_t(width), int16_t(width), int16_t(width)};
    }
    delete[] ref;
    delete[] out;
    if (r <= 0 && pos == before) break;
  }
  return 0;
}
