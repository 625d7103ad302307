// Helpers of the encoder tests: coded bytes as bit strings, Compress into
// a byte vector, random pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/images.h"

namespace encode_test {

// "0011 0101" -> "00110101": bit strings are written with spaces between codes.
std::string Bits(const std::string& spaced);

// The first `count` bits of bytes, most significant bit first (all when -1).
std::string BitsOf(const std::vector<uint8_t>& bytes, long count = -1);

// `bits` padded with 0 to a whole byte.
std::string Padded(std::string bits);

// Compress the lines (width = the first line's edge unless given); the coded
// bytes, or an empty vector with `result` set when Compress fails.
std::vector<uint8_t> Compressed(const testing_rastel::Lines& lines, uint32_t code, int width = -1,
                                int32_t* result = nullptr);

// The library's own decoder (Decompress, most significant bit first) on
// coded bytes: the run lines, or false when it fails.
bool LibraryDecodes(const std::vector<uint8_t>& bytes, uint32_t code, int width, int height,
                    testing_rastel::Lines& lines);

// The lines cut or extended to `width`, as the encoder codes them.
testing_rastel::Lines AtWidth(const testing_rastel::Lines& lines, int width);

// A page of `height` rows of `width` pixels with runs of 1 to `maxRun`
// pixels, from a seed.
testing_rastel::Pixels RandomPixels(int width, int height, int maxRun, uint32_t seed);

// A file path in a folder of this run's own in the temporary folder, so
// that runs at the same time do not share files (removed first when it
// exists; the folder goes when the run ends).
std::string TempPath(const std::string& name);

}  // namespace encode_test
