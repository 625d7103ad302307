// A slow, plain fax decoder for the encoder's tests: it follows the
// definitions of the codings directly (b1 searched afresh for every code,
// codes matched bit by bit against the one code list), so it shares no
// logic with the library's encoder or decoders.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/images.h"

namespace slow_decoder {

// Decode `height` lines of `width` pixels of T.6 data (most significant
// bit first) followed by the end-of-block.  False on any coding error, a
// line that does not end at the width, or a missing end-of-block.
bool DecodeT6(const std::vector<uint8_t>& data, int width, int height,
              testing_rastel::Pixels& pixels);

// Decode T.4 one-dimensional data (EOL before every line, no fill).
bool DecodeT4(const std::vector<uint8_t>& data, int width, int height,
              testing_rastel::Pixels& pixels);

}  // namespace slow_decoder
