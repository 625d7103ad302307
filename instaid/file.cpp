#include "instaid/file.h"

namespace instaid {

bool File::Open(const char* path, Access access) {
  Close();
  if (path == nullptr || *path == '\0') return false;
  const DWORD mode = access == Access::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  handle_ = CreateFileA(path, mode, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle_ != INVALID_HANDLE_VALUE;
}

bool File::ReadAll(std::string& text) {
  DWORD high = 0;
  const DWORD size = GetFileSize(handle_, &high);
  // INVALID_FILE_SIZE (a failure) falls under the size limit as well.
  if (high != 0 || size >= 0x7FFFFFFFu) return false;
  if (SetFilePointer(handle_, 0, nullptr, FILE_BEGIN) != 0) return false;
  text.assign(size, '\0');
  DWORD read = 0;
  if (!ReadFile(handle_, text.data(), size, &read, nullptr)) return false;
  text.resize(read);
  return true;
}

bool File::Rewrite(std::string_view text) {
  DWORD written = 0;
  return SetFilePointer(handle_, 0, nullptr, FILE_BEGIN) == 0 &&
         WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size() && SetEndOfFile(handle_);
}

void File::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace instaid
