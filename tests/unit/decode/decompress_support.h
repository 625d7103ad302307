// Coders for the decoding tests: every coding the driver reads, written from
// pixels with the library's one list of fax codes, so that a test can state
// a picture and get its coded bytes.  Plain and simple: T.6 and the
// two-dimensional lines use only the horizontal mode, which every decoder
// must read against any reference line; a T.6 line equal to the line
// before it (the white line for the first) is coded as V0 codes, which
// depend on the reference.
#pragma once

#include <cstdint>
#include <vector>

#include "support/images.h"

namespace decode_testing {

using Bytes = std::vector<uint8_t>;
using testing_rastel::PixelRow;
using testing_rastel::Pixels;

// Bits in transmission order; Bytes() packs them with the first bit in the
// least significant bit of each byte (the fax decoders' order) or, with
// msbFirst, in the most significant bit.
struct BitWriter {
  std::vector<uint8_t> bits;
  void Put(uint32_t value, int length);  // value's most significant of `length` bits first
  void Run(bool black, int run);         // make-up codes as needed, then a terminating code
  void Eol() { Put(1, 12); }
  void Align() {
    while (bits.size() % 8) bits.push_back(0);
  }
  void AlignBefore(int nextBits) {
    while ((bits.size() + nextBits) % 8) bits.push_back(0);
  }
  Bytes Pack(bool msbFirst) const;
};

// Runs of a row, alternating from white: {white, black, white, ...}.
std::vector<int> RunsOf(const PixelRow& row);

// One coded stream of the whole picture (T.4 codings end with their closing
// EOL sequences).
Bytes EncodeT41D(const Pixels& px, bool msbFirst, bool aligned = false);
Bytes EncodeT42D(const Pixels& px, bool msbFirst);  // every other line two-dimensional
Bytes EncodeT6(const Pixels& px, bool msbFirst);
Bytes EncodeRle(const Pixels& px);  // TIFF Compression 2
Bytes EncodeRaw(const Pixels& px, bool msbFirst, bool blackIsZero = false);
Bytes EncodePackBits(const Pixels& px, bool blackIsZero = false);

// A picture of pseudo-random runs, the same for the same seed.
Pixels RandomPixels(int width, int height, uint32_t seed, int meanRun = 6);

// A source for the read function that records its calls and can misbehave.
struct Source {
  Bytes data;
  std::vector<std::pair<uint32_t, uint32_t>> calls;  // offset, count
  bool scribble = false;         // fill the whole buffer with 0xFF before copying
  uint32_t failAt = UINT32_MAX;  // reads at or beyond this offset deliver nothing
};
uint32_t RLO_CALLBACK ReadSource(void* context, uint32_t offset, void* buffer, uint32_t count);

// A multi-strip layout over one buffer: the strips' bytes, their offsets
// and counts, and the StripIndex with its three movable arrays.
struct Strips {
  StripIndex* index = nullptr;
  ~Strips();
};
// Puts `strips` back to back into `file` (after `gap` filler bytes between
// them) and builds the index.
void MakeStrips(Strips& s, Bytes& file, const std::vector<Bytes>& strips, size_t gap = 0);

}  // namespace decode_testing
