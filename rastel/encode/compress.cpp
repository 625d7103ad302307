// Compress: the encoder frame (output block, its growth, bit order of the
// result) and the T.4 one-dimensional line coder.
#include <cstring>

#include "rastel/encode/encoder.h"
#include "rastel/image/rlo_image.h"
#include "rastel/image/rlo_lines.h"
#include "rastel/image/rlo_memory.h"
#include "rastel/platform/platform.h"

namespace rastel {

namespace {

constexpr size_t kGrowStep = 65536;

constexpr struct ReverseTable {
  uint8_t v[256];
  constexpr ReverseTable() : v{} {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 0x80 >> b;
      v[i] = static_cast<uint8_t>(r);
    }
  }
} kReverse;

// The one walk of a run line that both coders share: its changing columns
// as a line of `width` columns, each passed to `visit`(c) in order.  Values
// that do not increase are dropped (no image of the library holds them), the
// line is cut at its first column at or beyond the width, and a line that
// ends black before the width gets its right edge as one more change, so
// that it is white from there on.  Reads the line only up to its end values.
template <typename Visit>
inline void WalkLine(const int16_t* line, int width, Visit&& visit) {
  int n = 0, pos = 0;
  bool cut = false;
  int k = 1;
  for (; line[k] < line[k + 1]; ++k) {
    const int c = line[k];
    if (c < pos || (c == pos && n > 0)) continue;  // not increasing: dropped
    if (c >= width) {
      cut = true;
      break;
    }
    visit(c);
    pos = c;
    ++n;
  }
  if (!cut && (n & 1) && line[k] > pos && line[k] < width) visit(static_cast<int>(line[k]));
}

// One line: EOL, then the runs from white on, each line directly behind
// the previous one (no fill, no alignment).
void EncodeT4Line(const int16_t* line, int width, EncoderOutput& out) {
  BitSink sink = BitSink::At(out.bytes, out.bitPos);
  sink.Put(kEncoderTables.eol);
  // Each kept column ends a run, from white on; the first may be white 0.
  int pos = 0, colour = 0;
  WalkLine(line, width, [&](int c) {
    sink.PutRun(static_cast<uint32_t>(c - pos), colour);
    pos = c;
    colour ^= 1;
  });
  sink.PutRun(static_cast<uint32_t>(width - pos), colour);
  out.bitPos = sink.Finish();
}

int EncodeT4Image(const RloImage* image, EncoderOutput& out) {
  const int16_t* line = image->runs;
  for (uint32_t i = 0; i < image->height; ++i) {
    const int values = RloLineLength(line);
    if (!EnsureRoom(out, LineBoundBytes(static_cast<size_t>(values) + 1))) return -1;
    EncodeT4Line(line, image->width, out);
    line += values;
  }
  return 0;
}

}  // namespace

bool EnsureRoom(EncoderOutput& out, size_t bytes) {
  const size_t used = static_cast<size_t>(out.bitPos >> 3) + 1;
  if (out.capacity >= used + bytes) return true;
  size_t grown = out.capacity + (bytes > kGrowStep ? bytes : kGrowStep);
  auto* moved = static_cast<uint8_t*>(BlockResize(out.bytes, grown));
  if (!moved) return false;
  std::memset(moved + out.capacity, 0, grown - out.capacity);
  out.bytes = moved;
  out.capacity = grown;
  return true;
}

int NormalizeLine(const int16_t* line, int width, int16_t* dst) {
  dst[0] = -1;
  int n = 0;
  WalkLine(line, width, [&](int c) { dst[++n] = static_cast<int16_t>(c); });
  const auto w = static_cast<int16_t>(width);
  dst[n + 1] = w;
  dst[n + 2] = w;
  dst[n + 3] = w;
  return n + 1;
}

}  // namespace rastel

using namespace rastel;

extern "C" RLO_EXPORT int32_t RLO_API Compress(const RloImage* source, RloImage* destination,
                                               uint32_t code) {
  if (code != CodeT6 && code != CodeT4OneD) return RloErrorUnsupported;
  if (!source || source->type != TypeRuns) return RloErrorUnsupported;
  if (source->height && (!source->runs || !source->lineIndex)) return RloErrorUnsupported;
  // Run lines hold signed 16-bit columns: no image of the library is wider.
  if (source->width > 32767) return RloErrorUnsupported;
  // The one-dimensional decoder reads no wider line: coding one would make
  // data this library cannot read back (T.6 has no such limit).
  if (code == CodeT4OneD && source->width > kT4OneDMaxWidth) return RloErrorBadArgument;

  // Five bytes per run-store value bound the coded size of any image of
  // the library; the margin covers the end-of-block and the smallest images.
  const uint64_t want = static_cast<uint64_t>(source->runsLength) * 5 + 64;
  if (want > SIZE_MAX / 2) return RloErrorEncoder;
  EncoderOutput out{static_cast<uint8_t*>(BlockAlloc(static_cast<size_t>(want), true)),
                    static_cast<size_t>(want), 0};
  if (!out.bytes) return RloErrorEncoder;

  const int r = code == CodeT6 ? EncodeT6Image(source, out) : EncodeT4Image(source, out);
  const size_t count = static_cast<size_t>((out.bitPos + 7) >> 3);
  uint8_t* bytes = r < 0 ? nullptr : static_cast<uint8_t*>(BlockResize(out.bytes, count));
  if (!bytes) {
    BlockFree(out.bytes);
    return RloErrorEncoder;
  }
  for (size_t i = 0; i < count; ++i) bytes[i] = kReverse.v[bytes[i]];

  std::memcpy(destination, source, sizeof(RloImage));
  destination->type = code == CodeT6 ? TypeT6 : TypeT4OneD;
  destination->runs = reinterpret_cast<int16_t*>(bytes);
  destination->lineIndex = nullptr;
  destination->runsLength = static_cast<uint32_t>(count);
  return RloSuccess;
}
