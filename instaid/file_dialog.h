// The open-file dialog: GetOpenFileNameA over a file-name buffer of 260
// characters, with a title, a preset name and a filter of one entry.
#ifndef INSTAID_FILE_DIALOG_H
#define INSTAID_FILE_DIALOG_H

#include <cstddef>
#include <string>
#include <string_view>

#include "instaid/win32.h"

namespace instaid {

class OpenFileDialog {
 public:
  static constexpr size_t kPathSize = 260;
  enum class Result { Ok, Cancel, Error };

  // `flags` are the platform's OFN_ flags.
  explicit OpenFileDialog(DWORD flags);
  OpenFileDialog(const OpenFileDialog&) = delete;
  OpenFileDialog& operator=(const OpenFileDialog&) = delete;

  void SetTitle(std::string_view title);
  // Presets the name field; a name too long for the buffer is cut.
  void SetFileName(std::string_view name);
  void SetFilter(std::string_view description, std::string_view pattern);

  // Shows the dialog modally.  Error when the platform could not create or
  // show it (the file-name buffer is then as it was).
  Result DoModal();
  // The file-name buffer: the chosen full path after Ok, the preset after
  // Cancel.  Always terminated.
  const char* FileName() const { return file_; }

 private:
  OPENFILENAMEA ofn_{};
  char file_[kPathSize] = {};
  std::string title_;
  std::string filter_;
};

}  // namespace instaid

#endif
