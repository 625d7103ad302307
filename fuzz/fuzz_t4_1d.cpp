// DecodeT4Line1D line after line on arbitrary bytes, each line into room of
// exactly kT4Limit + 8 values; and DecodeRunCodes at a small limit taken from
// the first byte, into room of exactly limit + 8 values.
#include "fuzz/fuzz_line_check.h"
#include "rastel/decode/line_decoders.h"
#include "rastel/fax/fax_codes.h"

using namespace fuzz_lines;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t limit = 1 + data[0] % 200;
  Window w(data + 1, size - 1);
  {
    int16_t* out = new int16_t[limit + 8];
    uint32_t pos = 0;
    int r = rastel::DecodeRunCodes(w.bytes, &pos, out, limit, w.valid);
    CheckPos(pos, w.valid);
    if (r > 0) CheckLine(out, r, int(limit));
    if (r < 0) Check(out[0] >= 0 && out[0] <= int(limit) + 7);
    delete[] out;
  }
  uint32_t pos = 0;
  for (int line = 0; line < 64; ++line) {
    int16_t* out = new int16_t[rastel::kT4Limit + 8];
    uint32_t before = pos;
    int r = rastel::DecodeT4Line1D(w.bytes, &pos, out, w.valid);
    CheckPos(pos, w.valid);
    if (r > 0) {
      CheckLine(out, r - 3, -1);
      Check(out[r - 1] > 0 && out[r - 1] <= static_cast<int>(rastel::kT4OneDMaxWidth));
    }
    delete[] out;
    if (r == 0 && pos == before) break;
  }
  return 0;
}
