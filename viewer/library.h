// The guard of every call into rastel.dll.  The library keeps working state
// in static storage (its input window, column maps, grey tables) and must
// be called from one thread at a time; the viewer calls it from the window
// thread and from the background decoder, so every call, and every look at
// a page's blocks that a call may be filling, happens inside a LibraryGuard.
// Re-entrant on one thread (a critical section), so a piece that holds the
// guard may call another that takes it too.
#pragma once

namespace rastel_view {

class LibraryGuard {
 public:
  LibraryGuard();
  ~LibraryGuard();
  LibraryGuard(const LibraryGuard&) = delete;
  LibraryGuard& operator=(const LibraryGuard&) = delete;
};

}  // namespace rastel_view
