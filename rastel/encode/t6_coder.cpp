// The T.6 image coder and its minimum-length line coder.
//
// Instead of the fixed mode choice of the standard's coding procedure, every
// line is coded by the shortest of a family of codings that any T.6 decoder
// reads back to the same line: vertical codes with the pass codes they
// need, and horizontal pairs with or without leading pass codes, in any
// order along the line.  A dynamic programme over the changing elements
// keeps two states per element with exact costs in bits:
//   Settled(k)  elements 1..k are coded and the decoder's a0 stands at a_k;
//   Open(k)     a horizontal code was started after Settled(k - 1), its
//               first run ending at a_k; the second run is still due.
// The codes are written once, for the winning path only.
#include <cstring>

#include "rastel/encode/encoder.h"
#include "rastel/image/rlo_image.h"
#include "rastel/image/rlo_lines.h"
#include "rastel/platform/rlo_memory.h"

namespace rastel {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int8_t kFromOpen = 127;  // Settled(k) closes the pair opened at k - 1
constexpr uint8_t kSettled = 0, kOpen = 1;

// The two states of one changing element, with what each adds to the
// coding (pass codes, then a vertical code, a horizontal code and its first
// run, or the second run of a pair).
struct ElementStates {
  uint32_t settledCost;  // kNone when there is no such state
  uint32_t openCost;
  uint16_t settledPasses;  // pass codes before the vertical code
  int8_t settledVertical;  // a1 - b1 of the vertical code, or kFromOpen
  uint8_t chosen;          // the state the winning path takes here
  uint16_t openPasses;     // pass codes before the horizontal code
  uint16_t openRun;        // first run of the pair
};
static_assert(sizeof(ElementStates) == 16);

// Work areas, made at the first T.6 encoding and kept for the life of the
// process: the states of every changing element of a line, and two line
// buffers (the line being coded and its reference, cut or extended to the
// image width).  They grow for an image wider than any before.
struct WorkAreas {
  ElementStates* states;
  int16_t* lines;
  size_t elements;  // capacity: changing elements of the widest line
};
WorkAreas work{};

// Enough for the worst fax line of 14020 pixels before anything wider.
constexpr size_t kFirstElements = 14022;

bool ReserveWork(int width) {
  const size_t need = static_cast<size_t>(width) + 2;
  if (work.states && need <= work.elements) return true;
  const size_t elements = need > kFirstElements ? need : kFirstElements;
  auto* states = static_cast<ElementStates*>(BlockAlloc((elements + 1) * sizeof(ElementStates)));
  if (!states) return false;
  auto* lines = static_cast<int16_t*>(BlockAlloc(2 * (elements + 8) * sizeof(int16_t)));
  if (!lines) {
    BlockFree(states);
    return false;
  }
  BlockFree(work.states);
  BlockFree(work.lines);
  work = WorkAreas{states, lines, elements};
  return true;
}

// Codes the line `a` (n changing elements, a[n] the width and a[n + 1],
// a[n + 2] equal to it) against the reference `ref` (same form) at
// out.bitPos.  Returns the number of bits written.
uint32_t EncodeT6Line(const int16_t* a, int n, const int16_t* ref, EncoderOutput& out) {
  ElementStates* st = work.states;
  st[0].settledCost = 0;
  st[0].openCost = kNone;

  // The reference pointer is shared by all states: it depends only on the
  // element being coded.  ref[q + 1] is b1 for a0 = a_{k-1}, ref[q + 2] b2.
  int q = 0;
  for (int k = 1; k <= n; ++k) {
    const int colour = (k & 1) ? 0 : 1;
    const int prev = k == 1 ? 0 : a[k - 1];
    const int ak = a[k];
    const uint32_t runCost = RunCost(static_cast<uint32_t>(ak - prev), colour);
    const uint32_t settledBefore = st[k - 1].settledCost;
    const uint32_t openBefore = st[k - 1].openCost;
    const uint32_t completion = openBefore == kNone ? kNone : openBefore + runCost;
    ElementStates& s = st[k];

    // Passes a vertical code for a_k needs.
    const int q0 = q;
    int passes = 0;
    while (ref[q + 2] < ak) {
      q += 2;
      ++passes;
    }

    if (settledBefore != kNone) {
      // Open(k): the first run from a_{k-1}, or from the b2 of a pass.
      uint32_t best = runCost;
      int bestPasses = 0, bestRun = ak - prev;
      for (int w = passes; w >= 1; --w) {
        const int run = ak - ref[q0 + 2 * w];
        const uint32_t cost =
            4u * static_cast<uint32_t>(w) + RunCost(static_cast<uint32_t>(run), colour);
        if (cost < best) {
          best = cost;
          bestPasses = w;
          bestRun = run;
        }
      }
      s.openCost = settledBefore + best + kEncoderTables.horizontal.length;
      s.openPasses = static_cast<uint16_t>(bestPasses);
      s.openRun = static_cast<uint16_t>(bestRun);

      // Vertical, against b1 after the passes, or against the b1 one pass
      // earlier when that saves a pass and a left code.
      uint32_t vertical = kNone;
      int d = ak - ref[q + 1];
      if (d >= -3 && d <= 3) {
        if (d < 0 && passes > 0 && ref[q - 1] >= ak - 3) {
          q -= 2;
          --passes;
          d = ak - ref[q + 1];
        }
        vertical = settledBefore + 4u * static_cast<uint32_t>(passes) +
                   kEncoderTables.vertical[d + 3].length;
      }
      if (vertical != kNone && (completion == kNone || vertical < completion)) {
        s.settledCost = vertical;
        s.settledPasses = static_cast<uint16_t>(passes);
        s.settledVertical = static_cast<int8_t>(d);
      } else {
        s.settledCost = completion;
        s.settledVertical = kFromOpen;
      }
    } else {
      s.settledCost = completion;  // an open pair always exists here
      s.settledVertical = kFromOpen;
      s.openCost = kNone;
    }

    if (k == n) break;
    // The colour at a0 changes for the next element.
    if (ak < ref[q])
      q -= 1;
    else if (ak < ref[q + 2])
      q += 1;
    else
      q += 3;
  }

  // The pair opened at the last element may be closed by a run of 0 in the
  // other colour.
  const int lastColour = (n & 1) ? 0 : 1;
  const uint32_t closeCost = kEncoderTables.run[1 - lastColour].terminating[0].length;
  uint8_t state = kSettled;
  uint32_t total = st[n].settledCost;
  if (st[n].openCost != kNone && (total == kNone || st[n].openCost + closeCost < total)) {
    state = kOpen;
    total = st[n].openCost + closeCost;
  }
  const bool closeWithZero = state == kOpen;

  for (int k = n; k >= 1; --k) {
    st[k].chosen = state;
    if (state == kOpen || st[k].settledVertical != kFromOpen)
      state = kSettled;
    else
      state = kOpen;
  }

  BitSink sink = BitSink::At(out.bytes, out.bitPos);
  for (int k = 1; k <= n; ++k) {
    const ElementStates& s = st[k];
    const int colour = (k & 1) ? 0 : 1;
    if (s.chosen == kOpen) {
      for (int w = s.openPasses; w > 0; --w) sink.Put(kEncoderTables.pass);
      sink.Put(kEncoderTables.horizontal);
      sink.PutRun(s.openRun, colour);
    } else if (s.settledVertical == kFromOpen) {
      sink.PutRun(static_cast<uint32_t>(a[k] - (k == 1 ? 0 : a[k - 1])), colour);
    } else {
      for (int w = s.settledPasses; w > 0; --w) sink.Put(kEncoderTables.pass);
      sink.Put(kEncoderTables.vertical[s.settledVertical + 3]);
    }
  }
  if (closeWithZero) sink.PutRun(0, 1 - lastColour);
  out.bitPos = sink.Finish();
  return total;
}

}  // namespace

int64_t EncodeT6LineAt(const int16_t* line, const int16_t* ref, uint8_t* buffer, uint64_t* bitPos) {
  const int width = RloLineEdge(line);
  if (!ReserveWork(width)) return -1;
  int16_t* coding = work.lines;
  int16_t* reference = work.lines + work.elements + 8;
  // Lines of the caller's own, well formed: read up to their end values.
  const int n = NormalizeLine(line, UINT32_MAX, width, coding);
  NormalizeLine(ref, UINT32_MAX, width, reference);
  EncoderOutput out{buffer, SIZE_MAX, *bitPos};
  const uint32_t bits = EncodeT6Line(coding, n, reference, out);
  *bitPos = out.bitPos;
  return bits;
}

int EncodeT6Image(const RloImage* image, EncoderOutput& out) {
  const int width = image->width;
  if (!ReserveWork(width)) return -1;
  // The first line's reference is an imaginary white line.
  static int16_t white[4];
  white[0] = -1;
  white[1] = white[2] = white[3] = static_cast<int16_t>(width);

  int16_t* buffers[2] = {work.lines, work.lines + work.elements + 8};
  const int16_t* ref = white;
  for (uint32_t i = 0; i < image->height; ++i) {
    int16_t* line = buffers[i & 1];
    uint32_t reach = LineReach(*image, static_cast<int32_t>(i));
    const int16_t* source = ReadableLine(image->runs + image->lineIndex[i], &reach);
    const int n = NormalizeLine(source, reach, width, line);
    if (!EnsureRoom(out, LineBoundBytes(static_cast<size_t>(n) + 3))) return -1;
    EncodeT6Line(line, n, ref, out);
    ref = line;
  }
  // End of the facsimile block: two EOL codes, no fill before them.
  if (!EnsureRoom(out, 4)) return -1;
  BitSink sink = BitSink::At(out.bytes, out.bitPos);
  sink.Put(kEncoderTables.eol);
  sink.Put(kEncoderTables.eol);
  out.bitPos = sink.Finish();
  return 0;
}

}  // namespace rastel
