// Movable global blocks and local blocks for systems other than Windows.
//
// A block is a record (the handle) plus a separate data area whose first 16
// bytes point back at the record, so GlobalHandle finds the handle from the
// locked address.  The data area is exactly the size asked for, so memory
// checkers see every access past its end.  Blocks allocated without the
// moveable flag use their address as handle, as on Windows.
//
// Windows semantics kept: a zero-sized block exists but locks to null;
// GlobalReAlloc keeps the handle and may move the data (in test builds it
// always moves, so code that keeps a stale address after a resize fails
// under the sanitizers); a failed reallocation leaves the block as it was;
// GlobalFree returns null on success and the handle on failure.

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "rastel/platform/test_hooks.h"
#include "rastel/platform/win32.h"

namespace {

constexpr size_t kHeader = 16;

struct Block {
  unsigned flags;
  unsigned locks;
  size_t size;
  unsigned char* data;  // null for a zero-sized block
};

std::mutex registryLock;
// Handle value -> record: the record's address for movable blocks, the data
// address for fixed ones.
std::unordered_map<const void*, Block*>& Registry() {
  static auto* registry = new std::unordered_map<const void*, Block*>();
  return *registry;
}

unsigned char* NewData(Block* b, size_t bytes, bool zero) {
  if (bytes == 0) return nullptr;
  auto* raw = static_cast<unsigned char*>(zero ? std::calloc(1, kHeader + bytes)
                                               : std::malloc(kHeader + bytes));
  if (!raw) return nullptr;
  std::memcpy(raw, &b, sizeof b);
  return raw + kHeader;
}

void FreeData(unsigned char* data) {
  if (data) std::free(data - kHeader);
}

Block* Find(const void* handle) {
  auto& reg = Registry();
  auto it = reg.find(handle);
  return it == reg.end() ? nullptr : it->second;
}

const void* HandleOf(const Block* b) {
  return (b->flags & GMEM_MOVEABLE) ? static_cast<const void*>(b) : b->data;
}

HANDLE Allocate(UINT flags, SIZE_T bytes) {
#ifdef RASTEL_TEST_HOOKS
  if (RloTestAcquire()) return nullptr;
#endif
  auto* b = new (std::nothrow) Block{flags, 0, bytes, nullptr};
  if (!b) return nullptr;
  b->data = NewData(b, bytes, flags & GMEM_ZEROINIT);
  if (bytes && !b->data) {
    delete b;
    return nullptr;
  }
  // A fixed block needs an address to serve as its handle.
  if (!(flags & GMEM_MOVEABLE) && !b->data) {
    b->data = NewData(b, 1, true);
    b->size = 0;
    if (!b->data) {
      delete b;
      return nullptr;
    }
  }
  std::lock_guard<std::mutex> guard(registryLock);
  Registry()[HandleOf(b)] = b;
#ifdef RASTEL_TEST_HOOKS
  RloTestTrackBlocks(1);
#endif
  return const_cast<void*>(HandleOf(b));
}

HANDLE Reallocate(HANDLE handle, SIZE_T bytes, UINT flags) {
#ifdef RASTEL_TEST_HOOKS
  if (RloTestAcquire()) return nullptr;
#endif
  std::lock_guard<std::mutex> guard(registryLock);
  Block* b = Find(handle);
  if (!b) return nullptr;
  bool movable = b->flags & GMEM_MOVEABLE;
  // A fixed block may only move when the caller allows it.
  if (!movable && !(flags & GMEM_MOVEABLE) && bytes > b->size) return nullptr;
  if (bytes == 0 && movable) {
    FreeData(b->data);
    b->data = nullptr;
    b->size = 0;
    return handle;
  }
#ifdef RASTEL_TEST_HOOKS
  const bool alwaysMove = true;
#else
  const bool alwaysMove = false;
#endif
  unsigned char* data;
  if (b->data && !alwaysMove) {
    auto* raw =
        static_cast<unsigned char*>(std::realloc(b->data - kHeader, kHeader + (bytes ? bytes : 1)));
    if (!raw) return nullptr;
    data = raw + kHeader;
  } else {
    data = NewData(b, bytes ? bytes : 1, false);
    if (!data) return nullptr;
    if (b->data) std::memcpy(data, b->data, b->size < bytes ? b->size : bytes);
    FreeData(b->data);
  }
  if ((flags & GMEM_ZEROINIT) && bytes > b->size) std::memset(data + b->size, 0, bytes - b->size);
  if (!movable) Registry().erase(b->data);
  b->data = data;
  b->size = bytes;
  if (!movable) Registry()[b->data] = b;
  return const_cast<void*>(HandleOf(b));
}

HANDLE Release(HANDLE handle) {
  if (!handle) return nullptr;
  std::lock_guard<std::mutex> guard(registryLock);
  Block* b = Find(handle);
  if (!b) return handle;
  Registry().erase(handle);
  FreeData(b->data);
  delete b;
#ifdef RASTEL_TEST_HOOKS
  RloTestTrackBlocks(-1);
#endif
  return nullptr;
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  return Allocate(flags & (GMEM_MOVEABLE | GMEM_ZEROINIT), bytes);
}

LPVOID GlobalLock(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(registryLock);
  Block* b = Find(handle);
  if (!b || !b->data || !b->size) return nullptr;
  if (b->flags & GMEM_MOVEABLE) ++b->locks;
  return b->data;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(registryLock);
  Block* b = Find(handle);
  if (!b || !(b->flags & GMEM_MOVEABLE) || b->locks == 0) return FALSE;
  return --b->locks != 0;
}

HGLOBAL GlobalHandle(LPCVOID address) {
  if (!address) return nullptr;
  std::lock_guard<std::mutex> guard(registryLock);
  Block* b;
  std::memcpy(&b, static_cast<const unsigned char*>(address) - kHeader, sizeof b);
  if (Block* movable = Find(b); movable && movable->data == address) return movable;
  if (Find(address)) return const_cast<void*>(address);
  return nullptr;
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, SIZE_T bytes, UINT flags) {
  return Reallocate(handle, bytes, flags);
}

SIZE_T GlobalSize(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(registryLock);
  Block* b = Find(handle);
  return b ? b->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL handle) { return Release(handle); }

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  return Allocate(flags & (LMEM_MOVEABLE | LMEM_ZEROINIT), bytes);
}
HLOCAL LocalReAlloc(HLOCAL handle, SIZE_T bytes, UINT flags) {
  return Reallocate(handle, bytes, flags);
}
HLOCAL LocalFree(HLOCAL handle) { return Release(handle); }

}  // extern "C"
