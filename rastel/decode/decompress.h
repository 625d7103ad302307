// Internals of the decode driver shared with the TIFF reader.
#pragma once

#include <cstdint>

#include "rastel/image/rlo_image.h"

namespace rastel {

// A read function over a ReadProc (`readProc` points to one): calls
// readFn(context, baseOffset + offset, buffer, count) and returns its result
// unchanged; 0 when the ReadProc or its readFn is null.  The offset sum
// wraps in 32 bits, as the file offsets do.
//
// Decompress called with this read function takes its size hint as the
// exact length of the coded stream (the one strip of a TIFF page) and reads
// nothing beyond it; with any other read function the hint only sizes the
// run store.
uint32_t RLO_CALLBACK ForwardRead(void* readProc, uint32_t offset, void* buffer, uint32_t count);

// Sizes of the driver's input window and its refill rule.
constexpr uint32_t kInputWindowBytes = 36616;
constexpr uint32_t kRefillBelowBytes = 14020;
constexpr uint32_t kReadChunkBytes = 16384;

}  // namespace rastel
