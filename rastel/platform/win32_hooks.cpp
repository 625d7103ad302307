// Counting wrappers around the real Win32 calls, for test builds on Windows.
// This file sees the real functions: it includes win32.h, not platform.h.

#include "rastel/platform/test_hooks.h"
#include "rastel/platform/win32.h"

namespace {

// A call that acquires a handle: made to fail when the test hooks say so
// (the null handle Win32 gives), and counted by `Track` when it succeeds.
template <auto Acquire, void (*Track)(long), typename... Args>
auto Acquired(Args... args) -> decltype(Acquire(args...)) {
  if (RloTestAcquire()) return nullptr;
  const auto handle = Acquire(args...);
  if (handle) Track(1);
  return handle;
}

// A reallocation: it may be made to fail, and the block count stays.
template <auto Resize, typename Handle>
Handle Resized(Handle block, SIZE_T bytes, UINT flags) {
  if (RloTestAcquire()) return nullptr;
  return Resize(block, bytes, flags);
}

// GlobalFree and LocalFree give null when they release the block.
template <auto Free, typename Handle>
Handle FreedBlock(Handle block) {
  const Handle r = Free(block);
  if (block && !r) RloTestTrackBlocks(-1);
  return r;
}

// DeleteObject and DeleteDC give non-zero when they delete the object.
template <auto Delete, typename Handle>
BOOL DeletedObject(Handle object) {
  const BOOL ok = Delete(object);
  if (ok) RloTestTrackGdiObjects(-1);
  return ok;
}

}  // namespace

extern "C" {

HGLOBAL WINAPI RloHookGlobalAlloc(UINT flags, SIZE_T bytes) {
  return Acquired<GlobalAlloc, RloTestTrackBlocks>(flags, bytes);
}

HGLOBAL WINAPI RloHookGlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags) {
  return Resized<GlobalReAlloc>(block, bytes, flags);
}

HGLOBAL WINAPI RloHookGlobalFree(HGLOBAL block) { return FreedBlock<GlobalFree>(block); }

HLOCAL WINAPI RloHookLocalAlloc(UINT flags, SIZE_T bytes) {
  return Acquired<LocalAlloc, RloTestTrackBlocks>(flags, bytes);
}

HLOCAL WINAPI RloHookLocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags) {
  return Resized<LocalReAlloc>(block, bytes, flags);
}

HLOCAL WINAPI RloHookLocalFree(HLOCAL block) { return FreedBlock<LocalFree>(block); }

HBITMAP WINAPI RloHookCreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                                   const void* bits) {
  return Acquired<CreateBitmap, RloTestTrackGdiObjects>(width, height, planes, bitsPerPixel, bits);
}

HBITMAP WINAPI RloHookCreateCompatibleBitmap(HDC dc, int width, int height) {
  return Acquired<CreateCompatibleBitmap, RloTestTrackGdiObjects>(dc, width, height);
}

HDC WINAPI RloHookCreateCompatibleDC(HDC dc) {
  return Acquired<CreateCompatibleDC, RloTestTrackGdiObjects>(dc);
}

HPALETTE WINAPI RloHookCreatePalette(const LOGPALETTE* palette) {
  return Acquired<CreatePalette, RloTestTrackGdiObjects>(palette);
}

BOOL WINAPI RloHookDeleteObject(HGDIOBJ object) { return DeletedObject<DeleteObject>(object); }

BOOL WINAPI RloHookDeleteDC(HDC dc) { return DeletedObject<DeleteDC>(dc); }

}  // extern "C"
