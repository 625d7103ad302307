// Movable global blocks as the library uses them: allocated movable, locked
// at once, and from then on known only by the locked address.
#pragma once

#include <cstddef>

namespace rastel {

// A new locked movable block of `bytes` bytes (zero-filled when `zero`), or
// null when it cannot be had (nothing is left allocated then; a block of 0
// bytes locks to null and counts as failure).
void* BlockAlloc(size_t bytes, bool zero = false);

// Release a block by its locked address (GlobalHandle, GlobalUnlock,
// GlobalFree).  Null is ignored.
void BlockFree(const void* address);

// Release the two blocks of a run store: its run lines and its line index.
// Null pointers are ignored.
inline void FreeRunBlocks(const void* runs, const void* lineIndex) {
  BlockFree(runs);
  BlockFree(lineIndex);
}

// Resize a block to `bytes` (at least 1): unlock, reallocate movable, lock.
// Returns the new address, or null when the block cannot be resized; the old
// address then stays valid and locked.
void* BlockResize(void* address, size_t bytes);

// Transient tables of one operation, from the local heap.  Null on failure.
void* LocalTableAlloc(size_t bytes, bool zero = false);
void LocalTableFree(void* address);

}  // namespace rastel
