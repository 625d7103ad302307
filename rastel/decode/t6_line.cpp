// DecodeT6Line: one line of two-dimensional (T.6, and T.4 2-D) coding
// against a reference run line.
//
// The changing elements of both lines are their column values; the colour
// at a value is given by the parity of its index.  The decoder writes the
// changing elements as coded: a run of length 0 writes a value equal to the
// one before it.  Such a pair is two changes at one column; the next line
// is decoded against the line as coded, so the caller may keep that copy
// (CodedLine), while the line left at `out` joins the pairs away, so that
// its columns increase strictly.  The decoder keeps `o`,
// the last value written (index i: white at a0 when i is even), the column
// a0 (it passes the last value after pass mode, uncompressed mode and a
// run of length 0 that took a value back), and `b`, b1: the first
// reference value beyond a0 whose index has the parity of i + 1.  The
// reference line is strictly increasing up to its first end
// value (or, for a reference with pairs, non-decreasing) and holds the
// width W there and behind it, so every forward search of b1 for a column
// below W stops at refEnd or refEnd + 1: no reference value beyond
// refEnd[2] is ever read.  b1 is always beyond a0 (at the line start a0 is
// -1, so a change at column 0 can be b1): reference values at or before
// a0, as a pair at a0 leaves them, are skipped.
#include <cstddef>

#include "rastel/decode/fax_tables.h"
#include "rastel/decode/fax_tables_stream.h"
#include "rastel/decode/line_decoders.h"
#include "rastel/fax/fax_codes.h"

namespace rastel {

namespace {

// The mode codes are recognised by bit tests on the look-ahead word (first
// stream bit in bit 0).  The tests below assume exactly these patterns of
// the code list.
constexpr bool ModeIs(FaxKind kind, int value, uint32_t lsbBits, int length) {
  for (const FaxCode& c : FaxCodeList)
    if (c.colour == FaxMode && c.kind == kind && c.value == value)
      return c.length == length && FaxCodeLsbFirst(c) == lsbBits;
  return false;
}
static_assert(ModeIs(FaxVertical, 0, 0x1, 1));      // 1
static_assert(ModeIs(FaxVertical, 1, 0x6, 3));      // 011
static_assert(ModeIs(FaxVertical, -1, 0x2, 3));     // 010
static_assert(ModeIs(FaxHorizontal, 0, 0x4, 3));    // 001
static_assert(ModeIs(FaxPass, 0, 0x8, 4));          // 0001
static_assert(ModeIs(FaxVertical, 2, 0x30, 6));     // 000011
static_assert(ModeIs(FaxVertical, -2, 0x10, 6));    // 000010
static_assert(ModeIs(FaxVertical, 3, 0x60, 7));     // 0000011
static_assert(ModeIs(FaxVertical, -3, 0x20, 7));    // 0000010
static_assert(ModeIs(FaxExtension, 0, 0x40, 7));    // 0000001
static_assert(ModeIs(FaxExtension, 1, 0x3C0, 10));  // 0000001111

// A horizontal mode whose run cannot be read: make-up codes past the end of
// the line are a column past it; a missing code is a bad run.
inline int RunFailure(FaxRunStatus s) {
  return s == FaxRunTooLong ? FaxLinePastEnd : FaxLineBadRun;
}

// Writes the change at column v behind the last value o.  Without pairs a
// line holds at most one value per column up to the last one written
// (o - out <= *o + 1); pairs may add `slack` - 1 values more, so that a line
// stays within the room the caller gives it however many runs of length 0
// it codes: a pair beyond those is joined away at once (and *joined set),
// as the stored line joins every pair.  The new last value.
inline int16_t* PutChange(int16_t* out, int16_t* o, int v, bool& pairs, bool& joined, int slack) {
  if (*o == v) {
    if (o - out >= v + slack) {
      joined = true;
      return o - 1;
    }
    pairs = true;
  }
  *++o = int16_t(v);
  return o;
}

// Joins the pairs of equal values of out[1..o] in place (a change at the
// column of the change before it takes that one back); the new last value.
int16_t* JoinPairs(int16_t* out, int16_t* o) {
  int16_t* t = out;
  for (int16_t* p = out + 1; p <= o; ++p) {
    if (*t == *p)
      --t;
    else
      *++t = *p;
  }
  return t;
}

// Keeps the line as coded in `coded` (when there is one) and joins its
// pairs at `out`; the new last value.
int16_t* KeepCoded(int16_t* out, int16_t* o, int W, CodedLine* coded) {
  if (coded) {
    const int n = int(o - out);
    for (int k = 0; k <= n; ++k) coded->values[k] = out[k];
    for (int k = 1; k <= 4; ++k) coded->values[n + k] = int16_t(W);
    coded->end = n;
  }
  return JoinPairs(out, o);
}

// kWide: the line as coded for a CodedLine, with room for 2 W + 32 values:
// pairs may take W + 8 values more than in the stored line, and nothing is
// joined at the end.
template <bool kPairs, bool kWide>
int DecodeLine(const uint8_t* window, uint32_t* bitPos, const int16_t* ref, int16_t* out,
               const int16_t* refEnd, uint32_t validBytes, CodedLine* coded) {
  const int W = refEnd[0];
  const int slack = kWide ? W + 11 : 3;
  const uint32_t lineStart = *bitPos;
  bool joined = false;         // a pair was joined for want of room
  int16_t* o = out;            // last value written
  const int16_t* b = ref + 1;  // b1
  int a0 = -1;
  int result;
  bool pairs = false;  // a value equal to the one before it was written
  out[0] = -1;

  // Several mode codes come from one look-ahead word; ten bits are enough
  // to tell any mode code.
  FaxBits bits{window, validBytes, *bitPos};
  for (;;) {
    bits.Need(10);
    const uint32_t w = bits.w;
    if (w & 1) {
      if (kPairs) {
        // One V0 at a time: the next b1 may lie behind a pair.
        const int a1 = *b;
        *++o = int16_t(a1);
        bits.Skip(1);
        if (a1 >= W) goto complete;
        a0 = a1;
        ++b;
        while (*b <= a0) b += 2;
        continue;
      }
      // V0 codes in a row: b1, b1', ... are the next reference values
      // (the reference increases strictly).
      int n = V0RunTable[w & 0xFF];
      ptrdiff_t left = refEnd - b;  // reference values before the end
      if (left >= 4) {
        o[1] = b[0];
        o[2] = b[1];
        o[3] = b[2];
        o[4] = b[3];
        o += n;
        b += n;
        bits.Skip(n);
        a0 = *o;
        continue;
      }
      bool reachesEnd = n > left;
      if (reachesEnd) n = left > 0 ? int(left) + 1 : 1;
      for (int k = 0; k < n; ++k) o[1 + k] = b[k];
      o += n;
      b += n;
      bits.Skip(n);
      if (reachesEnd) goto complete;  // the last copied value is W
      a0 = *o;
      continue;
    }

    int d, len;
    if (w & 2) {
      d = (w & 4) ? 1 : -1;
      len = 3;
    } else if (w & 4) {
      // Horizontal mode: a run of the colour at a0, then one of the other.
      // The failures leave the bit position at the mode code.
      FaxBits p = bits;
      p.Skip(3);
      int start = a0 < 0 ? 0 : a0;
      bool white = ((o - out) & 1) == 0;
      int a1 = start;
      FaxRunStatus s1 = white ? FaxReadRun<false>(p, a1, W) : FaxReadRun<true>(p, a1, W);
      if (s1 > FaxRunZero) {
        result = RunFailure(s1);
        goto fail;
      }
      if (a1 > W) {
        result = FaxLinePastEnd;
        goto fail;
      }
      int a2 = a1;
      FaxRunStatus s2 = white ? FaxReadRun<true>(p, a2, W) : FaxReadRun<false>(p, a2, W);
      if (s2 > FaxRunZero) {
        result = RunFailure(s2);
        goto fail;
      }
      if (a2 > W) {
        result = FaxLinePastEnd;
        goto fail;
      }
      bits = p;
      if (__builtin_expect((s1 == FaxRunZero) | (s2 == FaxRunZero), 0)) {
        // A run of length 0: a change at the column of the last value
        // makes a pair.  A first run that reaches the end is the end.
        o = PutChange(out, o, a1, pairs, joined, slack);
        if (a1 == W) goto complete;
        o = PutChange(out, o, a2, pairs, joined, slack);
        if (a2 == W) goto complete;
      } else {
        o[1] = int16_t(a1);
        o[2] = int16_t(a2);
        o += 2;
        if (a2 == W) goto complete;
      }
      a0 = a2;
      while (*b <= a2) b += 2;
      continue;
    } else if (w & 8) {
      // Pass mode: a0 moves under b2, nothing is written.
      if (b[1] >= W) {
        result = FaxLineBadRun;
        goto fail;
      }
      a0 = b[1];
      b += 2;
      if (kPairs)
        while (*b <= a0) b += 2;
      bits.Skip(4);
      continue;
    } else if (w & 16) {
      d = (w & 32) ? 2 : -2;
      len = 6;
    } else if (w & 32) {
      d = (w & 64) ? 3 : -3;
      len = 7;
    } else if (w & 64) {
      // Extension: only 0000001111, uncompressed mode, is known.
      if ((w & 0x380) != 0x380) {
        result = FaxLineBadCode;
        goto fail;
      }
      uint32_t p = bits.pos + 10;
      int s = int(o - out);
      if (s == 0 || *o < a0) {
        // The run that reaches a0 has no value of its own yet (start of the
        // line, or behind pass mode): open it at a0.
        *++o = int16_t(a0 < 0 ? 0 : a0);
        ++s;
      }
      int tag = 0;
      result = FaxReadUncompressed(window, &p, out, &s, W, &tag, validBytes);
      o = out + s;
      bits.Seek(p);
      if (result < 0) goto fail;
      a0 = *o;
      if (a0 >= W) goto complete;  // the pixels filled the line
      // T of the open run's colour continues it; a0 stays behind the last
      // value then.  The colour at a0 is T either way.
      if (tag == ((s & 1) ? 0 : 1)) --o;
      // b1: the first reference value beyond a0 of the parity after o.
      const int16_t* k = b - 1;
      if (((k - ref) & 1) != ((o - out + 1) & 1)) ++k;
      while (*k <= a0) k += 2;
      b = k;
      continue;
    } else {
      // Seven 0 bits: an EOL or the end-of-block code, unless a 1 follows.
      if (w & 0x80) {
        result = FaxLineBadCode;
        goto fail;
      }
      if (o == out && b == ref + 1 && a0 < 0) return 0;
      result = FaxLineEarlyEnd;
      goto fail;
    }

    {
      // Vertical modes VR and VL.
      int a1 = *b + d;
      if (__builtin_expect(a1 <= a0, 0)) {
        // A run of length 0 from a0, as after a horizontal mode of two
        // runs of 0 at the start of a line: a change at the column of the
        // last value takes that value back.  Nothing goes left of a0.
        if (a1 < a0 || a1 < 0) {
          result = FaxLineBackwards;
          goto fail;
        }
        o = PutChange(out, o, a1, pairs, joined, slack);
      } else if (a1 >= W) {
        if (a1 > W) {
          result = FaxLinePastEnd;
          goto fail;
        }
        *++o = int16_t(W);
        bits.Skip(len);
        goto complete;
      } else {
        *++o = int16_t(a1);
      }
      bits.Skip(len);
      a0 = a1;
      // New b1: from the value before the old b1 on, the first beyond a1
      // with the other parity.
      const int16_t* k = b - 1;
      while (*k <= a1) k += 2;
      b = k;
    }
  }

complete:
  *bitPos = bits.pos;
  if (kWide) {
    for (int k = 1; k <= 4; ++k) o[k] = int16_t(W);
    return int(o - out);
  }
  if (__builtin_expect(pairs, 0)) {
    if (joined && coded) {
      // More pairs than the stored line has room for: the line as coded is
      // read again into the coded copy, which has room for them.
      uint32_t again = lineStart;
      const int n =
          DecodeLine<kPairs, true>(window, &again, ref, coded->values, refEnd, validBytes, nullptr);
      if (n > 0) coded->end = n;
      o = JoinPairs(out, o);
    } else {
      o = KeepCoded(out, o, W, coded);
    }
  }
  o[1] = o[2] = int16_t(W);
  return int(o - out);

fail:
  *bitPos = bits.pos;
  if (pairs) o = JoinPairs(out, o);
  out[0] = int16_t(o - out);
  return result;
}

}  // namespace

int DecodeT6Line(const uint8_t* window, uint32_t* bitPos, const int16_t* ref, int16_t* out,
                 const int16_t* refEnd, uint32_t validBytes, bool refPairs, CodedLine* coded) {
  if (coded) coded->end = 0;
  return refPairs ? DecodeLine<true, false>(window, bitPos, ref, out, refEnd, validBytes, coded)
                  : DecodeLine<false, false>(window, bitPos, ref, out, refEnd, validBytes, coded);
}

}  // namespace rastel
