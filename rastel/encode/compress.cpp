// Compress: the encoder frame (output block, its growth, bit order of the
// result) and the T.4 one-dimensional line coder.
#include <cstring>

#include "rastel/encode/encoder.h"
#include "rastel/image/bit_order.h"
#include "rastel/image/rlo_image.h"
#include "rastel/image/rlo_lines.h"
#include "rastel/platform/platform.h"
#include "rastel/platform/rlo_memory.h"

namespace rastel {

namespace {

constexpr size_t kGrowStep = 65536;

// The one walk of a run line that both coders share: its changing columns
// as a line of `width` columns, each passed to `visit`(c) in order.  Values
// that do not increase are dropped (no image of the library holds them), the
// line is cut at its first column at or beyond the width, and a line that
// ends black before the width gets its right edge as one more change, so
// that it is white from there on.  Reads the line only up to its end values,
// and never past `reach` values (a host's line without end values there).
template <bool Bounded, typename Visit>
inline void WalkLineIn(const int16_t* line, uint32_t reach, int width, Visit&& visit) {
  int n = 0, pos = 0;
  bool cut = false;
  int k = 1;
  for (; (!Bounded || static_cast<uint32_t>(k) + 1 < reach) && line[k] < line[k + 1]; ++k) {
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
  if (!cut && (n & 1) && static_cast<uint32_t>(k) < reach && line[k] > pos && line[k] < width)
    visit(static_cast<int>(line[k]));
}

template <typename Visit>
inline void WalkLine(const int16_t* line, uint32_t reach, int width, Visit&& visit) {
  // Three equal values at the end of the reach stop the walk before them.
  if (reach == UINT32_MAX || EndsInThreeEqual(line, reach))
    WalkLineIn<false>(line, reach, width, visit);
  else
    WalkLineIn<true>(line, reach, width, visit);
}

// One line: EOL, then the runs from white on, each line directly behind
// the previous one (no fill, no alignment).
template <bool Bounded>
void EncodeT4Line(const int16_t* line, uint32_t reach, int width, EncoderOutput& out) {
  BitSink sink = BitSink::At(out.bytes, out.bitPos);
  sink.Put(kEncoderTables.eol);
  // Each kept column ends a run, from white on; the first may be white 0.
  int pos = 0, colour = 0;
  WalkLineIn<Bounded>(line, reach, width, [&](int c) {
    // Nearly every run is shorter than the extended make-up codes: the
    // compiler is told so, to keep the common codes on the straight path.
    const auto run = static_cast<uint32_t>(c - pos);
    if (run < 2624) [[likely]] {
      sink.PutRun(run, colour);
    } else {
      sink.PutRun(run, colour);
    }
    pos = c;
    colour ^= 1;
  });
  sink.PutRun(static_cast<uint32_t>(width - pos), colour);
  out.bitPos = sink.Finish();
}

int EncodeT4Image(const RloImage* image, EncoderOutput& out) {
  // The lines one after another from the start of the store, never read
  // past its values: lines beyond them are coded white.
  const uint32_t stored = image->runsLength;
  // Every walk ends before a store's last three values when they are equal,
  // as they are in every image of the library: then no walk needs a bound.
  const bool ends = EndsInThreeEqual(image->runs, stored);
  uint32_t at = 0;
  for (uint32_t i = 0; i < image->height; ++i) {
    uint32_t reach = at < stored ? stored - at : 0;
    const int16_t* line = ReadableLine(image->runs + at, &reach);
    const bool free = ends && reach >= 3;
    int values = free ? RloLineLength(line) : RloLineLength(line, reach);
    if (static_cast<uint32_t>(values) > reach) values = static_cast<int>(reach);
    if (!EnsureRoom(out, LineBoundBytes(static_cast<size_t>(values) + 1))) return -1;
    if (free)
      EncodeT4Line<false>(line, reach, image->width, out);
    else
      EncodeT4Line<true>(line, reach, image->width, out);
    at += static_cast<uint32_t>(values);
  }
  return 0;
}

}  // namespace

bool EnsureRoom(EncoderOutput& out, size_t bytes) {
  const size_t used = static_cast<size_t>(out.bitPos >> 3) + 1;
  if (out.capacity >= used + bytes) return true;
  // Half the output again (at least a step, at least what is asked for), so
  // that a long output is copied a bounded number of times; just enough
  // where that much cannot be had.
  const size_t least = out.capacity + (bytes > kGrowStep ? bytes : kGrowStep);
  const size_t half = out.capacity / 2;
  size_t grown =
      half > least - out.capacity && SIZE_MAX - out.capacity > half ? out.capacity + half : least;
  auto* moved = static_cast<uint8_t*>(BlockResize(out.bytes, grown));
  if (!moved && grown != least) {
    grown = least;
    moved = static_cast<uint8_t*>(BlockResize(out.bytes, grown));
  }
  if (!moved) return false;
  std::memset(moved + out.capacity, 0, grown - out.capacity);
  out.bytes = moved;
  out.capacity = grown;
  return true;
}

int NormalizeLine(const int16_t* line, uint32_t reach, int width, int16_t* dst) {
  dst[0] = -1;
  int n = 0;
  WalkLine(line, reach, width, [&](int c) { dst[++n] = static_cast<int16_t>(c); });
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
  if (source->width > kMaxColumn) return RloErrorUnsupported;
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
  ReverseBits(bytes, count);

  std::memcpy(destination, source, sizeof(RloImage));
  destination->type = code == CodeT6 ? TypeT6 : TypeT4OneD;
  destination->runs = reinterpret_cast<int16_t*>(bytes);
  destination->lineIndex = nullptr;
  destination->runsLength = static_cast<uint32_t>(count);
  return RloSuccess;
}
