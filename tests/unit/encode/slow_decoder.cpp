/*
 * Decodes fax data bit by bit into rows of pixels, 1 for black, and gives up with false at the
 * first code that does not fit. Both decoders pull codes from one Reader, whose position moves
 * only forward, and name the set of codes that may come next, since the meaning of the bits
 * depends on it. DecodeT6 finds b1 and b2 in the row before for every mode code, while DecodeT4
 * needs only the alternating runs. On failure the rows finished so far stay in the output.
 */
#include "slow_decoder.h"

#include "rastel/fax/fax_codes.h"

using rastel::FaxCode;
using rastel::FaxCodeList;
using testing_rastel::PixelRow;
using testing_rastel::Pixels;

namespace slow_decoder {
namespace {

struct Reader {
  // Held by reference, so the data must outlive the reader.
  const std::vector<uint8_t>& data;
  size_t pos = 0;
  int Bit() {
    if (pos >= data.size() * 8) return -1;
    // The top bit of a byte comes first: position 10 is byte 1 shifted right by 5.
    const int b = (data[pos / 8] >> (7 - pos % 8)) & 1;
    ++pos;
    return b;
  }
};

// The values are the first index of CodeIndex::byLength, so they must stay 0 to 3.
enum Set { kModes, kWhite, kBlack, kEol };

bool InSet(const FaxCode& c, Set set) {
  switch (set) {
    case kModes:
      return c.kind == rastel::FaxPass || c.kind == rastel::FaxHorizontal ||
             c.kind == rastel::FaxVertical;
    case kWhite:
      return rastel::FaxIsRunCodeOf(c, rastel::FaxWhite);
    case kBlack:
      return rastel::FaxIsRunCodeOf(c, rastel::FaxBlack);
    case kEol:
      return c.kind == rastel::FaxEol;
  }
  return false;
}

// Codes of each set by length and bits, for a lookup per bit read.
struct CodeIndex {
  std::vector<const FaxCode*> byLength[4][14];
  CodeIndex() {
    for (int set = 0; set < 4; ++set)
      for (int length = 1; length <= 13; ++length) {
        // One slot for each bit pattern of this length, 8192 for 13 bits; those left null are not
        // codes of the set.
        byLength[set][length].assign(size_t{1} << length, nullptr);
        for (const FaxCode& c : FaxCodeList)
          if (InSet(c, static_cast<Set>(set)) && c.length == length)
            byLength[set][length][c.bits] = &c;
      }
  }
};

const FaxCode* ReadCode(Reader& r, Set set) {
  static const CodeIndex index;
  uint32_t v = 0;
  for (int length = 1; length <= 13; ++length) {
    const int b = r.Bit();
    if (b < 0) return nullptr;
    v = (v << 1) | static_cast<uint32_t>(b);
    // No fax code is the beginning of another in its set, so the first match is the right one and
    // no longer code need be tried.
    if (const FaxCode* c = index.byLength[set][length][v]) return c;
  }
  return nullptr;
}

// A run of one colour: make-up codes, then a terminating code.
int ReadRun(Reader& r, int colour) {
  int total = 0;
  for (;;) {
    const FaxCode* c = ReadCode(r, colour ? kBlack : kWhite);
    if (!c) return -1;
    // A run of 100 is the make-up code for 64 and then the terminating code for 36. A run of
    // exactly 64 still needs the terminating code for 0.
    total += c->value;
    if (c->kind == rastel::FaxTerminating) return total;
  }
}

bool Paint(PixelRow& row, int from, int to, int colour) {
  // Checked before any pixel is written. An empty range is allowed, as runs of 0 occur.
  if (from < 0 || to < from || to > static_cast<int>(row.size())) return false;
  for (int x = from; x < to; ++x) row[x] = static_cast<uint8_t>(colour);
  return true;
}

// b1: the first changing element of the reference right of a0 (at or
// right of 0 at the start of the line) whose new colour is the opposite
// of `colour`; b2 the next changing element after it.
void FindB(const PixelRow& ref, int a0, bool start, int colour, int& b1, int& b2) {
  const int w = static_cast<int>(ref.size());
  // The pixel before the line counts as white, so a black first pixel is a change at 0.
  auto changesAt = [&](int x) { return (x == 0 ? 0 : ref[x - 1]) != ref[x]; };
  b1 = w;
  for (int x = start ? 0 : a0 + 1; x < w; ++x)
    if (changesAt(x) && ref[x] != colour) {
      b1 = x;
      break;
    }
  // When there is no b1 it stands at the width, the loop below does not run, and b2 is the width
  // too.
  b2 = w;
  for (int x = b1 + 1; x < w; ++x)
    if (changesAt(x)) {
      b2 = x;
      break;
    }
}

bool ReadEol(Reader& r) {
  const FaxCode* c = ReadCode(r, kEol);
  return c != nullptr;
}

}  // namespace

bool DecodeT6(const std::vector<uint8_t>& data, int width, int height, Pixels& pixels) {
  Reader r{data};
  PixelRow ref(width, 0);
  pixels.clear();
  for (int y = 0; y < height; ++y) {
    PixelRow row(width, 0);
    int a0 = 0, colour = 0;
    bool start = true;
    // A line of width 0 still takes one code, which the second condition lets in once.
    while (a0 < width || (start && width == 0)) {
      int b1, b2;
      FindB(ref, a0, start, colour, b1, b2);
      const FaxCode* m = ReadCode(r, kModes);
      if (!m) return false;
      if (m->kind == rastel::FaxPass) {
        if (!Paint(row, a0, b2, colour)) return false;
        a0 = b2;
      } else if (m->kind == rastel::FaxHorizontal) {
        const int r1 = ReadRun(r, colour), r2 = ReadRun(r, 1 - colour);
        if (r1 < 0 || r2 < 0) return false;
        if (!Paint(row, a0, a0 + r1, colour) || !Paint(row, a0 + r1, a0 + r1 + r2, 1 - colour))
          return false;
        a0 += r1 + r2;
      } else {
        const int a1 = b1 + m->value;
        // a1 may equal a0 only at the start, for a line whose first pixel is black; later it would
        // be a code that gets nowhere.
        if (a1 < a0 || (a1 == a0 && !start) || !Paint(row, a0, a1, colour)) return false;
        a0 = a1;
        colour = 1 - colour;
      }
      start = false;
    }
    if (a0 != width) return false;
    pixels.push_back(row);
    ref = row;
  }
  return ReadEol(r) && ReadEol(r);
}

bool DecodeT4(const std::vector<uint8_t>& data, int width, int height, Pixels& pixels) {
  Reader r{data};
  pixels.clear();
  for (int y = 0; y < height; ++y) {
    if (!ReadEol(r)) return false;
    PixelRow row(width, 0);
    int x = 0, colour = 0;
    // Every line opens with a white run, of length 0 when the first pixel is black.
    do {
      const int run = ReadRun(r, colour);
      if (run < 0 || !Paint(row, x, x + run, colour)) return false;
      x += run;
      colour = 1 - colour;
    } while (x < width);
    pixels.push_back(row);
  }
  // Only zero fill may follow the last line.
  for (int b; (b = r.Bit()) >= 0;)
    if (b) return false;
  return true;
}

}  // namespace slow_decoder
