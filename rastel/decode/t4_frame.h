// The framing of T.4 pages (codes 16 and 32) across lines: every line is
// found by its EOL, a damaged line is given up at the next EOL, and the
// number of lines stays that of the coded lines (internal).
#pragma once

#include <cstdint>

#include "rastel/decode/line_decoders.h"
#include "rastel/fax/fax_codes.h"

namespace rastel {

// Room for the longest T.4 line the decoders write, and what the T.6
// decoder may read or write behind it.
inline constexpr uint32_t kT4FrameLineValues = kT4Limit + 24;

// What the framing knows of the page and carries from line to line.  Set
// up by T4FrameStart; the driver calls T4FrameStrip when it enters a strip.
struct T4Frame {
  bool twoD;         // code 32: a tag bit behind every EOL
  bool atStart;      // the next line is the first of the page or of a strip
  bool anyGood;      // a line of the page has been decoded
  int width;         // the image width
  int coded;         // the width the page's lines are coded at
  int lastCleanEnd;  // end column of the last line that ended at an EOL
  uint32_t eols;     // EOLs in front of good lines
  uint32_t aligned;  // of those, EOLs whose last bit ends a byte
  int maxZeros;      // the most 0 bits in front of such an EOL's 1
  // The EOL behind the last good line (where it stopped, in which
  // window): the position behind it and its 1; found once, not again.
  uint32_t eolAt, eolContent, eolOne;
  const uint8_t* eolWindow;
  // A damaged line that stopped at an EOL with `mergeCols` columns read:
  // the position behind that EOL.  When the bits behind it turn out to be
  // the rest of that line (damage made the EOL), they are no line of their
  // own.
  uint32_t mergeAt;
  int mergeCols;
  // Rows of the strip still to come, this call's included, and the byte of
  // the window at which the strip's data ends (0 while that end is not in
  // the window): what tells a damaged stretch that made an extra EOL from
  // one that took one away.
  uint32_t rowsLeft;
  uint32_t dataEnd;
  // The last count of the lines still coded (CodedLinesFrom), and how many
  // counts this strip may still make: each walks the rest of the strip.
  const uint8_t* countWindow;
  uint32_t countFrom, countEnd;
  int countLines;
  bool countAligned;
  int countsLeft;
  // Lines that damage took whole (EOLs lost with them), given out blank by
  // the next calls so that the lines after them keep their places.
  uint32_t blankRows;
  // A line recovered behind a damaged EOL, handed out by the next call.
  int pendingCount;
  int16_t pending[kT4FrameLineValues];
  int16_t scratch[kT4FrameLineValues];
};

// `rows`: the rows of the first strip (of the next strip for T4FrameStrip).
void T4FrameStart(T4Frame& f, bool twoD, int width, uint32_t rows);
void T4FrameStrip(T4Frame& f, uint32_t rows);
// The strip's data ends at byte `end` of the window (0: beyond the window).
// The driver calls it whenever the window or the strip changes.
inline void T4FrameDataEnd(T4Frame& f, uint32_t end) { f.dataEnd = end; }

// One line of a T.4 page.  *bitPos stands where the line's EOL begins.
// `ref` and `refEnd` are the reference line for a two-dimensional line and
// its first end value (null when there is none).  The line is written at
// `out` as coded (its end column the coded width), with room for
// kT4FrameLineValues values.  Returns the values written, or 0 when the line
// cannot be decoded: the caller stores a blank line then.  Either way
// *bitPos ends where the next line's EOL begins, or at the end of the data
// when no EOL follows.  `refPairs` and `coded` as for DecodeT6Line: a
// two-dimensional line that decodes cleanly leaves its changing elements
// as coded there when they hold pairs (coded->end is 0 otherwise).
int DecodeT4FramedLine(T4Frame& f, const uint8_t* window, uint32_t* bitPos, uint32_t validBytes,
                       const int16_t* ref, const int16_t* refEnd, int16_t* out,
                       bool refPairs = false, CodedLine* coded = nullptr);

// Bits of the stream: the position behind the next EOL at or after `from`
// (a 1 behind at least eleven 0 bits counted from `from`), or 0 when none
// comes before validBytes.  Linear in the bytes it passes.
// With byteAligned only EOLs whose 1 ends a byte count, with maxZeros > 0
// only those with at most that many 0 bits before it.
uint32_t T4NextEol(const uint8_t* window, uint32_t from, uint32_t validBytes, bool byteAligned,
                   int maxZeros = 0);

}  // namespace rastel
