/*
 * Works as a fax coder on text: Find looks codes up in FaxCodeList, BitsOf turns them into strings
 * of 0 and 1, and the line coders join those strings. Bytes appear only when Pack turns a finished
 * string into a window. The line coders keep nothing between calls, so the caller supplies the
 * reference line and adds any EOL.
 */
#include "unit/decode/fax_tables_support.h"

#include <cstdlib>

#include "rastel/fax/fax_codes.h"

namespace faxlines_testing {

using rastel::FaxCode;
using rastel::FaxCodeList;

Window Pack(const std::string& bits) {
  Window w;
  uint32_t n = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) w.bytes.push_back(0);
    // Bit n of the text lands in bit n % 8 of its byte: "1000" packs to 0x01, and a ninth bit
    // opens a new byte.
    if (c == '1') w.bytes.back() |= uint8_t(1u << (n % 8));
    ++n;
  }
  // Taken before the padding is appended, or the 16 zero bytes would count as data.
  w.valid = uint32_t(w.bytes.size());
  w.bytes.resize(w.bytes.size() + 16, 0);
  return w;
}

Window WindowOf(const std::vector<uint8_t>& data, bool msbFirst) {
  Window w;
  for (uint8_t b : data) {
    if (msbFirst) {
      uint8_t r = 0;
      for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r |= uint8_t(0x80 >> i);
      b = r;
    }
    w.bytes.push_back(b);
  }
  w.valid = uint32_t(w.bytes.size());
  w.bytes.resize(w.bytes.size() + 16, 0);
  return w;
}

namespace {

std::string BitsOf(const FaxCode& c) {
  std::string s;
  // Walks down from the top bit so that leading zeros survive: bits 3 with length 4 gives "0011".
  for (int i = c.length - 1; i >= 0; --i) s += (c.bits >> i) & 1 ? '1' : '0';
  return s;
}

// Entries marked FaxBoth match whatever colour is asked for. A value with no code aborts the test
// program instead of yielding a wrong stream.
const FaxCode& Find(rastel::FaxColour colour, rastel::FaxKind kind, int value) {
  for (const FaxCode& c : FaxCodeList)
    if (c.kind == kind && c.value == value && (c.colour == colour || c.colour == rastel::FaxBoth))
      return c;
  std::abort();
}

}  // namespace

std::string RunCode(bool black, int run) {
  auto colour = black ? rastel::FaxBlack : rastel::FaxWhite;
  std::string s;
  // Stopping below 2624 leaves a rest that one make-up code and a terminating code can hold, at
  // most 2560 + 63. A run of 5200 becomes 2560, 2560, 64 and 16.
  while (run >= 2560 + 64) {
    s += BitsOf(Find(rastel::FaxBoth, rastel::FaxExtended, 2560));
    run -= 2560;
  }
  if (run >= 64) {
    int m = run / 64 * 64;
    s += BitsOf(m >= 1792 ? Find(rastel::FaxBoth, rastel::FaxExtended, m)
                          : Find(colour, rastel::FaxMakeup, m));
    run -= m;
  }
  // Written even for a rest of 0, since a make-up code does not end a run: 64 is make-up 64, then
  // terminating 0.
  return s + BitsOf(Find(colour, rastel::FaxTerminating, run));
}

std::string ModeCode(int kind, int value) {
  return BitsOf(Find(rastel::FaxMode, rastel::FaxKind(kind), value));
}
std::string Eol() { return BitsOf(Find(rastel::FaxBoth, rastel::FaxEol, 0)); }
std::string V(int d) { return ModeCode(rastel::FaxVertical, d); }
std::string Pass() { return ModeCode(rastel::FaxPass, 0); }
std::string H(bool firstBlack, int run1, int run2) {
  return ModeCode(rastel::FaxHorizontal, 0) + RunCode(firstBlack, run1) +
         RunCode(!firstBlack, run2);
}

namespace {

// Colour of pixel x, white outside the line on the left.
int At(const PixelRow& row, int x) { return x < 0 ? 0 : row[x]; }

// The first changing element beyond `after` (column > after) whose colour
// (the colour of its pixel) is `colour`; width when there is none.
int NextChange(const PixelRow& row, int after, int colour) {
  int w = int(row.size());
  // With `after` at -1, column 0 is compared with the white pixel before the line, so a black
  // first pixel is a change at 0 and a white one is not.
  for (int x = after + 1; x < w; ++x)
    if (row[x] != At(row, x - 1) && row[x] == colour) return x;
  return w;
}

}  // namespace

std::string Encode2DLine(const PixelRow& ref, const PixelRow& cur) {
  const int w = int(cur.size());
  std::string s;
  int a0 = -1, colour = 0;
  while (a0 < w) {
    // a1: next change of the coding line to the other colour; b1, b2 on the
    // reference line.
    int a1 = w;
    for (int x = a0 + 1; x < w; ++x)
      if (cur[x] != colour) {
        a1 = x;
        break;
      }
    int b1 = NextChange(ref, a0, 1 - colour);
    int b2 = b1 < w ? NextChange(ref, b1, colour) : w;
    // The comparison is strict: with b2 exactly above a1 the line is coded by vertical or
    // horizontal mode. A pass keeps the colour, because the run goes on beneath b2.
    if (b2 < a1) {
      s += Pass();
      a0 = b2;
    } else if (std::abs(a1 - b1) <= 3) {
      s += V(a1 - b1);
      a0 = a1;
      colour = 1 - colour;
    } else {
      int a2 = w;
      for (int x = a1 + 1; x < w; ++x)
        if (cur[x] == colour) {
          a2 = x;
          break;
        }
      // The first run is counted from column 0, not from the imaginary pixel at -1: a1 = 5 and a2
      // = 9 give runs 5 and 4.
      int start = a0 < 0 ? 0 : a0;
      s += H(colour == 1, a1 - start, a2 - a1);
      // Two runs bring back the same colour, so it is not switched here.
      a0 = a2;
    }
  }
  return s;
}

std::string Encode1DLine(const PixelRow& cur) {
  std::string s;
  int colour = 0, start = 0, w = int(cur.size());
  // Runs one step past the end to write the last run; x == w is tested first so that cur[w] is not
  // read. A line starting black gets a white run of 0 first.
  for (int x = 0; x <= w; ++x)
    if (x == w || cur[x] != colour) {
      s += RunCode(colour == 1, x - start);
      if (x == w) break;
      start = x;
      colour = 1 - colour;
    }
  // A line that ends black still needs no further code: its last run ends
  // at the width.
  return s;
}

Pixels RandomLines(int width, int height, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&]() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  Pixels px;
  for (int y = 0; y < height; ++y) {
    PixelRow row(size_t(width), 0);
    if (y == 0 || next() % 4 == 0) {
      // New runs, mostly short, now and then very long.
      int x = 0, colour = int(next() & 1);
      while (x < width) {
        uint32_t r = next();
        int run = (r % 16 == 0) ? int(r % 4000) + 1 : int(r % 40) + 1;
        for (int k = 0; k < run && x < width; ++k) row[size_t(x++)] = uint8_t(colour);
        colour = 1 - colour;
      }
    } else {
      // The previous line with its edges moved by -3..3 now and then.
      const PixelRow& prev = px.back();
      row = prev;
      for (int x = 1; x < width; ++x)
        if (prev[size_t(x)] != prev[size_t(x - 1)] && next() % 3 == 0) {
          int d = int(next() % 7) - 3;
          // An edge at 10 with d = -2 recolours columns 8 and 9 from its right side; with d = 2,
          // columns 10 and 11 from its left. Colours come from prev, so earlier moves in this row
          // do not alter them.
          int from = d < 0 ? x + d : x, to = d < 0 ? x : x + d;
          for (int k = from < 0 ? 0 : from; k < to && k < width; ++k)
            row[size_t(k)] = d < 0 ? prev[size_t(x)] : prev[size_t(x - 1)];
        }
    }
    px.push_back(row);
  }
  return px;
}

}  // namespace faxlines_testing
