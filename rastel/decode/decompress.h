// Internals of the decode driver shared with the TIFF reader.
#pragma once

#include <cstdint>

#include "rastel/image/rlo_image.h"

namespace rastel {

// A read function over a ReadProc (`readProc` points to one): calls
// readFn(context, baseOffset + offset, buffer, count) and returns its result
// unchanged; 0 when the ReadProc or its readFn is null.  The offset sum
// wraps in 32 bits, as the file offsets do.
uint32_t RLO_CALLBACK ForwardRead(void* readProc, uint32_t offset, void* buffer, uint32_t count);

// What Decompress's size hint says: only how large to make the run store
// (what hosts give), or also the exact length of the coded stream (the one
// strip of a TIFF page, which the TIFF reader knows), behind which nothing
// is read.
enum class SizeHintUse : uint8_t { StoreSize, StreamLength };

// Decompress with the meaning of its size hint given; the export is
// DecompressImage(..., SizeHintUse::StoreSize, ...).
int32_t DecompressImage(void* readContext, RloReadFn readFunction, uint32_t sizeHint,
                        SizeHintUse hintUse, uint32_t width, uint32_t height, uint32_t code,
                        RloImage* image, StripIndex** stripIndexRef);

// Sizes of the driver's input window and its refill rule.  Before every
// line at least kRefillBelowBytes lie ahead (or all that is left), more
// than the longest line the library's coders write at the widest width
// (T.6 one-pixel runs at 32767 columns take some 24 600 bytes).
constexpr uint32_t kRefillBelowBytes = 32768;
constexpr uint32_t kReadChunkBytes = 16384;
// A refill fills the window with as many reads as fit, so that the bytes
// moved to its start each time are few beside those read.
constexpr uint32_t kInputWindowBytes = kRefillBelowBytes + 4 * kReadChunkBytes + 8;

}  // namespace rastel
