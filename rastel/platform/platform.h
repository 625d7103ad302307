// The platform as the library's own sources see it: the Win32 interface,
// and in test builds on Windows the counting wrappers of test_hooks.h in
// place of the acquiring calls (natively the platform layer counts itself).
#pragma once

#include "rastel/platform/test_hooks.h"
#include "rastel/platform/win32.h"

#if defined(_WIN32) && defined(RASTEL_TEST_HOOKS)
extern "C" {
HGLOBAL WINAPI RloHookGlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL WINAPI RloHookGlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);
HGLOBAL WINAPI RloHookGlobalFree(HGLOBAL block);
HLOCAL WINAPI RloHookLocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL WINAPI RloHookLocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags);
HLOCAL WINAPI RloHookLocalFree(HLOCAL block);
HBITMAP WINAPI RloHookCreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                                   const void* bits);
HBITMAP WINAPI RloHookCreateCompatibleBitmap(HDC dc, int width, int height);
HDC WINAPI RloHookCreateCompatibleDC(HDC dc);
HPALETTE WINAPI RloHookCreatePalette(const LOGPALETTE* palette);
BOOL WINAPI RloHookDeleteObject(HGDIOBJ object);
BOOL WINAPI RloHookDeleteDC(HDC dc);
}
#define GlobalAlloc RloHookGlobalAlloc
#define GlobalReAlloc RloHookGlobalReAlloc
#define GlobalFree RloHookGlobalFree
#define LocalAlloc RloHookLocalAlloc
#define LocalReAlloc RloHookLocalReAlloc
#define LocalFree RloHookLocalFree
#define CreateBitmap RloHookCreateBitmap
#define CreateCompatibleBitmap RloHookCreateCompatibleBitmap
#define CreateCompatibleDC RloHookCreateCompatibleDC
#define CreatePalette RloHookCreatePalette
#define DeleteObject RloHookDeleteObject
#define DeleteDC RloHookDeleteDC
#endif

#ifndef _WIN32
#include <stdint.h>
namespace rastel {
// How many times RloSetScreen has chosen a screen: what was measured on the
// screen before (the grey probe) no longer holds when this changes.
uint32_t ScreenChanges();
}  // namespace rastel
#endif
