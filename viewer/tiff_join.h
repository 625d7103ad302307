// Joins single-page TIFF files (as the library's writer makes them) into
// one multi-page file: each file's bytes are appended whole, its offsets
// moved by where it lands, and its directory linked after the previous one.
#pragma once

#include <string>
#include <vector>

namespace rastel_view {

// Writes `out` from `parts` (in order).  Little-endian files only (the
// writer's order on x86).  False with `error` set when a part cannot be
// read or is not a TIFF file this can join, or `out` cannot be written;
// `out` is then not left behind.
bool JoinTiffFiles(const std::vector<std::string>& parts, const std::string& out,
                   std::string& error);

}  // namespace rastel_view
