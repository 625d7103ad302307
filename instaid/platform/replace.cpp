// Whole-file replacement through a temporary file and a rename.
#include "instaid/platform/replace.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "instaid/platform/win32.h"

namespace instaid::platform {

namespace {

#ifdef INSTAID_TEST_HOOKS
unsigned failAt = 0;
bool failSticky = false;
unsigned steps = 0;
#endif

DWORD ErrorOf(int e) {
  switch (e) {
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EIO:
      return ERROR_WRITE_FAULT;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

bool Fail(int e) {
  SetLastError(ErrorOf(e));
  return false;
}

// The file a path names, symbolic links followed (relative links from the
// folder of the link).  A link to a missing file names that file.
bool ResolveLinks(std::string& path) {
  for (int depth = 0;; ++depth) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (depth == 40) return Fail(ELOOP);
    char link[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), link, sizeof link);
    if (n < 0 || static_cast<size_t>(n) >= sizeof link) return Fail(n < 0 ? errno : ENAMETOOLONG);
    std::string next(link, static_cast<size_t>(n));
    if (next.empty()) return Fail(ENOENT);
    if (next.front() != '/') {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    }
    path = std::move(next);
  }
}

mode_t NewFileMode() {
  // The process's umask can only be read by setting it; the library is
  // called from one thread.
  const mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool WriteStepFails() {
#ifdef INSTAID_TEST_HOOKS
  ++steps;
  if (failAt != 0 && (steps == failAt || (failSticky && steps > failAt))) {
    errno = ENOSPC;
    return true;
  }
#endif
  return false;
}

bool ReplaceFileBytes(const char* name, std::string_view bytes) {
  if (name == nullptr || *name == '\0') return Fail(ENOENT);
  std::string path(name);
  if (!ResolveLinks(path)) return false;
  struct stat old;
  const bool exists = stat(path.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return Fail(errno);
  if (exists && !S_ISREG(old.st_mode)) return Fail(EACCES);

  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = (slash == std::string::npos ? "" : folder) + "." + base + ".new-XXXXXX";
  if (WriteStepFails()) return Fail(errno);
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    // A folder the caller may not write to: the file itself may still be
    // writable in place.
    if (errno == EACCES || errno == EPERM) {
      SetLastError(ERROR_CANNOT_MAKE);
      return false;
    }
    return Fail(errno);
  }

  int error = 0;
  const mode_t mode = exists ? (old.st_mode & 07777) : NewFileMode();
  if (WriteStepFails() || fchmod(fd, mode) != 0) error = errno;
  // The owner can only be kept by a privileged process; others make files
  // of their own, as any editor does.
  if (error == 0 && exists && (old.st_uid != geteuid() || old.st_gid != getegid())) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Not allowed: the file becomes the caller's, with the same bits.
    }
  }
  for (size_t done = 0; error == 0 && done < bytes.size();) {
    if (WriteStepFails()) {
      error = errno;
      break;
    }
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (error == 0 && (WriteStepFails() || fsync(fd) != 0)) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && (WriteStepFails() || rename(temp.c_str(), path.c_str()) != 0)) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    return Fail(error);
  }
  // The rename itself reaches the disk with the folder.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace instaid::platform

#ifdef INSTAID_TEST_HOOKS
namespace instaid::test_hooks {

void FailWriteStep(unsigned n, bool sticky) {
  instaid::platform::failAt = n;
  instaid::platform::failSticky = sticky;
  instaid::platform::steps = 0;
}

unsigned WriteSteps() { return instaid::platform::steps; }

}  // namespace instaid::test_hooks
#endif
