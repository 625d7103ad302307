/*
 * Holds one file at a time through a Win32 handle that the methods share. Open or Create must
 * succeed before the content can be read or written; a failed one leaves the handle invalid, and
 * the writers then return false. Rewrite works by path where the platform can replace a file, and
 * otherwise falls to Overwrite, which works through the handle.
 */
#include "instaid/file.h"

#ifndef _WIN32
#include "instaid/platform/replace.h"
#endif

namespace instaid {

bool File::Open(const char* path, Access access) {
  Close();
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  const DWORD mode = access == Access::ReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const DWORD share = access == Access::ReadShared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
  handle_ = CreateFileA(path, mode, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  // Kept only after success, since Rewrite needs the name as well as the handle.
  path_ = path;
  return true;
}

bool File::Create(const char* path) {
  Close();
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  handle_ = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  path_ = path;
  return true;
}

bool File::ReadAll(std::string& text) {
  DWORD high = 0;
  const DWORD size = GetFileSize(handle_, &high);
  // INVALID_FILE_SIZE (a failure) falls under the size limit as well.
  if (high != 0 || size >= 0x7FFFFFFFu) return false;
  // The result is the new position, so 0 is success; an earlier read or write may have left the
  // pointer further on.
  if (SetFilePointer(handle_, 0, nullptr, FILE_BEGIN) != 0) return false;
  text.assign(size, '\0');
  DWORD read = 0;
  if (!ReadFile(handle_, text.data(), size, &read, nullptr)) return false;
  // Drops the zero padding if fewer bytes arrived than the size promised.
  text.resize(read);
  return true;
}

bool File::Rewrite(std::string_view text) {
  if (handle_ == INVALID_HANDLE_VALUE) return false;
#ifndef _WIN32
  if (platform::ReplaceFileBytes(path_.c_str(), text)) return true;
  // No new file can be made beside it (the folder is not the caller's to
  // write): the file, which is, is written in place.
  return GetLastError() == ERROR_CANNOT_MAKE && Overwrite(text);
#else
  return Overwrite(text);
#endif
}

bool File::Overwrite(std::string_view text) {
  if (handle_ == INVALID_HANDLE_VALUE || text.size() >= 0x7FFFFFFFu) return false;
  DWORD written = 0;
  // The order matters: SetEndOfFile cuts at the pointer, which the write has just moved. With 100
  // old bytes and 60 new ones, the cut falls at 60; a short write stops before it.
  return SetFilePointer(handle_, 0, nullptr, FILE_BEGIN) == 0 &&
         WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size() && SetEndOfFile(handle_);
}

void File::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  // Resetting the handle makes a repeated Close, as from the destructor, do nothing.
  handle_ = INVALID_HANDLE_VALUE;
  path_.clear();
}

}  // namespace instaid
