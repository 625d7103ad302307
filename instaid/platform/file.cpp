// Win32 file calls over POSIX descriptors.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "instaid/platform/replace.h"
#include "instaid/platform/win32.h"

namespace {

// Kept per thread, so a failure in one thread cannot replace the code another is about to read.
// ReadFile, WriteFile, SetEndOfFile, CloseHandle and DeleteFileA leave it alone on success, so
// after those it means something only when they return FALSE.
thread_local DWORD lastError = ERROR_SUCCESS;

// What a HANDLE points to: allocated by CreateFileA, freed by CloseHandle. Boxing the descriptor
// keeps descriptor 0 distinct from a null handle.
struct FileHandle {
  int fd;
};

// Only null and INVALID_HANDLE_VALUE are caught; any other value is dereferenced, so it must come
// from CreateFileA and not be closed yet.
int Descriptor(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return -1;
  return static_cast<FileHandle*>(h)->fd;
}

// ERROR_FILE_NOT_FOUND carries weight: the profile functions and the merge take it as an empty
// file, and any other code as a reason to leave the target alone.
DWORD ErrorOf(int e) {
  switch (e) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
      return ERROR_PATH_NOT_FOUND;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// Callers pass ErrorOf(errno) as an argument, so errno is read before close can change it.
HANDLE Fail(DWORD error, int fd = -1) {
  if (fd >= 0) close(fd);
  lastError = error;
  return INVALID_HANDLE_VALUE;
}

}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPVOID, DWORD disposition, DWORD,
                   HANDLE) {
  if (name == nullptr || *name == '\0' || (access & (GENERIC_READ | GENERIC_WRITE)) == 0 ||
      (disposition != OPEN_EXISTING && disposition != CREATE_ALWAYS)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if ((access & GENERIC_WRITE) == 0) {
    flags |= O_RDONLY;
  } else {
    flags |= (access & GENERIC_READ) ? O_RDWR : O_WRONLY;
  }
  if (disposition == CREATE_ALWAYS) flags |= O_CREAT;
  const int fd = open(name, flags, 0666);
  if (fd < 0) return Fail(ErrorOf(errno));
  // Windows opens files only (no directories, devices or pipes without
  // special flags); the non-blocking open keeps a FIFO from hanging here.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Fail(ERROR_ACCESS_DENIED, fd);
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    return Fail(ERROR_ACCESS_DENIED, fd);
  // Share mode 0 takes an exclusive lock, any other mode a shared one, whichever share bits are
  // set. The lock belongs to this open, so a second handle in the same process conflicts too: a
  // file being read must be closed before it can be opened exclusively. LOCK_NB turns a conflict
  // into an error at once instead of a wait.
  if (flock(fd, (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    return Fail(ERROR_SHARING_VIOLATION, fd);
  }
  // Truncate only once the file is ours: an opener refused for sharing
  // must not have emptied it.
  if (disposition == CREATE_ALWAYS && ftruncate(fd, 0) != 0) return Fail(ErrorOf(errno), fd);
  // A throwing new would leave the descriptor open and its lock held.
  auto* h = new (std::nothrow) FileHandle{fd};
  if (h == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY, fd);
  lastError = ERROR_SUCCESS;
  return h;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPVOID) {
  if (read != nullptr) *read = 0;
  const int fd = Descriptor(file);
  if (fd < 0 || (buffer == nullptr && toRead != 0)) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  DWORD done = 0;
  // A read may return less than asked, so it is repeated until the buffer is full or the file
  // ends. The end is no error: asking for 100 bytes with 30 left returns TRUE with a count of 30.
  while (done < toRead) {
    const ssize_t n = ::read(fd, static_cast<char*>(buffer) + done, toRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      lastError = ERROR_READ_FAULT;
      if (read != nullptr) *read = done;
      return FALSE;
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (read != nullptr) *read = done;
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPVOID) {
  if (written != nullptr) *written = 0;
  const int fd = Descriptor(file);
  if (fd < 0 || (buffer == nullptr && toWrite != 0)) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  DWORD done = 0;
  while (done < toWrite) {
    // When WriteStepFails says so, nothing is written and the step counts as a failed write, with
    // the current errno choosing the error code.
    const ssize_t n = instaid::platform::WriteStepFails()
                          ? -1
                          : ::write(fd, static_cast<const char*>(buffer) + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since retrying without progress could loop forever. Bytes
    // written by earlier rounds stay in the file and are reported in the count.
    if (n <= 0) {
      lastError = n < 0 && errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
      if (written != nullptr) *written = done;
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (written != nullptr) *written = done;
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD high) {
  struct stat st;
  const int fd = Descriptor(file);
  if (fd < 0 || fstat(fd, &st) != 0) {
    lastError = ERROR_INVALID_HANDLE;
    return INVALID_FILE_SIZE;
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  // With `high`, a size of 0x100000005 gives 1 there and returns 5. Without it, a size that does
  // not fit below INVALID_FILE_SIZE is an error.
  if (high != nullptr) {
    *high = static_cast<DWORD>(size >> 32);
  } else if (size >= INVALID_FILE_SIZE) {
    lastError = ERROR_INVALID_PARAMETER;
    return INVALID_FILE_SIZE;
  }
  // With `high`, a valid low half can equal INVALID_FILE_SIZE; the cleared error tells the two
  // apart.
  lastError = ERROR_SUCCESS;
  return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  const int fd = Descriptor(file);
  int64_t offset = distance;
  if (distanceHigh != nullptr) {
    // With a high half, `distance` is the unsigned low half; the cast stops its sign from
    // spreading. High 0 and distance -1 mean 4294967295, high -1 and distance -1 mean one byte
    // back.
    offset =
        static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                             static_cast<uint32_t>(distance));
  }
  const int whence = method == FILE_BEGIN ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END;
  const off_t at = fd < 0 ? -1 : lseek(fd, static_cast<off_t>(offset), whence);
  if (at < 0) {
    lastError = fd < 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER;
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(at) >> 32);
  lastError = ERROR_SUCCESS;
  return static_cast<DWORD>(at);
}

BOOL SetEndOfFile(HANDLE file) {
  const int fd = Descriptor(file);
  // A seek by zero only reads the position, which becomes the new end, so the caller moves the
  // pointer there first.
  const off_t at = fd < 0 ? -1 : lseek(fd, 0, SEEK_CUR);
  if (at < 0 || instaid::platform::WriteStepFails() || ftruncate(fd, at) != 0) {
    lastError = fd < 0 ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED;
    return FALSE;
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE object) {
  const int fd = Descriptor(object);
  if (fd < 0) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  close(fd);  // also drops the sharing lock
  delete static_cast<FileHandle*>(object);
  return TRUE;
}

BOOL DeleteFileA(LPCSTR name) {
  struct stat st;
  // lstat does not follow a symbolic link, so the link itself is removed and not the file it
  // names.
  if (name == nullptr || lstat(name, &st) != 0) {
    lastError = ERROR_FILE_NOT_FOUND;
    return FALSE;
  }
  if (S_ISDIR(st.st_mode) || unlink(name) != 0) {
    lastError = ERROR_ACCESS_DENIED;
    return FALSE;
  }
  return TRUE;
}
