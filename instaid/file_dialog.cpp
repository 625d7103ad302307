#include "instaid/file_dialog.h"

#include <cstdint>
#include <cstring>

#include "instaid/instaid.h"

namespace instaid {

OpenFileDialog::OpenFileDialog(DWORD flags) {
  ofn_.lStructSize = sizeof(OPENFILENAMEA);
  ofn_.lpstrFile = file_;
  ofn_.nMaxFile = kPathSize;
  ofn_.Flags = flags;
}

void OpenFileDialog::SetTitle(std::string_view title) {
  title_.assign(title);
  ofn_.lpstrTitle = title_.c_str();
}

void OpenFileDialog::SetFileName(std::string_view name) {
  const size_t n = name.size() < kPathSize - 1 ? name.size() : kPathSize - 1;
  std::memcpy(file_, name.data(), n);
  file_[n] = '\0';
}

void OpenFileDialog::SetFilter(std::string_view description, std::string_view pattern) {
  // Pairs of zero-terminated strings, the list ended by an empty string.
  filter_.assign(description);
  filter_.push_back('\0');
  filter_.append(pattern);
  filter_.push_back('\0');
  filter_.push_back('\0');
  ofn_.lpstrFilter = filter_.data();
}

OpenFileDialog::Result OpenFileDialog::DoModal() {
  char saved[kPathSize];
  std::memcpy(saved, file_, kPathSize);
  if (GetOpenFileNameA(&ofn_)) return Result::Ok;
  const DWORD error = CommDlgExtendedError();
  // After Cancel the buffer holds its preset again, whatever the dialog
  // left in it; after a failure it is as it was.
  std::memcpy(file_, saved, kPathSize);
  return error == 0 ? Result::Cancel : Result::Error;
}

}  // namespace instaid

extern "C" INSTAID_EXPORT int32_t INSTAID_API FileDialog(int32_t type, char* path) {
  if (path == nullptr) return 0;
  try {
    // OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT (6): no read-only check box.
    instaid::OpenFileDialog dialog(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    if (type == 1) {
      dialog.SetTitle("Choose logfile");
      dialog.SetFileName("orbellog.txt");
    } else if (type == 2) {
      dialog.SetTitle("Choose archive DLL");
      dialog.SetFilter("DynamicLinkLibrary", "*.DLL");
    }
    if (dialog.DoModal() == instaid::OpenFileDialog::Result::Error) return 0;
    const char* chosen = dialog.FileName();
    std::memcpy(path, chosen, std::strlen(chosen) + 1);
    return 1;
  } catch (...) {
    return 0;
  }
}
