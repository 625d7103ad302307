// The folder archive's rule for document identifiers: an identifier names a
// file inside the archive's folder and nothing else.
#pragma once

#include <string>

namespace rastel_archive {

// The longest identifier taken, in characters.
constexpr size_t kMaxIdLength = 200;

// The path of document `id` relative to the archive's folder, with `sep`
// between folders, or an empty string when `id` is not an identifier.
//
// An identifier is one or more names joined by "/" (the only separator; it
// becomes `sep`).  A name is made of letters, digits, "-", "_", "+" and
// ".", neither starts nor ends with "." (so no "." or "..", and nothing
// the system would trim), and is not a device name of the system ("CON",
// "NUL", "COM1", ... with or without an extension).  Everything else is
// refused: "\", ":" and drive letters, a leading "/" (an absolute path),
// empty names, spaces, control characters, and identifiers longer than
// kMaxIdLength.
std::string FolderDocumentPath(const std::string& id, char sep);

}  // namespace rastel_archive
