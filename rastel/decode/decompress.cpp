// The decode driver: coded bytes in through the host's read function, run
// lines out into one growing store.
//
// The driver owns the input window and keeps the decoders' view of it sound
// whatever the data: every byte past the valid ones is zero up to the end of
// the window (so a decoder's read-ahead meets what looks like the end of the
// data), the store always has room for the longest line the next decoder can
// write, and a strip is decoded from its own first byte even when that byte
// has to be read again.
#include "rastel/decode/decompress.h"

#include <algorithm>
#include <cstring>

#include "rastel/decode/decode_report.h"
#include "rastel/decode/line_decoders.h"
#include "rastel/decode/rle_resync.h"
#include "rastel/decode/t4_frame.h"
#include "rastel/fax/fax_codes.h"
#include "rastel/image/bit_order.h"
#include "rastel/image/codings.h"
#include "rastel/image/rlo_lines.h"
#include "rastel/platform/platform.h"
#include "rastel/platform/rlo_memory.h"

namespace rastel {

namespace {

// A refill reads while a whole read still fits: the decoders may look 8
// bytes beyond the valid ones, and at least kRefillBelowBytes come in.
static_assert(kRefillBelowBytes + kReadChunkBytes + 8 <= kInputWindowBytes);

alignas(8) uint8_t gWindow[kInputWindowBytes];
// Every byte of the window from here on is zero: a call starts by clearing
// only the bytes before it, not the whole window.
uint32_t gWindowDirty = 0;

// Room the fax decoders need for one line: a T.4 line may run to column
// kT4Limit whatever the width, and the T.6 decoder writes up to four values
// beyond the line while it copies.
constexpr uint32_t kFaxLineValues = kT4Limit + 8;

// Internal reasons, mapped to result codes at the export.
enum DecompressReason : int32_t {
  ReasonNoMemory = -1,
  ReasonUnsupported = -2,  // unknown code, unusable strip table, strip data unreadable
  ReasonDamaged = -3,
};

struct Input {
  void* context;
  RloReadFn read;
  StripIndex* strips;  // null: one contiguous stream
  bool reverse;        // reverse the bit order of every byte read
  uint32_t valid;      // bytes of the window that hold coded data
  uint32_t bitPos;     // decoding position in bits from the window's start
  uint32_t source;     // offset of the next plain read
  uint32_t length;     // bytes of the plain stream, 0 when unknown
  uint32_t lastRead;   // bytes the last read delivered
  bool anyData;        // some read of this call has delivered coded bytes
  // Strip cursor.
  uint32_t decodeStrip;  // strip that decoding is in
  uint32_t readStrip;    // strip that reading has reached
  uint32_t readDone;     // bytes of readStrip already delivered
  uint32_t rowsInStrip;  // rows decoded in the current strip
};

bool StripStartKnown(const Input& in, uint32_t strip) {
  return in.readStrip > strip || (in.readStrip == strip && in.readDone > 0);
}

// Where a recorded strip start lies in the window, in bytes (negative when
// its bytes have already been moved out).  Computed on integers: a start
// moved back past the window's first byte points outside the window.
intptr_t StripStartOffset(const Input& in, uint32_t strip) {
  return static_cast<intptr_t>(reinterpret_cast<uintptr_t>(in.strips->stripStarts[strip]) -
                               reinterpret_cast<uintptr_t>(gWindow));
}

// Delivers up to `room` bytes of the strips, back to back, to `dest` and
// records the window address of each strip's first byte.  The byte count
// delivered, or ReasonUnsupported when a read delivers nothing while strip
// data remains.
int32_t ReadStrips(Input& in, uint8_t* dest, uint32_t room) {
  StripIndex& s = *in.strips;
  uint32_t delivered = 0;
  while (in.readStrip < s.stripCount && delivered < room) {
    const uint32_t k = in.readStrip;
    if (in.readDone == 0) s.stripStarts[k] = dest + delivered;
    const uint32_t total = s.stripByteCounts[k];
    const uint32_t left = total > in.readDone ? total - in.readDone : 0;
    uint32_t want = left < room - delivered ? left : room - delivered;
    uint32_t got = 0;
    if (want > 0) {
      if (!in.read) return ReasonUnsupported;
      got = in.read(in.context, s.stripOffsets[k] + in.readDone, dest + delivered, want) & 0xFFFF;
      if (got == 0) return ReasonUnsupported;
      if (got > want) got = want;  // a reader that claims more than asked
    }
    delivered += got;
    in.readDone += got;
    if (in.readDone < total) break;
    // An empty strip starts where the next one does.
    ++in.readStrip;
    in.readDone = 0;
  }
  return static_cast<int32_t>(delivered);
}

// One read of up to kReadChunkBytes to `dest`: the byte count to *got.
// 0, or a reason.
int32_t ReadOnce(Input& in, uint8_t* dest, uint32_t& got) {
  if (in.strips) {
    const int32_t n = ReadStrips(in, dest, kReadChunkBytes);
    if (n < 0) return n;
    got = static_cast<uint32_t>(n);
    // Strips that all hold no byte leave the image without any data.
    if (got == 0 && !in.anyData) return ReasonUnsupported;
    return 0;
  }
  // A known length ends the data: whatever the source holds behind it
  // (in a TIFF file, the next directory) is not coded data, and a last
  // T.4 line without a closing EOL must not run into it.
  uint32_t want = kReadChunkBytes;
  if (in.length > 0) want = in.source < in.length ? std::min(want, in.length - in.source) : 0;
  got = in.read && want ? in.read(in.context, in.source, dest, want) & 0xFFFF : 0;
  if (got > want) got = want;
  // Nothing where coded data must be: before the known length is reached
  // (a strip beyond the end of the file, or cut short), or at the very
  // first read.  Decoding zeros instead would pass off a white page.
  if (got == 0 && want > 0 && (in.length > 0 || in.source == 0)) return ReasonUnsupported;
  in.source += got;
  return 0;
}

// Moves the unread bytes to the window's start and reads behind them.  0,
// or a reason.
int32_t Refill(Input& in) {
  const uint32_t p = in.bitPos >> 3;
  const uint32_t oldValid = in.valid;
  const uint32_t r = p < oldValid ? oldValid - p : 0;
  if (r > 0 && p > 0) std::memmove(gWindow, gWindow + p, r);
  in.bitPos &= 7;
  if (in.strips) {
    StripIndex& s = *in.strips;
    if (s.stripCount < 2 || !s.stripStarts || !s.stripOffsets || !s.stripByteCounts)
      return ReasonUnsupported;
    for (uint32_t k = in.decodeStrip; k <= in.readStrip && k < s.stripCount; ++k) {
      if (!StripStartKnown(in, k)) break;
      s.stripStarts[k] =
          reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(s.stripStarts[k]) - p);
    }
  }
  // Reads while a whole read fits (at least kRefillBelowBytes then lie
  // ahead, a whole line of the widest page), or until the data ends.
  uint32_t valid = r, dirty = oldValid, got = 0;
  do {
    uint8_t* dest = gWindow + valid;
    // A read that fails may still have written its bytes.
    gWindowDirty = std::max(gWindowDirty, valid + kReadChunkBytes);
    int32_t rc = ReadOnce(in, dest, got);
    if (rc < 0) return rc;
    if (valid + kReadChunkBytes > dirty) dirty = valid + kReadChunkBytes;
    if (got > 0) in.anyData = true;
    if (in.reverse) ReverseBits(dest, got);
    valid += got;
  } while (got > 0 && valid + kReadChunkBytes + 8 <= kInputWindowBytes);
  in.valid = valid;
  in.lastRead = got;
  // Whatever lies past the valid bytes (old data, or what a reader wrote
  // beyond the count it reported) becomes zero again.
  std::memset(gWindow + in.valid, 0, dirty - in.valid);
  gWindowDirty = in.valid;
  return 0;
}

// Makes strip `strip` the one being decoded, at its first byte.  When that
// byte is not in the window (not read yet, or already moved out because the
// rows before it consumed more than their strip), the window is emptied and
// reading starts again at the strip.
int32_t EnterStrip(Input& in, uint32_t strip) {
  in.decodeStrip = strip;
  if (StripStartKnown(in, strip)) {
    const intptr_t at = StripStartOffset(in, strip);
    if (at >= 0 && static_cast<uintptr_t>(at) < in.valid) {
      in.bitPos = static_cast<uint32_t>(at) * 8;
      return 0;
    }
  }
  std::memset(gWindow, 0, in.valid);
  gWindowDirty = 0;
  in.valid = 0;
  in.bitPos = 0;
  in.readStrip = strip;
  in.readDone = 0;
  const int32_t rc = Refill(in);
  if (rc < 0) return rc;
  in.bitPos =
      StripStartKnown(in, strip) ? static_cast<uint32_t>(StripStartOffset(in, strip)) * 8 : 0;
  return 0;
}

// Where the data of the strip being decoded ends in the window, in bytes;
// 0 while that end has not been read.
uint32_t StripDataEnd(const Input& in) {
  if (in.strips) {
    const uint32_t next = in.decodeStrip + 1;
    if (next < in.strips->stripCount) {
      if (!StripStartKnown(in, next)) return 0;
      const intptr_t at = StripStartOffset(in, next);
      return at >= 0 && static_cast<uintptr_t>(at) <= in.valid ? static_cast<uint32_t>(at) : 0;
    }
  }
  return in.lastRead == 0 ? in.valid : 0;
}

// The run store under construction.
struct Store {
  int16_t* runs;
  size_t values;  // capacity
  size_t step;    // growth step in values (the initial size)
  uint32_t* lineIndex;
};

void* AllocBytes(uint64_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX) return nullptr;
  return BlockAlloc(static_cast<size_t>(bytes));
}

// Grows the store until it holds at least `needed` values: by half its size
// (at least one initial step), so that a page of many long lines is copied
// a bounded number of times, not once per step.  Where that much cannot be
// had, by just enough, so that the largest page that fits is still
// decoded.
bool GrowStore(Store& st, uint64_t needed) {
  const uint64_t least = std::max<uint64_t>(needed, st.values + st.step);
  const uint64_t ample = std::max<uint64_t>(least, st.values + st.values / 2);
  for (const uint64_t values : {ample, least}) {
    if (values * 2 > SIZE_MAX) continue;
    void* moved = BlockResize(st.runs, static_cast<size_t>(values * 2));
    if (!moved) continue;
    st.runs = static_cast<int16_t*>(moved);
    st.values = static_cast<size_t>(values);
    return true;
  }
  return false;
}

// The lines replaced by blank lines in the last call, for RloDamagedLineCount.
uint32_t gDamagedLines = 0;

// A T.4 line as decoded, kept whole for the next line's two-dimensional
// coding when the stored line was fitted to the width.  Room for the
// longest line and the values the T.6 decoder may read behind its end.
int16_t gWholeReference[kFaxLineValues + 16];

// Fits a run line of `count` values whose right edge differs from `width`
// to that width: columns at or beyond it are cut (a black run that crosses
// it ends there), a shorter line is white up to it.  Returns the new count,
// at most one value more than before.
int FitLineToWidth(int16_t* line, int count, uint16_t width) {
  const auto w = static_cast<int16_t>(width);
  const int end = count - 3;  // the first end value
  int k;                      // where the first W goes
  if (line[end] > w) {
    k = 1;
    while (line[k] < w) ++k;
  } else {
    // At an odd index the edge is the end mark after a white run, which
    // now runs on to the width; at an even one it ends a black run.
    k = (end & 1) ? end : end + 1;
  }
  return FinishRloLine(line, k, w);
}

// A T.4 line ends where its codes end; every line of the image is stored at
// the image's width, so that no view or output shows more (or less) than
// the page declares.  `count` values were decoded at `out`.  When the line
// is fitted and `whole` is given (two-dimensional coding), the line as
// decoded goes to gWholeReference and *whole is set: the next line was
// coded against it.  Returns the values stored, or -1 for a line that
// cannot be one.
int FitT4Line(int16_t* out, int count, uint16_t width, uint32_t reserve, bool* whole,
              uint32_t& damaged) {
  if (count < 4 || static_cast<uint32_t>(count) > reserve) return -1;
  const int16_t edge = out[count - 1];
  if (edge == static_cast<int16_t>(width)) return count;
  if (edge == 0) ++damaged;  // a line without a single pixel
  if (whole) {
    if (static_cast<size_t>(count) + 8 > std::size(gWholeReference)) return -1;
    std::memcpy(gWholeReference, out, static_cast<size_t>(count) * sizeof(int16_t));
    std::fill(gWholeReference + count, gWholeReference + count + 8, edge);
    *whole = true;
  }
  return FitLineToWidth(out, count, width);
}

// Counts row j of a fax image in strips into its strip, and enters the
// next strip when the current one has all its rows.  1 when a new strip was
// entered, 0 when the row is in the current one, or a reason.
int32_t NextFaxRow(Input& in, uint32_t j, uint32_t rowsPerStrip) {
  // A fax strip is coded on its own: rows due in a strip that holds no
  // byte have no data, and must not be read from the next strip.
  if (j == 0 && rowsPerStrip > 0 && in.strips->stripByteCounts[0] == 0) return ReasonUnsupported;
  if (in.rowsInStrip != rowsPerStrip) {
    ++in.rowsInStrip;
    return 0;
  }
  in.rowsInStrip = 1;
  if (in.decodeStrip + 1 >= in.strips->stripCount) return 0;
  if (in.strips->stripByteCounts[in.decodeStrip + 1] == 0) return ReasonUnsupported;
  const int32_t rc = EnterStrip(in, in.decodeStrip + 1);
  return rc < 0 ? rc : 1;
}

// A fax line that cannot be decoded becomes a blank line and counts as
// damaged.  Returns what `decoder` would for it: the index of its first
// end value for T.6, its values for the others.
int BlankDamagedLine(int16_t* out, uint16_t width, LineDecoder decoder, uint32_t& damaged) {
  WriteBlankRloLine(out, static_cast<int16_t>(width));
  ++damaged;
  return decoder == LineDecoder::kT6 ? 1 : 4;
}

// Modified Huffman has no EOLs, but every row starts on a byte boundary:
// behind a row that failed (its codes went wrong at `failByte`) the
// position moves to where the next row most likely starts (FindRleRow), and
// *skip counts the rows before it that the damage took whole.  True then;
// false when no boundary qualifies.
bool FindNextRleRow(Input& in, uint16_t width, uint32_t failByte, uint32_t rowsLeft,
                    uint32_t* budget, uint32_t* skip) {
  const uint32_t rowStart = in.bitPos >> 3;
  const RleResume r =
      FindRleRow(gWindow, in.valid, rowStart, failByte, width, rowsLeft, in.lastRead == 0, budget);
  if (r.at == 0) return rowsLeft == 0;
  in.bitPos = r.at * 8;
  *skip = r.skip;
  return true;
}

// Codes 4 and 32: the previous line as coded (with its pairs of equal
// values) and the line being decoded, in turn.
int16_t gCoded[2][2 * kMaxColumn + 32];

int32_t DecodeLines(Input& in, Store& st, uint16_t width, uint16_t height, uint32_t code,
                    uint16_t photometric, uint32_t rowsPerStrip, uint32_t& used,
                    uint32_t& damagedLines) {
  // The imaginary white line before the first T.6 line, with room for the
  // values the T.6 decoder may read behind its end.
  int16_t white[16];
  white[0] = -1;
  for (int i = 1; i < 16; ++i) white[i] = static_cast<int16_t>(width);

  // The coding's row, taken once for the page; an unknown code is refused
  // at the first line.
  const Coding* coding = CodingOfCode(code);
  const LineDecoder decoder = coding ? coding->decoder : LineDecoder::kNone;
  const bool fax = coding && coding->fax;
  const uint32_t reserve =
      coding && coding->reserve == LineReserve::kT4Frame ? kT4FrameLineValues : width + 8u;
  // The T.4 framing, and the blank line of the coded width that a
  // two-dimensional line after a damaged one is decoded against.
  static T4Frame frame;
  const bool t4 = decoder == LineDecoder::kT4OneD || decoder == LineDecoder::kT4TwoD;
  if (t4)
    T4FrameStart(frame, decoder == LineDecoder::kT4TwoD, width,
                 in.strips && rowsPerStrip > 0 ? std::min<uint32_t>(rowsPerStrip, height) : height);
  int16_t blank[16];
  const uint64_t growBelowBytes = 18696;
  // The reference line: an offset into the store, or the white line (-1),
  // or none (-2, code 32 at the start of the image and of every strip).
  // For code 32 the previous line as decoded is in gWholeReference instead
  // when it was fitted to the width.
  int64_t ref = decoder == LineDecoder::kT4TwoD ? -2 : -1;
  bool wholeRef = false;
  uint32_t refCount = 0;  // code 32: values of the reference line as decoded
  uint32_t damaged = 0;
  uint32_t t4Good = 0;  // T.4 lines decoded
  uint32_t good = 0;    // lines of the byte-aligned codings decoded
  uint32_t failByte = 0;
  bool rleLost = false;  // code 512: no row found behind a damaged one
  uint32_t rleBudget = RleSearchBudget(width);
  uint32_t rleSkip = 0;  // code 512: rows the damage took whole, still to come
  uint32_t refEnd = 1;   // code 4: offset of the reference's first end value
  int codedSide = -1;    // codes 4, 32: the reference as coded is gCoded[codedSide]
  int codedEnd = 0;      // and its first end value is at this index
  uint32_t g = 0;
  const auto ph = static_cast<int16_t>(photometric);

  for (uint32_t j = 0; j < height; ++j) {
    const uint32_t p = in.bitPos >> 3;
    bool moved = false;  // the window or the strip changed
    if (in.lastRead > 0 && (p >= in.valid || in.valid - p < kRefillBelowBytes)) {
      const int32_t rc = Refill(in);
      if (rc < 0) return rc;
      moved = true;
    }
    if (in.strips && fax) {
      const int32_t rc = NextFaxRow(in, j, rowsPerStrip);
      if (rc < 0) return rc;
      if (rc == 1) {
        // Every strip is coded on its own: T.4 two-dimensional strips
        // begin with a one-dimensional line, T.6 strips against the
        // imaginary white line.
        ref = decoder == LineDecoder::kT4TwoD ? -2 : -1;
        refEnd = 1;
        codedSide = -1;
        wholeRef = false;
        if (t4)
          T4FrameStrip(
              frame, rowsPerStrip > 0 ? std::min<uint32_t>(rowsPerStrip, height - j) : height - j);
        moved = true;
      }
    }
    if (t4 && moved) T4FrameDataEnd(frame, StripDataEnd(in));
    if (st.values - g < reserve && !GrowStore(st, static_cast<uint64_t>(g) + reserve))
      return ReasonNoMemory;
    int16_t* out = st.runs + g;
    int result;
    bool blankRef = false;
    switch (decoder) {
      case LineDecoder::kT6: {
        // The previous line as coded when it had pairs of equal values,
        // else as stored.
        const int16_t* refLine = ref < 0 ? white : st.runs + ref;
        const int16_t* refEndPtr = ref < 0 ? white + 1 : st.runs + refEnd;
        if (codedSide >= 0 && ref >= 0) {
          refLine = gCoded[codedSide];
          refEndPtr = refLine + codedEnd;
        }
        const int side = codedSide == 0 ? 1 : 0;
        CodedLine coded{gCoded[side], 0};
        result = DecodeT6Line(gWindow, &in.bitPos, refLine, out, refEndPtr, in.valid,
                              codedSide >= 0 && ref >= 0, &coded);
        codedSide = -1;
        if (result <= 0) {
          result = BlankDamagedLine(out, width, decoder, damaged);
        } else if (coded.end > 0) {
          codedSide = side;
          codedEnd = coded.end;
        }
        break;
      }
      case LineDecoder::kT4OneD:
        // One-dimensional lines need no reference.
        result = DecodeT4FramedLine(frame, gWindow, &in.bitPos, in.valid, nullptr, nullptr, out);
        if (result <= 0) {
          result = BlankDamagedLine(out, width, decoder, damaged);
          break;
        }
        ++t4Good;
        result = FitT4Line(out, result, width, reserve, nullptr, damaged);
        break;
      case LineDecoder::kT4TwoD: {
        // Code 32: the previous line as decoded, or the blank line of the
        // coded width after a damaged line.
        const int16_t* refLine = nullptr;
        if (ref == -3)
          refLine = blank;
        else if (wholeRef)
          refLine = gWholeReference;
        else if (ref >= 0)
          refLine = st.runs + ref;
        const int16_t* refEndPtr = refLine ? refLine + (refCount - 3) : nullptr;
        // The previous line as coded when it had pairs of equal values.
        const bool refPairs = codedSide >= 0 && refLine != nullptr && ref != -3;
        if (refPairs) {
          refLine = gCoded[codedSide];
          refEndPtr = refLine + codedEnd;
        }
        const int side = codedSide == 0 ? 1 : 0;
        CodedLine coded{gCoded[side], 0};
        result = DecodeT4FramedLine(frame, gWindow, &in.bitPos, in.valid, refLine, refEndPtr, out,
                                    refPairs, &coded);
        codedSide = -1;
        if (coded.end > 0 && result > 0) {
          codedSide = side;
          codedEnd = coded.end;
        }
        wholeRef = false;
        if (result <= 0) {
          result = BlankDamagedLine(out, width, decoder, damaged);
          // Later two-dimensional lines are decoded against a blank line,
          // as a receiver does after an error.
          blank[0] = -1;
          for (int i = 1; i < 16; ++i) blank[i] = static_cast<int16_t>(frame.coded);
          refCount = 4;
          blankRef = true;
          break;
        }
        refCount = static_cast<uint32_t>(result);
        ++t4Good;
        result = FitT4Line(out, result, width, reserve, &wholeRef, damaged);
        break;
      }
      case LineDecoder::kRaw:
        // Data that ends before the page: the rows it has, then blank.
        result = DecodeRawLine(gWindow, &in.bitPos, out, width, ph, in.valid);
        if (result <= 0)
          result = BlankDamagedLine(out, width, decoder, damaged);
        else
          ++good;
        break;
      case LineDecoder::kModifiedHuffman:
        result = rleLost || rleSkip
                     ? 0
                     : DecodeRleLine(gWindow, &in.bitPos, out, width, ph, in.valid, &failByte);
        if (result > 0) {
          ++good;
        } else {
          result = BlankDamagedLine(out, width, decoder, damaged);
          // Where no row begins near the damage, the rest stays blank.
          if (rleSkip > 0)
            --rleSkip;
          else if (!rleLost)
            rleLost = !FindNextRleRow(in, width, failByte, height - j - 1, &rleBudget, &rleSkip);
        }
        break;
      case LineDecoder::kPackBits: {
        bool cut = false;
        result = DecodePackBitsLine(gWindow, &in.bitPos, out, width, ph, in.valid, &cut);
        if (cut)
          ++damaged;
        else
          ++good;
        break;
      }
      default:  // LineDecoder::kNone
        return ReasonUnsupported;
    }
    if (result <= 0) return ReasonDamaged;
    const uint32_t length = decoder == LineDecoder::kT6 ? static_cast<uint32_t>(result) + 3
                                                        : static_cast<uint32_t>(result);
    // A decoder never writes more than the reserve; should one claim more,
    // the store must still not be walked past its end.
    if (length > reserve) return ReasonDamaged;
    st.lineIndex[j] = g;
    ref = blankRef ? int64_t{-3} : int64_t{g};
    if (decoder == LineDecoder::kT6) refEnd = g + static_cast<uint32_t>(result);
    if (static_cast<uint64_t>(st.values) * 2 < growBelowBytes + 2ull * g &&
        !GrowStore(st, st.values + 1))
      return ReasonNoMemory;
    g += length;
  }
  // A T.4 page of which not a single line could be decoded is no page.
  if (t4 && height > 0 && t4Good == 0) return ReasonDamaged;
  if (!fax && height > 0 && good == 0) return ReasonDamaged;
  used = g;
  damagedLines = damaged;
  return 0;
}

// Swaps black and white in every line of the store (g values, h lines),
// into new blocks, and releases the store.  Returns the new run lines with
// *lineIndex and *runsLength set, or null (*lineIndex null) when memory
// runs out.
int16_t* InvertStore(Store& st, uint16_t h, uint32_t g, uint32_t** lineIndex,
                     uint32_t* runsLength) {
  int16_t* runs = nullptr;
  *lineIndex = nullptr;
  // An image of no lines still gets a store of one value.
  const uint64_t values = static_cast<uint64_t>(g) + h;
  auto* inverted = static_cast<int16_t*>(AllocBytes(2 * (values ? values : 1)));
  auto* index = inverted ? static_cast<uint32_t*>(BlockAlloc(4u * h + 4u)) : nullptr;
  if (index) {
    uint32_t at = 0;
    for (uint32_t j = 0; j < h; ++j) {
      index[j] = at;
      const int length = static_cast<int>(st.lineIndex[j + 1] - st.lineIndex[j]);
      at += static_cast<uint32_t>(InvertRloLine(st.runs + st.lineIndex[j], length, inverted + at));
    }
    index[h] = at;
    runs = inverted;
    *lineIndex = index;
    *runsLength = at;
  } else {
    BlockFree(inverted);
  }
  FreeRunBlocks(st.runs, st.lineIndex);
  return runs;
}

}  // namespace

uint32_t RLO_CALLBACK ForwardRead(void* readProc, uint32_t offset, void* buffer, uint32_t count) {
  const auto* rp = static_cast<const ReadProc*>(readProc);
  if (!rp || !rp->readFn) return 0;
  return rp->readFn(rp->context, rp->baseOffset + offset, buffer, count);
}

}  // namespace rastel

using namespace rastel;

int32_t rastel::DecompressImage(void* readContext, RloReadFn readFunction, uint32_t sizeHint,
                                SizeHintUse hintUse, uint32_t width, uint32_t height, uint32_t code,
                                RloImage* image, StripIndex** stripIndexRef) {
  // Bit rows kept for grey views are of an image decoded before.
  const auto w = static_cast<uint16_t>(width & 0xFFFF);
  const auto h = static_cast<uint16_t>(height & 0xFFFF);
  code &= 0xFFFF;
  // Every call reports its own lines only; a failed call none.
  gDamagedLines = 0;
  // Columns are signed 16-bit values: wider lines cannot be stored.
  if (!image || w > kMaxColumn) return RloErrorBadArgument;

  const uint32_t hint = sizeHint >> 16;
  const size_t initialBytes = hint == 0 ? 37392 : static_cast<size_t>(hint < 4 ? hint : 4) * 65536;
  Store st{};
  st.runs = static_cast<int16_t*>(BlockAlloc(initialBytes));
  if (!st.runs) return RloErrorNoMemory;
  st.values = st.step = initialBytes / 2;
  st.lineIndex = static_cast<uint32_t*>(BlockAlloc(4u * h + 4u));
  if (!st.lineIndex) {
    BlockFree(st.runs);
    return RloErrorNoMemory;
  }

  Input in{};
  in.context = readContext;
  in.read = readFunction;
  in.strips = stripIndexRef ? *stripIndexRef : nullptr;
  // Bytes are reversed where the data's own bit order is not the one the
  // coding's line decoder reads (FillOrder 2 applies to every coding of a
  // TIFF file).
  const Coding* coding = CodingOfCode(code);
  in.reverse = coding && ReversesBytes(*coding, image->msbFirst != 0);
  in.length = hintUse == SizeHintUse::StreamLength ? sizeHint : 0;
  in.lastRead = 1;
  const uint16_t photometric = image->photometric;
  // Every call starts with an empty window.
  std::memset(gWindow, 0, gWindowDirty);
  gWindowDirty = 0;

  uint32_t g = 0, damaged = 0;
  const int32_t rc = DecodeLines(in, st, w, h, code, photometric, image->rowsPerStrip, g, damaged);
  if (rc < 0) {
    FreeRunBlocks(st.runs, st.lineIndex);
    return rc == ReasonNoMemory      ? RloErrorNoMemory
           : rc == ReasonUnsupported ? RloErrorUnsupported
                                     : RloErrorDamagedData;
  }
  st.lineIndex[h] = g;

  int16_t* runs = nullptr;
  uint32_t* lineIndex = st.lineIndex;
  uint32_t runsLength = g;
  if (photometric == 1 && coding && coding->fax) {
    runs = InvertStore(st, h, g, &lineIndex, &runsLength);
  } else {
    runs = static_cast<int16_t*>(BlockResize(st.runs, (g ? g : 1) * sizeof(int16_t)));
    if (!runs) BlockFree(st.runs);
  }

  if (in.strips) {
    in.strips->stripCount = 1;
    in.strips->byteCountCount = 1;
    in.strips->offsetsValue = 0;
    in.strips->byteCountsValue = 0;
    in.strips->offsetsType = 0;
    in.strips->byteCountsType = 0;
  }
  if (!runs) {
    BlockFree(lineIndex);
    return RloErrorNoMemory;
  }
  image->runs = runs;
  image->lineIndex = lineIndex;
  image->runsLength = runsLength;
  image->type = TypeRuns;
  gDamagedLines = damaged;
  return RloSuccess;
}

extern "C" RLO_EXPORT int32_t RLO_API Decompress(void* readContext, RloReadFn readFunction,
                                                 uint32_t sizeHint, uint32_t width, uint32_t height,
                                                 uint32_t code, RloImage* image,
                                                 StripIndex** stripIndexRef) {
  return DecompressImage(readContext, readFunction, sizeHint, SizeHintUse::StoreSize, width, height,
                         code, image, stripIndexRef);
}

extern "C" RLO_EXPORT uint32_t RloDamagedLineCount(void) { return gDamagedLines; }
