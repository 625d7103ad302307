#include "instaid/target_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace instaid {

namespace {

constexpr const char* kLockSuffix = ".instaid-lock";
constexpr uint32_t kPollMilliseconds = 10;

#ifdef _WIN32
uint32_t Now() { return GetTickCount(); }
void Pause() { Sleep(kPollMilliseconds); }
#else
uint32_t Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}
void Pause() {
  const timespec t{0, kPollMilliseconds * 1000000L};
  nanosleep(&t, nullptr);
}
#endif

}  // namespace

#ifdef _WIN32

TargetLock::TargetLock(const std::string& target) : lockPath_(target + kLockSuffix) {
  const uint32_t start = Now();
  for (;;) {
    // Opened without sharing: a second opener is refused until the holder
    // closes it, and the file goes with the last handle.
    HANDLE h = CreateFileA(lockPath_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = h;
      held_ = true;
      return;
    }
    const DWORD error = GetLastError();
    // Held by another merge, or being deleted by one that just finished
    // (the file is still there); a folder that refuses the file refuses it
    // for good.
    const bool busy = error == ERROR_SHARING_VIOLATION ||
                      (error == ERROR_ACCESS_DENIED &&
                       GetFileAttributesA(lockPath_.c_str()) != INVALID_FILE_ATTRIBUTES);
    if (!busy || Now() - start >= kLockWait) return;
    Pause();
  }
}

TargetLock::~TargetLock() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

#else

TargetLock::TargetLock(const std::string& target) : lockPath_(target + kLockSuffix) {
  const uint32_t start = Now();
  for (;;) {
    int fd = open(lockPath_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
    if (fd >= 0) {
      beside_ = true;
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // The holder before removed the file as it let go: the lock of a
        // file that is no longer there protects nothing, so try again.
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(lockPath_.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
          fd_ = fd;
          held_ = true;
          return;
        }
        close(fd);
        continue;
      }
      const int error = errno;
      close(fd);
      if (error != EWOULDBLOCK || Now() - start >= kLockWait) return;
      Pause();
      continue;
    }
    if (errno != EACCES && errno != EPERM && errno != EROFS) return;
    // No file can be made beside the target: lock the target itself (a
    // lock of this open file, apart from the locks the merge's own opens
    // take, and not given up when they close).
    beside_ = false;
    fd = open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    for (;;) {
      if (fcntl(fd, F_OFD_SETLK, &whole) == 0) {
        fd_ = fd;
        held_ = true;
        return;
      }
      if ((errno != EAGAIN && errno != EACCES) || Now() - start >= kLockWait) {
        close(fd);
        return;
      }
      Pause();
    }
  }
}

TargetLock::~TargetLock() {
  if (fd_ < 0) return;
  // Removed while held, so that no lock file stays beside the target; a
  // merge waiting on the removed file notices and tries again.
  if (beside_) unlink(lockPath_.c_str());
  close(fd_);
}

#endif

}  // namespace instaid
