/*
 * Keeps each block locked exactly once between calls, so callers hold just the address and the
 * handle is looked up from it to resize or free.
 */
#include "rastel/platform/platform.h"
#include "rastel/platform/rlo_memory.h"

namespace rastel {

void* BlockAlloc(size_t bytes, bool zero) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | (zero ? GMEM_ZEROINIT : 0), bytes);
  if (!h) return nullptr;
  void* p = GlobalLock(h);
  if (!p) GlobalFree(h);
  return p;
}

void BlockFree(const void* address) {
  if (!address) return;
  HGLOBAL h = GlobalHandle(address);
  if (!h) return;
  GlobalUnlock(h);
  GlobalFree(h);
}

void* BlockResize(void* address, size_t bytes) {
  if (!address) return nullptr;
  // A block of 0 bytes would lock to null and look like a failed resize, with its old data already
  // gone.
  if (bytes == 0) bytes = 1;
  HGLOBAL h = GlobalHandle(address);
  if (!h) return nullptr;
  // Undoes the one lock held, so that locking again on either path below brings the count back to
  // one.
  GlobalUnlock(h);
  HGLOBAL moved = GlobalReAlloc(h, bytes, GMEM_MOVEABLE);
  if (!moved) {
    GlobalLock(h);  // the block is unchanged: lock it again at its old address
    return nullptr;
  }
  return GlobalLock(moved);
}

void* LocalTableAlloc(size_t bytes, bool zero) {
  // A fixed block's handle is its address, so LocalTableFree can pass the pointer straight back.
  return LocalAlloc(LMEM_FIXED | (zero ? LMEM_ZEROINIT : 0), bytes ? bytes : 1);
}

void LocalTableFree(void* address) {
  if (address) LocalFree(address);
}

}  // namespace rastel
