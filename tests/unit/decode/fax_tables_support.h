// Helpers of the fax line decoder tests: bit strings, codes from the code
// list, an independent two-dimensional coder, and a run store laid out as
// the driver lays it out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/images.h"

namespace faxlines_testing {

using testing_rastel::Line;
using testing_rastel::PixelRow;
using testing_rastel::Pixels;

// A decoder's view of a stream: the valid bytes, then zero bytes (16 of
// them, more than the 8 the driver guarantees).
struct Window {
  std::vector<uint8_t> bytes;
  uint32_t valid = 0;
  const uint8_t* data() const { return bytes.data(); }
};

// Pack a bit string in transmission order ("0"/"1"; spaces and other
// characters are ignored), first bit in the least significant bit.
Window Pack(const std::string& bits);
// A window over bytes as they are; msbFirst reverses the bits of each byte.
Window WindowOf(const std::vector<uint8_t>& data, bool msbFirst);

// Codes of the code list as bit strings.
std::string RunCode(bool black, int run);   // make-up codes as needed, then terminating
std::string ModeCode(int kind, int value);  // FaxKind of a mode code and its value
std::string Eol();
std::string V(int d);  // vertical mode a1 - b1 = d
std::string H(bool firstBlack, int run1, int run2);
std::string Pass();

// The standard coding procedure of one two-dimensional line `cur` against
// `ref` (T.6 modes, no EOL), as a bit string.
std::string Encode2DLine(const PixelRow& ref, const PixelRow& cur);
// One-dimensional coding of a line (run codes only, no EOL).
std::string Encode1DLine(const PixelRow& cur);

// Pseudo-random lines: each either new runs or the previous line with its
// edges moved a little (so that all vertical modes and pass modes occur).
Pixels RandomLines(int width, int height, uint32_t seed);

// Lines stored back to back as the driver stores them: the reference line
// of each line directly before it, with room for width + 8 values behind.
struct Store {
  std::vector<int16_t> v;
  size_t at = 0;  // where the next line goes
  explicit Store(size_t values) : v(values, 0x5555) {}
  int16_t* Next() { return v.data() + at; }
};

}  // namespace faxlines_testing
