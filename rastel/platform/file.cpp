// File creation and writing for systems other than Windows, with the Win32
// behaviour the writers rely on: CREATE_ALWAYS creates a file or truncates
// an existing one; WriteFile reports failure when not every byte could be
// written (a full device, say) and gives the count that was.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "rastel/platform/win32.h"

namespace {

// Handles are the descriptor plus one, times four: never null, never
// INVALID_HANDLE_VALUE, and distinct from the block handles.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd + 1) * 4); }
int DescriptorOf(HANDLE h) {
  const auto v = reinterpret_cast<intptr_t>(h);
  if (v <= 0 || (v & 3) != 0) return -1;
  return static_cast<int>(v / 4 - 1);
}

}  // namespace

extern "C" {

RLO_PLATFORM_API HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD /*share*/, void* /*security*/,
                                    DWORD disposition, DWORD /*attributes*/,
                                    HANDLE /*templateFile*/) {
  if (!name) return INVALID_HANDLE_VALUE;
  int flags = O_CLOEXEC;
  const bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  if (disposition == CREATE_ALWAYS)
    flags |= O_CREAT | O_TRUNC;
  else if (disposition != OPEN_EXISTING)
    return INVALID_HANDLE_VALUE;
  int fd;
  do {
    fd = open(name, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? INVALID_HANDLE_VALUE : HandleOf(fd);
}

RLO_PLATFORM_API BOOL WriteFile(HANDLE file, LPCVOID data, DWORD bytes, DWORD* written,
                                void* /*overlapped*/) {
  const int fd = DescriptorOf(file);
  DWORD done = 0;
  BOOL ok = fd >= 0 && (data || bytes == 0);
  while (ok && done < bytes) {
    const ssize_t n = write(fd, static_cast<const char*>(data) + done, bytes - done);
    if (n > 0)
      done += static_cast<DWORD>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      ok = FALSE;
  }
  if (written) *written = done;
  return ok;
}

RLO_PLATFORM_API BOOL CloseHandle(HANDLE object) {
  const int fd = DescriptorOf(object);
  return fd >= 0 && close(fd) == 0;
}

RLO_PLATFORM_API BOOL DeleteFileA(LPCSTR name) { return name && unlink(name) == 0; }

}  // extern "C"
