// The per-line decoders that Decompress calls, one per coding; the coding
// table (rastel/image/codings.h) says which coding uses which.
//
// Common arguments: `window`, the driver's input window; `bitPos`, the
// address of the decoding position in bits from the window's first byte
// (read at entry, updated); `out`, where the run line is written.  Each
// decoder takes the first pixel of a byte from the bit its coding's row
// names (`firstPixel`: the fax and raw decoders from the least significant
// bit, the modified Huffman and PackBits decoders from the most
// significant one); the driver has reversed the bytes where the data's own
// order is the other one.
//
// `validBytes` is how many bytes of the window hold coded data.  The driver
// keeps every byte after them zero up to the end of the window, and the
// window has room for 4-byte reads at least 8 bytes past validBytes; a
// decoder never reads at or beyond validBytes + 8 and never advances the bit
// position beyond 8 * (validBytes + 4).  Zero bits end every fax line (as an
// EOL or end-of-block would), so a decoder that meets the end of the data
// stops there.
//
// The caller gives each line room for width + 8 values (the T.6 decoder
// writes up to four values beyond the last valid one while it copies).
#pragma once

#include <cstdint>

namespace rastel {

// Why a fax line decoder failed: its negative results.
enum FaxLineResult : int {
  FaxLineEarlyEnd = -2,   // EOL (or end of the data) before the line's end
  FaxLinePastEnd = -3,    // a column past the line's end
  FaxLineBackwards = -4,  // a vertical code puts its change left of a0
  FaxLineBadRun = -5,     // horizontal mode without its run codes, or pass mode past the end
  FaxLineBadCode = -6,    // no valid code
};

// T.4 run codes from the bit position up to the next EOL.  `limit` is the
// column at which the line must end.  A run of length 0 behind another run
// takes back the change that ended that run (the two runs around it join),
// so the columns written always increase strictly.  Results: k > 0, the
// line reached `limit` at an EOL and k is the index of its first end value;
// 0, no code was read (the bit position is unchanged); -2 EOL before the
// limit; -3 column past the limit; -6 no valid code.
int DecodeRunCodes(const uint8_t* window, uint32_t* bitPos, int16_t* out, uint32_t limit,
                   uint32_t validBytes);

// A T.4 one-dimensional line from the bit position (behind its EOL, or
// its tag bit): DecodeRunCodes up to kT4Limit.  Total values written for a
// line that ends at an EOL before the limit (its -1 restored); -1 when no
// code was read; 0 for failure.
int DecodeT4Runs(const uint8_t* window, uint32_t* bitPos, int16_t* out, uint32_t validBytes);

// Code 16: one T.4 one-dimensional line.  Total values written, or 0.
int DecodeT4Line1D(const uint8_t* window, uint32_t* bitPos, int16_t* out, uint32_t validBytes);

// A line's changing elements as coded, pairs of equal values included:
// `values` has room for 2 * width + 32 values; `end` is the index of the
// first end value, or 0 when the line had no pair (the line at `out` is then
// the line as coded).
struct CodedLine {
  int16_t* values;
  int end;
};

// Code 4 (and two-dimensional T.4 lines): one T.6 line against the
// reference line `ref` (its -1) whose first end value is at `refEnd`.  In
// horizontal mode either run may have length 0, anywhere in the line, and
// a vertical code may put its change on a0 itself (a run of length 0 from
// a0, never one to its left).  The line written at `out` joins such pairs
// (a change at the column of the change before it takes that one back), so
// its columns always increase strictly; the line as coded, which the next
// line must be decoded against, goes to `coded` when it is given.
// `refPairs` says that `ref` is such a coded line (non-decreasing, with
// pairs), not a joined one.  Results: k > 0, the index of the first of the
// three end values at `out`; 0, eight 0 bits at the start; a FaxLineResult
// for failure.
int DecodeT6Line(const uint8_t* window, uint32_t* bitPos, const int16_t* ref, int16_t* out,
                 const int16_t* refEnd, uint32_t validBytes, bool refPairs = false,
                 CodedLine* coded = nullptr);

// Code 32: EOL, tag bit, then a one- or two-dimensional line against `ref`
// (null for the first line of the image or of a strip).  Total values
// written; 1 for a line without content; 0 for failure.
int DecodeT4Line2D(const uint8_t* window, uint32_t* bitPos, const int16_t* ref, int16_t* out,
                   uint32_t validBytes);

// Codes 8, 1024, 512: byte-aligned lines of `width` pixels; `photometric`
// 1 means a 1 bit (or a white code run) is black.  Total values written, or
// 0 or less when the line cannot be decoded (for these codings also when
// the line needs bytes beyond validBytes).
int DecodeRawLine(const uint8_t* window, uint32_t* bitPos, int16_t* out, uint16_t width,
                  int16_t photometric, uint32_t validBytes);
// PackBits: a packet that runs past the line's end is cut there, and one
// that needs bytes beyond validBytes ends the line white; either sets
// *damaged when it is given (without it the second fails the line).
int DecodePackBitsLine(const uint8_t* window, uint32_t* bitPos, int16_t* out, uint16_t width,
                       int16_t photometric, uint32_t validBytes, bool* damaged = nullptr);
// Modified Huffman: on failure *failByte (when given) is the byte at which
// the codes went wrong.
int DecodeRleLine(const uint8_t* window, uint32_t* bitPos, int16_t* out, uint16_t width,
                  int16_t photometric, uint32_t validBytes, uint32_t* failByte = nullptr);

}  // namespace rastel
