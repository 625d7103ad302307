// T.4 one-dimensional run codes: DecodeRunCodes, DecodeT4Line1D and the
// uncompressed mode that both fax line decoders share.
#include "rastel/decode/fax_tables.h"
#include "rastel/decode/fax_tables_stream.h"
#include "rastel/decode/line_decoders.h"

namespace rastel {

namespace {

// The largest limit DecodeRunCodes takes.
constexpr uint32_t kLimitCap = 32000;

// 000000001111 in stream order, first bit in bit 0.
constexpr uint32_t kUncompressedEntry = 0xF00;

}  // namespace

int FaxReadUncompressed(const uint8_t* window, uint32_t* posRef, int16_t* out, int* slotRef,
                        int limit, int* tag, uint32_t validBytes) {
  uint32_t pos = *posRef;
  int s = *slotRef;
  int end = out[s];
  int result = 0;
  for (;;) {
    uint32_t w = FaxPeek(window, pos, validBytes);
    if (s & 1) {
      // White run open: 0 bits are white pixels.
      int z = ZeroCountTable[w & 0xFF];
      if (z < 5) {
        // z white pixels, then the 1 that opens a black run.
        end += z;
        pos += z;
        out[s] = int16_t(end);
        if (end > limit || s + 1 > limit + 2) {
          result = FaxLinePastEnd;
          break;
        }
        out[++s] = int16_t(end);
      } else if (z == 5) {
        // 000001: five white pixels.
        end += 5;
        pos += 6;
        out[s] = int16_t(end);
        if (end > limit) {
          result = FaxLinePastEnd;
          break;
        }
      } else {
        // Exit: six 0 bits, k more 0 bits (k white pixels), a 1, then T.
        int k = ZeroCountTable[(w >> 6) & 0x1F];
        if (k >= 5) {
          result = FaxLineBadCode;
          break;
        }
        end += k;
        out[s] = int16_t(end);
        if (end > limit) {
          result = FaxLinePastEnd;
          break;
        }
        *tag = int((w >> (7 + k)) & 1);
        pos += 8 + k;
        if (out[s] == out[s - 1]) --s;
        break;
      }
    } else {
      // Black run open: 1 bits are black pixels.
      int n = ZeroCountTable[((w & 0xFF) + 1) & 0xFF];
      end += n;
      pos += n;
      out[s] = int16_t(end);
      if (end > limit) {
        result = FaxLinePastEnd;
        break;
      }
      if (n < 8) {
        if (s + 1 > limit + 2) {
          result = FaxLinePastEnd;
          break;
        }
        out[++s] = int16_t(end);
      }
    }
  }
  *posRef = pos;
  *slotRef = s;
  return result;
}

int DecodeRunCodes(const uint8_t* window, uint32_t* bitPos, int16_t* out, uint32_t limitArg,
                   uint32_t validBytes) {
  // Columns are signed 16-bit; no caller asks for more than kT4Limit, and a
  // bigger limit is held to kLimitCap, well within what the values carry.
  const int limit = limitArg > kLimitCap ? int(kLimitCap) : int(limitArg);
  FaxBits bits{window, validBytes, *bitPos};
  int i = 0;    // index of the last value written
  int col = 0;  // current column
  // The column of the last run of length 0 that took back a change: the
  // line may end there although out[i] is below it.
  int cancelCol = -1;
  int result;
  uint32_t w;
  out[0] = -1;

  // Places the run FaxReadRun added to col: 1 to go on with the run of the
  // other colour, 0 at the end of the codes, or a failure.
  auto place = [&](FaxRunStatus status) -> int {
    switch (status) {
      case FaxRunOk:
        out[++i] = int16_t(col);
        break;
      case FaxRunZero:
        // A run of 0: at the start of a line a column; behind a run of the
        // other colour, no change at all (the change that ended that run is
        // taken back, and that run continues).
        if (out[i] < col) {
          out[++i] = int16_t(col);
        } else {
          --i;
          cancelCol = col;
        }
        break;
      case FaxRunNoCode:
        return 0;
      case FaxRunTooLong:
        return FaxLinePastEnd;
      case FaxRunNoTerminating:
        return FaxLineBadCode;
    }
    return col > limit ? FaxLinePastEnd : 1;
  };

white:
  result = place(FaxReadRun<false>(bits, col, limit));
  if (result <= 0) goto stopped;
black:
  result = place(FaxReadRun<true>(bits, col, limit));
  if (result <= 0) goto stopped;
  goto white;

stopped:
  if (result < 0) goto fail;
  // The end of the codes.
  if (bits.pos == *bitPos) return 0;  // no code at all
  // The codes stop inside a run: uncompressed mode left its run open for a
  // code of its colour that is not there.
  if (col != out[i] && col != cancelCol) {
    result = FaxLineBadCode;
    goto fail;
  }
  bits.Need(12);
  w = bits.w;
  if ((w & 0x7FF) == 0) goto finish;
  if ((w & 0xFFF) == kUncompressedEntry) {
    uint32_t pos = bits.pos + 12;
    // The run to reopen ends at the column, also when a run of length 0
    // took back its change.
    if (out[i] < col) out[++i] = int16_t(col);
    int s = i, tag = 0;
    result = FaxReadUncompressed(window, &pos, out, &s, limit, &tag, validBytes);
    bits.Seek(pos);
    i = s;
    if (result < 0) goto fail;
    col = out[i];
    if (col >= limit) goto finish;
    // The open run is white when i is odd.  T of the same colour continues
    // it (the next code adds to it); otherwise its end stays a column.
    int openColour = (i & 1) ? 0 : 1;
    if (tag == openColour) --i;
    if (tag == 0) goto white;
    goto black;
  }
  result = FaxLineBadCode;
  goto fail;

finish:
  // At an EOL (or leaving uncompressed mode at the limit): out[i] is the
  // end column, written twice more.
  *bitPos = bits.pos;
  // Behind a run of length 0 that took back the last change, the end
  // column is not written yet.
  if (out[i] < col) out[++i] = int16_t(col);
  out[i + 1] = out[i + 2] = int16_t(col);
  if (col == limit) return i;
  out[0] = int16_t(i);
  return col < limit ? FaxLineEarlyEnd : FaxLinePastEnd;

fail:
  *bitPos = bits.pos;
  out[0] = int16_t(i);
  return result;
}

int DecodeT4Runs(const uint8_t* window, uint32_t* bitPos, int16_t* out, uint32_t validBytes) {
  const int r = DecodeRunCodes(window, bitPos, out, kT4Limit, validBytes);
  if (r == 0) return -1;
  if (r != FaxLineEarlyEnd) return 0;
  const int k = out[0];
  out[0] = -1;
  return k + 3;
}

int DecodeT4Line1D(const uint8_t* window, uint32_t* bitPos, int16_t* out, uint32_t validBytes) {
  // The line starts behind its EOL.
  uint32_t pos = FaxSkipEol(window, *bitPos, validBytes);
  if (pos == 0) return 0;  // no EOL before the end of the data
  const int r = DecodeT4Runs(window, &pos, out, validBytes);
  *bitPos = pos;
  // A line of width 0 is none.
  if (r <= 0 || out[r - 3] == 0) return 0;
  return r;
}

}  // namespace rastel
