// Whole-file replacement for the native layer, and its test hooks.  Not
// part of Win32: the profile functions and the merge's section pass use it
// natively to write a file so that it never holds part of a change.
#ifndef INSTAID_PLATFORM_REPLACE_H
#define INSTAID_PLATFORM_REPLACE_H
#ifndef _WIN32

#include <string_view>

namespace instaid::platform {

// Replaces the content of the file `path` by `bytes`, or makes the file:
// the bytes go to a new file beside it, flushed to the disk, which is then
// renamed over it, so the file holds either all its old bytes or all the
// new ones.  Through a symbolic link the file it leads to is replaced and
// the link stays.  An existing file keeps its permission bits (and its
// owner where that is allowed); a new one gets 0666 less the umask.  False,
// with the last error set (ERROR_DISK_FULL when the disk is full), when
// anything fails; the file is then as it was and nothing is left beside it.
// ERROR_CANNOT_MAKE when the new file cannot be made beside it (a folder
// the caller may not write to).
bool ReplaceFileBytes(const char* path, std::string_view bytes);

// True when the test hooks say that this step writing to a file fails
// (always false outside test builds).  Counts the step.
bool WriteStepFails();

}  // namespace instaid::platform

#ifdef INSTAID_TEST_HOOKS
namespace instaid::test_hooks {

// From now on the n-th step that writes to a file (making, writing,
// flushing, renaming or truncating it) fails as on a full disk, 1 being the
// next; with `sticky` every later step fails too (a disk that stays full).
// 0 fails nothing.  Restarts the count of WriteSteps.
void FailWriteStep(unsigned n, bool sticky);
// The steps that wrote to a file since the last FailWriteStep.
unsigned WriteSteps();

}  // namespace instaid::test_hooks
#endif

#endif
#endif
