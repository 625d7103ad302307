// Counting wrappers around the real Win32 calls, for test builds on Windows.
// This file sees the real functions: it includes win32.h, not platform.h.

#include "rastel/platform/test_hooks.h"
#include "rastel/platform/win32.h"

extern "C" {

// Each wrapper forwards to the real Win32 call and keeps a running balance of what is still held:
// one for global and local memory blocks together, one for GDI objects. Calls that create or
// resize first ask RloTestAcquire, and a true answer makes them return null without reaching
// Windows. Calls that release never ask, so cleanup after such a refusal still runs.
HGLOBAL WINAPI RloHookGlobalAlloc(UINT flags, SIZE_T bytes) {
  if (RloTestAcquire()) return nullptr;
  HGLOBAL h = GlobalAlloc(flags, bytes);
  if (h) RloTestTrackBlocks(1);
  return h;
}

HGLOBAL WINAPI RloHookGlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags) {
  if (RloTestAcquire()) return nullptr;
  // One block replaces another, so the balance stays as it is; on failure the old block remains
  // allocated and counted.
  return GlobalReAlloc(block, bytes, flags);
}

HGLOBAL WINAPI RloHookGlobalFree(HGLOBAL block) {
  HGLOBAL r = GlobalFree(block);
  // GlobalFree returns null on success, and for a null handle too, so block is tested to keep a
  // null free from lowering the balance.
  if (block && !r) RloTestTrackBlocks(-1);
  return r;
}

HLOCAL WINAPI RloHookLocalAlloc(UINT flags, SIZE_T bytes) {
  if (RloTestAcquire()) return nullptr;
  HLOCAL h = LocalAlloc(flags, bytes);
  if (h) RloTestTrackBlocks(1);
  return h;
}

HLOCAL WINAPI RloHookLocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags) {
  if (RloTestAcquire()) return nullptr;
  return LocalReAlloc(block, bytes, flags);
}

HLOCAL WINAPI RloHookLocalFree(HLOCAL block) {
  HLOCAL r = LocalFree(block);
  if (block && !r) RloTestTrackBlocks(-1);
  return r;
}

HBITMAP WINAPI RloHookCreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                                   const void* bits) {
  if (RloTestAcquire()) return nullptr;
  HBITMAP b = CreateBitmap(width, height, planes, bitsPerPixel, bits);
  if (b) RloTestTrackGdiObjects(1);
  return b;
}

HBITMAP WINAPI RloHookCreateCompatibleBitmap(HDC dc, int width, int height) {
  if (RloTestAcquire()) return nullptr;
  HBITMAP b = CreateCompatibleBitmap(dc, width, height);
  if (b) RloTestTrackGdiObjects(1);
  return b;
}

HDC WINAPI RloHookCreateCompatibleDC(HDC dc) {
  if (RloTestAcquire()) return nullptr;
  HDC d = CreateCompatibleDC(dc);
  // Device contexts share one balance with bitmaps and palettes; RloHookDeleteDC takes them off
  // again.
  if (d) RloTestTrackGdiObjects(1);
  return d;
}

HPALETTE WINAPI RloHookCreatePalette(const LOGPALETTE* palette) {
  if (RloTestAcquire()) return nullptr;
  HPALETTE p = CreatePalette(palette);
  if (p) RloTestTrackGdiObjects(1);
  return p;
}

BOOL WINAPI RloHookDeleteObject(HGDIOBJ object) {
  BOOL ok = DeleteObject(object);
  // A failed delete leaves the object counted.
  if (ok) RloTestTrackGdiObjects(-1);
  return ok;
}

BOOL WINAPI RloHookDeleteDC(HDC dc) {
  BOOL ok = DeleteDC(dc);
  if (ok) RloTestTrackGdiObjects(-1);
  return ok;
}

}  // extern "C"
