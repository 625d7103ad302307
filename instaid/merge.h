// The INI merge and its steps.  The merge writes the target only through
// the profile functions, and rewrites it whole only in the final pass (and
// to put it back after a failure); no text of the source ever names a file.
#ifndef INSTAID_MERGE_H
#define INSTAID_MERGE_H

#include <string>
#include <string_view>

namespace instaid {

// The whole merge (FastMergeINIFiles without its guard): the entries of
// `sourceFile` applied to `targetFile`, copied as they stand or merged, then
// the target's sections separated.  The target is read and taken apart
// once.  A source that cannot be read, or a target that exists but cannot
// be read, changes nothing.  When any write fails (a full disk, memory run
// out) the target is put back byte for byte as it was (no file when there
// was none).  Throws std::bad_alloc only when even that runs out of memory.
void MergeFiles(bool copyMode, const char* sourceFile, const char* targetFile);

// Cuts the next line off `text` at `cursor`: up to the next CR, with the CR
// and the character after it skipped, blanks and tabs trimmed at both ends.
// Returns false when there is no further CR: `line` is then the rest of the
// text and `cursor` its end.  Never moves `cursor` past the end.
bool ReadIniLine(std::string_view text, size_t& cursor, std::string& line);

// `text` with every occurrence of `find` (not empty), scanned from the
// left without overlap, replaced by `replacement`.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement);

// `existing` with the items of `added` that it lacks appended in their
// order, each once; `existing` itself is kept exactly (duplicates, blanks).
// Items compare exactly; empty items are dropped.  An empty `existing`
// gives `added` unchanged.
std::string MergeDelimitedList(std::string_view existing, std::string_view added, char delimiter);

// `text` with an empty line (CR LF) added before every "[" that starts a
// line not already preceded by an empty line (see the .cpp for the rule).
std::string SeparatedSections(std::string_view text);

// Rewrites the file `target` as SeparatedSections of its content.  Leaves it
// untouched (true) when it cannot be opened exclusively or read, or when
// nothing changes.  False when the rewrite fails: natively the file is then
// as it was, on Windows it may hold part of the new text.
bool SeparateSections(const char* target);

}  // namespace instaid

#endif
