// One merge at a time into one target, across processes: a merge holds the
// lock of its target from before it reads the target until after its last
// write, so a second merge of another fragment waits and then works on the
// first one's result instead of writing back what it read before.
//
// The lock is a file beside the target (the target's name and
// ".instaid-lock"), held open exclusively and gone when released.  Natively,
// where no such file can be made (a folder the caller may not write to),
// the target itself is locked, which works because the target is then
// written in place.  A merge waits for the lock at most kLockWait
// milliseconds and then goes on without it: a merge that never ends must
// not stop every later installation.
#ifndef INSTAID_TARGET_LOCK_H
#define INSTAID_TARGET_LOCK_H

#include <cstdint>
#include <string>

namespace instaid {

inline constexpr uint32_t kLockWait = 120000;

class TargetLock {
 public:
  // Waits (bounded) for the lock of `target`.
  explicit TargetLock(const std::string& target);
  ~TargetLock();
  TargetLock(const TargetLock&) = delete;
  TargetLock& operator=(const TargetLock&) = delete;

  // Whether the lock is held (false after the wait ran out, or when
  // neither a lock file nor the target could be locked).
  bool Held() const { return held_; }

 private:
  bool held_ = false;
  std::string lockPath_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
  bool beside_ = false;  // the lock file, not the target, is held
#endif
};

}  // namespace instaid

#endif
