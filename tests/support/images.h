// Test helpers: run-line images from literal lines or from pixels, and back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rastel/image/rlo_image.h"

namespace testing_rastel {

using Line = std::vector<int16_t>;
using Lines = std::vector<Line>;

// One row of pixels, 1 = black.
using PixelRow = std::vector<uint8_t>;
using Pixels = std::vector<PixelRow>;

// A decoded image (type TypeRuns) whose runs and lineIndex are movable
// blocks made from `lines`, stored back to back.  The width is the first
// line's right edge unless given.
RloImage MakeImage(const Lines& lines, int width = -1);

// Release runs and lineIndex of an image made by the library or MakeImage
// and clear the two pointers.
void FreeImage(RloImage& image);

// The run lines of a decoded image, each cut by the line index.
Lines LinesOf(const RloImage& image);

// Pixels <-> run lines.
Line LineFromPixels(const PixelRow& row);
Lines LinesFromPixels(const Pixels& pixels);
Pixels PixelsFromLines(const Lines& lines, int width);

// Pixels of a monochrome raster (rows of `stride` bytes, 1 white, msb left).
Pixels PixelsFromRaster(const uint8_t* bits, int width, int height, int stride);

// A whole file, or empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Netpbm P4 (bitmap) and P1 read/write; false on any problem.
bool ReadPbm(const std::string& path, Pixels& pixels);
bool WritePbm(const std::string& path, const Pixels& pixels);

// A read function over a byte vector (context: const std::vector<uint8_t>*),
// in the callback convention of the library.
uint32_t RLO_CALLBACK ReadFromVector(void* context, uint32_t offset, void* buffer, uint32_t count);

std::string Describe(const Line& line);

}  // namespace testing_rastel
