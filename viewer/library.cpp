#include "library.h"

#include <windows.h>

namespace rastel_view {

namespace {

CRITICAL_SECTION& Section() {
  // Made at the first use, before any second thread exists.
  static CRITICAL_SECTION section = [] {
    CRITICAL_SECTION s;
    InitializeCriticalSection(&s);
    return s;
  }();
  return section;
}

}  // namespace

LibraryGuard::LibraryGuard() { EnterCriticalSection(&Section()); }
LibraryGuard::~LibraryGuard() { LeaveCriticalSection(&Section()); }

}  // namespace rastel_view
