// T.4 framing across lines (codes 16 and 32).
//
// A T.4 line is good when it starts at an EOL, its codes read without a
// fault, it ends at the page's coded width and the next EOL (or the end of
// the data) follows it.  Anything else is damage.  The decoder then goes on
// at the next EOL, found bit by bit, so that a damaged line never makes an
// extra line and never takes the next line's EOL: the lines after it keep
// their places.  One kind of damage hides a whole line: an EOL whose bits
// were changed.  The line before it still reaches the coded width where the
// damaged EOL starts, and the bits from there to the next EOL hold one more
// whole line; both are kept.
#include "rastel/decode/t4_frame.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "rastel/decode/fax_tables.h"
#include "rastel/decode/fax_tables_stream.h"
#include "rastel/decode/line_decoders.h"

namespace rastel {

namespace {

// The white run-0 code (00110101, first bit in bit 0): some coders put it
// in front of the EOL of every line that ends black.
constexpr uint32_t kWhiteZeroBits = 0xAC;

// Bits a damaged EOL (and its tag bit and fill) may take in front of the
// line behind it.
constexpr uint32_t kBrokenEolBits = 24;

// The 0 bits from `pos` to the next 1, whose position goes to *one; -1 when
// only 0 bits come before the end of the data.
int ZerosBefore(const uint8_t* window, uint32_t pos, uint32_t validBytes, uint32_t* one) {
  uint32_t byte = pos >> 3;
  if (byte >= validBytes) return -1;
  const unsigned first = window[byte] >> (pos & 7);
  if (first) {
    *one = pos + static_cast<uint32_t>(std::countr_zero(first));
    return std::countr_zero(first);
  }
  int n = 8 - static_cast<int>(pos & 7);
  for (++byte; byte < validBytes; ++byte) {
    if (window[byte]) {
      const int t = std::countr_zero(static_cast<unsigned>(window[byte]));
      *one = byte * 8 + static_cast<uint32_t>(t);
      return n + t;
    }
    n += 8;
  }
  return -1;
}

// The EOL at `pos` (fill bits before its 1 allowed, and a white run 0 in
// front of it): the position behind its 1, with that 1's position in
// *one; 0 when there is none.
uint32_t EolAt(const uint8_t* window, uint32_t pos, uint32_t validBytes, uint32_t* one) {
  int zeros = ZerosBefore(window, pos, validBytes, one);
  if (zeros >= 11) return *one + 1;
  if (zeros < 0 || (FaxPeek(window, pos, validBytes) & 0xFF) != kWhiteZeroBits) return 0;
  zeros = ZerosBefore(window, pos + 8, validBytes, one);
  return zeros >= 11 ? *one + 1 : 0;
}

// Whether a line may end at `pos`: an EOL follows, or nothing but 0 bits.
// The EOL found goes to *content and *one (0 at the end of the data).
bool LineEndsAt(const uint8_t* window, uint32_t pos, uint32_t validBytes, uint32_t* content,
                uint32_t* one) {
  const int zeros = ZerosBefore(window, pos, validBytes, one);
  if (zeros >= 11) {
    *content = *one + 1;
    return true;
  }
  *content = zeros < 0 ? 0 : EolAt(window, pos, validBytes, one);
  return zeros < 0 || *content != 0;
}

// Whether the EOLs of this page have all ended a byte (a coder that aligns
// them with fill bits): then an EOL found by the search must do so too,
// which tells most EOLs that damage made inside a line from real ones.
bool AlignedPage(const T4Frame& f) { return f.eols >= 4 && f.aligned == f.eols; }

// The next EOL where the page's own EOLs would be.
uint32_t NextPageEol(const T4Frame& f, const uint8_t* window, uint32_t from, uint32_t validBytes) {
  return T4NextEol(window, from, validBytes, AlignedPage(f));
}

// Runs from the bit position until the column reaches `width` exactly,
// without looking for an EOL: the codes of a line whose EOL is damaged.
// Values written, or 0.
int RunsToWidth(const uint8_t* window, uint32_t* bitPos, int16_t* out, int width,
                uint32_t validBytes) {
  FaxBits bits{window, validBytes, *bitPos};
  int i = 0, col = 0;
  bool black = false;
  out[0] = -1;
  while (col < width) {
    const FaxRunStatus s =
        black ? FaxReadRun<true>(bits, col, width) : FaxReadRun<false>(bits, col, width);
    if (s == FaxRunOk) {
      out[++i] = static_cast<int16_t>(col);
    } else if (s == FaxRunZero) {
      // As in DecodeRunCodes: a run of 0 behind another run joins its
      // neighbours.
      if (out[i] < col)
        out[++i] = static_cast<int16_t>(col);
      else
        --i;
    } else {
      return 0;
    }
    if (col > width) return 0;
    black = !black;
  }
  if (width == 0) return 0;
  if (out[i] != width) out[++i] = static_cast<int16_t>(width);
  *bitPos = bits.pos;
  out[i + 1] = out[i + 2] = static_cast<int16_t>(width);
  return i + 3;
}

// The line behind a damaged EOL: somewhere in the first kBrokenEolBits bits
// from `from` a line begins whose codes reach the coded width exactly at
// the EOL whose 1 is at `nextOne`.  One-dimensional, or (code 32)
// two-dimensional against `ref`.  Values written at `out`, or 0.
int LineBehindBrokenEol(const T4Frame& f, const uint8_t* window, uint32_t from, uint32_t nextOne,
                        uint32_t validBytes, const int16_t* ref, const int16_t* refEnd,
                        int16_t* out, bool refPairs) {
  // Only starts where the damaged EOL would end: behind eleven 0 bits (an
  // EOL that lost its 1), else behind a 1 after a few 0 bits (one that lost
  // some of its 0 bits), each perhaps with a tag bit.  From anywhere else a
  // wrong line may reach the width at the EOL too.
  auto behind = [&](uint32_t start, uint32_t bits, uint32_t pattern) {
    const uint32_t mask = (1u << bits) - 1;
    return start >= bits + 1 &&
           ((FaxPeek(window, start - bits, validBytes) & mask) == pattern ||
            (f.twoD && (FaxPeek(window, start - bits - 1, validBytes) & mask) == pattern));
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t start = from; start < from + kBrokenEolBits && start < nextOne; ++start) {
      if (pass == 0 && !behind(start, 11, 0)) continue;
      if (pass == 1 && !behind(start, 4, 8)) continue;
      uint32_t pos = start, one = 0;
      const int r = DecodeT4Runs(window, &pos, out, validBytes);
      if (r > 0 && out[r - 1] == f.coded && EolAt(window, pos, validBytes, &one) && one == nextOne)
        return r;
      if (f.twoD && ref) {
        pos = start;
        const int k = DecodeT6Line(window, &pos, ref, out, refEnd, validBytes, refPairs);
        if (k > 0 && EolAt(window, pos, validBytes, &one) && one == nextOne) return k + 3;
      }
    }
  }
  return 0;
}

// The lines still coded in the strip from bit `from` (where an EOL begins)
// to its end: EOLs where the page's own EOLs would be, each followed by a
// line.  An EOL followed directly by another is a line without content;
// two such in a row are the closing sequence, which ends the count.  -1
// when the strip's end is not in the window, or when the strip has made
// all the counts it may (each walks the rest of the strip, and a page of
// garbage must stay linear).
int CodedLinesFrom(T4Frame& f, const uint8_t* window, uint32_t from) {
  const bool aligned = AlignedPage(f);
  if (f.countWindow == window && f.countFrom == from && f.countEnd == f.dataEnd &&
      f.countAligned == aligned)
    return f.countLines;
  if (f.dataEnd == 0 || f.countsLeft <= 0) return -1;
  --f.countsLeft;
  int lines = 0;
  bool emptyBefore = false;
  for (uint32_t at = from;;) {
    const uint32_t e = T4NextEol(window, at, f.dataEnd, aligned);
    if (e == 0) break;
    const uint32_t line = e + (f.twoD ? 1 : 0);
    if (FaxPeek(window, line, f.dataEnd) & 0x7FF) {
      lines += emptyBefore ? 2 : 1;
      emptyBefore = false;
    } else if (emptyBefore) {
      break;
    } else {
      emptyBefore = true;
    }
    at = e;
  }
  f.countWindow = window;
  f.countFrom = from;
  f.countEnd = f.dataEnd;
  f.countAligned = aligned;
  f.countLines = lines;
  return lines;
}

// How many strip counts a strip may make.
constexpr int kCountsPerStrip = 16;

}  // namespace

uint32_t T4NextEol(const uint8_t* window, uint32_t from, uint32_t validBytes, bool byteAligned,
                   int maxZeros) {
  uint32_t byte = from >> 3;
  if (byte >= validBytes) return 0;
  // Bits of the first byte before `from` do not count as 0 bits.
  int zeros = -static_cast<int>(from & 7);
  unsigned b = window[byte] & (0xFFu << (from & 7));
  for (;;) {
    if (b == 0) {
      zeros += 8;
    } else {
      // Only the lowest 1 of a byte can have eleven 0 bits before it.
      const int t = std::countr_zero(b);
      if (zeros + t >= 11 && (!byteAligned || t == 7) && (maxZeros == 0 || zeros + t <= maxZeros))
        return byte * 8 + static_cast<uint32_t>(t) + 1;
      zeros = 7 - (31 - std::countl_zero(b));
    }
    if (++byte >= validBytes) return 0;
    b = window[byte];
  }
}

void T4FrameStart(T4Frame& f, bool twoD, int width, uint32_t rows) {
  f.twoD = twoD;
  f.atStart = true;
  f.anyGood = false;
  f.width = width;
  f.coded = width;
  f.lastCleanEnd = -1;
  f.eols = f.aligned = 0;
  f.maxZeros = 0;
  f.mergeAt = 0;
  f.mergeCols = 0;
  f.pendingCount = 0;
  f.eolWindow = nullptr;
  f.dataEnd = 0;
  T4FrameStrip(f, rows);
}

void T4FrameStrip(T4Frame& f, uint32_t rows) {
  f.atStart = true;
  f.pendingCount = 0;
  f.mergeAt = 0;
  f.eolWindow = nullptr;
  f.rowsLeft = rows;
  f.blankRows = 0;
  f.countWindow = nullptr;
  f.countsLeft = kCountsPerStrip;
}

int DecodeT4FramedLine(T4Frame& f, const uint8_t* window, uint32_t* bitPos, uint32_t validBytes,
                       const int16_t* ref, const int16_t* refEnd, int16_t* out, bool refPairs,
                       CodedLine* coded) {
  if (coded) coded->end = 0;
  // The rows of the strip from this one on.
  const uint32_t rows = f.rowsLeft;
  if (f.rowsLeft > 0) --f.rowsLeft;
  if (f.blankRows > 0) {
    --f.blankRows;
    return 0;
  }
  if (f.pendingCount > 0) {
    // The line found behind a damaged EOL; the position is behind it.
    const int n = f.pendingCount;
    std::memcpy(out, f.pending, static_cast<size_t>(n) * sizeof(int16_t));
    f.pendingCount = 0;
    return n;
  }
  const bool first = f.atStart;
  f.atStart = false;
  for (int merges = 0;; ++merges) {
    const uint32_t entry = *bitPos;
    uint32_t one = 0;
    // The EOL the last line was found to end at.
    const uint32_t content = entry == f.eolAt && window == f.eolWindow && f.eolContent != 0
                                 ? (one = f.eolOne, f.eolContent)
                                 : EolAt(window, entry, validBytes, &one);
    f.eolWindow = nullptr;
    if (content == 0) {
      uint32_t any;
      if (ZerosBefore(window, entry, validBytes, &any) < 0) return 0;  // no more data
      // The line does not start at an EOL (the first line of the data
      // without its EOL, or damage): it is lost, and the next line starts
      // at the next EOL.
      const uint32_t next = first ? T4NextEol(window, entry, validBytes, false)
                                  : NextPageEol(f, window, entry, validBytes);
      *bitPos = next == 0 ? validBytes * 8 : next - 12;
      f.mergeAt = 0;
      return 0;
    }

    uint32_t start = content;
    bool tag = true;
    if (f.twoD) {
      tag = (FaxPeek(window, content, validBytes) & 1) != 0;
      ++start;
    }
    uint32_t end = start;
    int count = 0;          // values of the line as decoded
    bool complete = false;  // a two-dimensional line reached its end
    bool clean = false;
    int stopCols = -1;  // columns read when the codes stopped at an EOL
    if (tag) {
      const int r = DecodeT4Runs(window, &end, out, validBytes);
      uint32_t one1;
      const int zeros = r < 0 ? ZerosBefore(window, start, validBytes, &one1) : 0;
      if (r < 0 && (zeros < 0 || zeros >= 11)) {
        // An EOL right behind this one (as in the closing sequence of
        // EOLs), or the end of the data: a line without content.  (Bits
        // that hold no code at all are damage, below.)
        *bitPos = start;
        f.mergeAt = 0;
        return 0;
      }
      if (r > 0) {
        count = r;
        const int edge = out[r - 1];
        stopCols = edge;
        if (edge > 0 && LineEndsAt(window, end, validBytes, &f.eolContent, &f.eolOne)) {
          // The first line of the page sets the coded width, and so do two
          // lines in a row that agree on one; a line of the image width
          // is always right.
          uint32_t any;
          if (edge == f.coded) {
            clean = true;
          } else if (edge == f.width || !f.anyGood || edge == f.lastCleanEnd ||
                     (edge > f.coded && ZerosBefore(window, end, validBytes, &any) < 0)) {
            // (The last line of the data, too, is taken as it is coded
            // when it is longer: cut data makes lines shorter.)
            f.coded = edge;
            clean = true;
          }
          f.lastCleanEnd = edge;
        }
      }
    } else if (ref && refEnd) {
      const int k = DecodeT6Line(window, &end, ref, out, refEnd, validBytes, refPairs, coded);
      if (k == 0) {
        // Eight 0 bits behind the tag: a line without content.
        *bitPos = start;
        f.mergeAt = 0;
        return 0;
      }
      if (k > 0) {
        count = k + 3;
        complete = true;
        clean = LineEndsAt(window, end, validBytes, &f.eolContent, &f.eolOne);
      } else if (k == FaxLineEarlyEnd) {
        stopCols = out[0] > 0 ? out[out[0]] : 0;
      }
    }
    if (clean) {
      f.anyGood = true;
      f.mergeAt = 0;
      ++f.eols;
      if ((one & 7) == 7) ++f.aligned;
      f.maxZeros = std::max(f.maxZeros, static_cast<int>(one - entry));
      f.eolAt = end;
      f.eolWindow = window;
      *bitPos = end;
      return count;
    }
    // Only a clean line's elements as coded are a reference.
    if (coded) coded->end = 0;

    // Damaged.  The columns the codes reached.
    int reached = stopCols;
    if (reached < 0) reached = out[0] > 0 ? out[out[0]] : 0;
    // The next EOL from where decoding stopped; its 0 bits may have begun
    // a little before that.
    const uint32_t from = std::max(start, end >= 11 ? end - 11 : 0);
    const uint32_t next = NextPageEol(f, window, from, validBytes);
    // Whether these bits are the rest of the damaged line before, behind
    // an EOL that damage made (zero bytes, say), rather than a line of
    // their own.  Where the strip's end is in the window, the lines still
    // coded tell: one more than the rows, and this is it.  Else a guess:
    // the two reach no more columns together than a line has.  (A
    // two-dimensional line after a damaged one is decoded against a blank
    // line and fails as a real line would: only one-dimensional codes tell
    // then.)
    if (content == f.mergeAt && next != 0 && merges < 4) {
      const int lines = CodedLinesFrom(f, window, entry);
      if (lines >= 0 ? static_cast<uint32_t>(lines) > rows
                     : tag && f.mergeCols + reached <= f.coded) {
        f.mergeCols += reached;
        f.mergeAt = next;
        *bitPos = next - 12;
        continue;
      }
    }
    if (next == 0) {
      *bitPos = validBytes * 8;
      f.mergeAt = 0;
      return 0;
    }
    const uint32_t nextOne = next - 1;
    // The lines coded from the next EOL on, against the rows behind this
    // one: one more, and the next EOL was made by damage; one fewer, and
    // damage took one away.
    const int ahead = CodedLinesFrom(f, window, next - 12);
    const uint32_t rowsBehind = rows > 0 ? rows - 1 : 0;
    uint32_t eolOne = 0;
    if (ahead >= 0 ? static_cast<uint32_t>(ahead) > rowsBehind
                   : stopCols >= 0 && EolAt(window, end, validBytes, &eolOne) == next) {
      f.mergeAt = next;
      f.mergeCols = reached;
    } else {
      f.mergeAt = 0;
    }
    // A damaged EOL: this line reaches the coded width short of the next
    // EOL, and a whole line lies between.
    uint32_t lineEnd = start;
    int kept = 0;
    if (tag) {
      kept = RunsToWidth(window, &lineEnd, out, f.coded, validBytes);
    } else if (complete) {
      kept = count;
      lineEnd = end;
    }
    if (kept > 0 && lineEnd + 12 < nextOne &&
        (ahead < 0 || static_cast<uint32_t>(ahead) < rowsBehind)) {
      // The line behind is decoded against this one, and may read a few
      // values past its end: they hold its width too.
      for (int i = kept; i < kept + 8; ++i) out[i] = out[kept - 1];
      const int behind = LineBehindBrokenEol(f, window, lineEnd, nextOne, validBytes, out,
                                             out + (kept - 3), f.scratch, false);
      if (behind > 0) {
        std::memcpy(f.pending, f.scratch, static_cast<size_t>(behind) * sizeof(int16_t));
        f.pendingCount = behind;
        f.anyGood = true;
        f.mergeAt = 0;
        *bitPos = nextOne - 11;
        return kept;
      }
    }
    // Fewer lines from the next EOL on than rows behind this one: the
    // damage took the EOLs of whole lines with it, and those lines stay
    // blank here, not at the page's end.
    if (ahead >= 0 && static_cast<uint32_t>(ahead) < rowsBehind)
      f.blankRows = rowsBehind - static_cast<uint32_t>(ahead);
    *bitPos = nextOne - 11;
    return 0;
  }
}

}  // namespace rastel
