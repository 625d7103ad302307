// Whole-file access for the merge: a file opened exclusively (no other
// opener may read or write it meanwhile) or shared for reading, read whole,
// and replaced whole.  Closed when the object goes.
#ifndef INSTAID_FILE_H
#define INSTAID_FILE_H

#include <string>
#include <string_view>

#include "instaid/win32.h"

namespace instaid {

class File {
 public:
  // Read and ReadWrite open the file exclusively, ReadShared beside other
  // sharing openers.
  enum class Access { Read, ReadShared, ReadWrite };

  File() = default;
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file.  False when it is missing, is not a plain file,
  // or is held by another opener; the last error then says why
  // (ERROR_FILE_NOT_FOUND for a missing file in an existing folder).
  bool Open(const char* path, Access access);
  // Makes the file, empty (an existing one is emptied), opened ReadWrite.
  bool Create(const char* path);
  // The whole file from its start.  False on a read error or a file too
  // large to hold.
  bool ReadAll(std::string& text);
  // Replaces the whole content by `text` (the file opened ReadWrite).
  // Natively through a new file renamed over this one, so a failure leaves
  // the old content (in place when no file can be made beside it); on
  // Windows in place, so a failure may leave part of
  // `text` (the caller puts the old content back).  False when a write
  // fails.
  bool Rewrite(std::string_view text);
  // Writes `text` over the content in place and cuts the file after it
  // (the file opened ReadWrite): needs no room on the disk beyond what the
  // file holds when `text` is not longer.  False when a write fails; the
  // file may then hold part of `text`.
  bool Overwrite(std::string_view text);
  void Close();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string path_;
};

}  // namespace instaid

#endif
