// Whole-file access for the merge: a file opened exclusively (no other
// opener may read or write it meanwhile), read whole, and rewritten in
// place.  Closed when the object goes.
#ifndef INSTAID_FILE_H
#define INSTAID_FILE_H

#include <string>
#include <string_view>

#include "instaid/win32.h"

namespace instaid {

class File {
 public:
  enum class Access { Read, ReadWrite };

  File() = default;
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file, not shared.  False when it is missing, is not a
  // plain file, or is held by another opener.
  bool Open(const char* path, Access access);
  // The whole file from its start.  False on a read error or a file too
  // large to hold.
  bool ReadAll(std::string& text);
  // Replaces the whole content by `text`.  False when a write fails; the
  // file may then hold part of `text`.
  bool Rewrite(std::string_view text);
  void Close();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace instaid

#endif
