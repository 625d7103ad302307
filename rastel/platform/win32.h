/* The Win32 interface that rastel is written against.
 *
 * On Windows this is <windows.h> itself.  Elsewhere rastel carries its own
 * implementation of exactly the calls it uses (the sources beside this header), with
 * Win32 names, types and semantics.  librastel.so exports the memory calls
 * and the GDI calls, so that a host can release the blocks and objects it is
 * handed (GlobalHandle, GlobalUnlock, GlobalFree; DeleteObject) and draw
 * with the same GDI; the file and local-heap calls stay inside. */
#ifndef RASTEL_PLATFORM_WIN32_H
#define RASTEL_PLATFORM_WIN32_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#define RLO_PLATFORM_API
#else

#include <stddef.h>
#include <stdint.h>

#define RLO_PLATFORM_API __attribute__((visibility("default")))
#define WINAPI

/* The layer's functions carry the library's prefix in the object code
 * (RloGlobalAlloc, RloBitBlt, ...), so that they cannot clash with another
 * library of the same process that also brings Win32 names.  Sources, the
 * library's and its hosts', keep writing the Win32 names. */
#define GlobalAlloc RloGlobalAlloc
#define GlobalLock RloGlobalLock
#define GlobalUnlock RloGlobalUnlock
#define GlobalHandle RloGlobalHandle
#define GlobalReAlloc RloGlobalReAlloc
#define GlobalSize RloGlobalSize
#define GlobalFree RloGlobalFree
#define LocalAlloc RloLocalAlloc
#define LocalReAlloc RloLocalReAlloc
#define LocalFree RloLocalFree
#define CreateFileA RloCreateFileA
#define WriteFile RloWriteFile
#define CloseHandle RloCloseHandle
#define DeleteFileA RloDeleteFileA
#define CreateBitmap RloCreateBitmap
#define CreateCompatibleBitmap RloCreateCompatibleBitmap
#define GetBitmapBits RloGetBitmapBits
#define DeleteObject RloDeleteObject
#define CreateCompatibleDC RloCreateCompatibleDC
#define DeleteDC RloDeleteDC
#define SelectObject RloSelectObject
#define BitBlt RloBitBlt
#define SetPixel RloSetPixel
#define GetPixel RloGetPixel
#define SetTextColor RloSetTextColor
#define SetBkColor RloSetBkColor
#define GetDeviceCaps RloGetDeviceCaps
#define GetSystemPaletteEntries RloGetSystemPaletteEntries
#define CreatePalette RloCreatePalette
#define SelectPalette RloSelectPalette
#define RealizePalette RloRealizePalette
#define GetNearestPaletteIndex RloGetNearestPaletteIndex
#define GetDesktopWindow RloGetDesktopWindow
#define GetDC RloGetDC
#define ReleaseDC RloReleaseDC

#ifdef __cplusplus
extern "C" {
#endif

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef int32_t LONG;
typedef size_t SIZE_T;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* HANDLE;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef void* HGDIOBJ;
typedef struct HBITMAP__* HBITMAP;
typedef struct HDC__* HDC;
typedef struct HPALETTE__* HPALETTE;
typedef struct HWND__* HWND;
typedef DWORD COLORREF;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

/* Memory. */
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

RLO_PLATFORM_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
RLO_PLATFORM_API LPVOID GlobalLock(HGLOBAL block);
RLO_PLATFORM_API BOOL GlobalUnlock(HGLOBAL block);
RLO_PLATFORM_API HGLOBAL GlobalHandle(LPCVOID address);
RLO_PLATFORM_API HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);
RLO_PLATFORM_API SIZE_T GlobalSize(HGLOBAL block);
RLO_PLATFORM_API HGLOBAL GlobalFree(HGLOBAL block);
RLO_PLATFORM_API HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
RLO_PLATFORM_API HLOCAL LocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags);
RLO_PLATFORM_API HLOCAL LocalFree(HLOCAL block);

/* Files (the writers create or replace a file and write it). */
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define FILE_ATTRIBUTE_NORMAL 0x80
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
RLO_PLATFORM_API HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void* security,
                                    DWORD disposition, DWORD attributes, HANDLE templateFile);
RLO_PLATFORM_API BOOL WriteFile(HANDLE file, LPCVOID data, DWORD bytes, DWORD* written,
                                void* overlapped);
RLO_PLATFORM_API BOOL CloseHandle(HANDLE object);
RLO_PLATFORM_API BOOL DeleteFileA(LPCSTR name);

/* GDI. */
#define RGB(r, g, b) \
  ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)((c) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))
#define CLR_INVALID 0xFFFFFFFFu
#define SRCCOPY 0x00CC0020u
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define RC_PALETTE 0x0100
#define HGDI_ERROR ((HGDIOBJ)(intptr_t)-1)
#define GDI_ERROR 0xFFFFFFFFu

typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY;

typedef struct tagLOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
} LOGPALETTE;

RLO_PLATFORM_API HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                                      const void* bits);
RLO_PLATFORM_API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
RLO_PLATFORM_API LONG GetBitmapBits(HBITMAP bitmap, LONG bytes, LPVOID bits);
RLO_PLATFORM_API BOOL DeleteObject(HGDIOBJ object);
RLO_PLATFORM_API HDC CreateCompatibleDC(HDC dc);
RLO_PLATFORM_API BOOL DeleteDC(HDC dc);
RLO_PLATFORM_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
RLO_PLATFORM_API BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy,
                             DWORD rop);
RLO_PLATFORM_API COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
RLO_PLATFORM_API COLORREF GetPixel(HDC dc, int x, int y);
RLO_PLATFORM_API COLORREF SetTextColor(HDC dc, COLORREF colour);
RLO_PLATFORM_API COLORREF SetBkColor(HDC dc, COLORREF colour);
RLO_PLATFORM_API int GetDeviceCaps(HDC dc, int index);
RLO_PLATFORM_API UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count,
                                              PALETTEENTRY* entries);
RLO_PLATFORM_API HPALETTE CreatePalette(const LOGPALETTE* palette);
RLO_PLATFORM_API HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
RLO_PLATFORM_API UINT RealizePalette(HDC dc);
RLO_PLATFORM_API UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF colour);
RLO_PLATFORM_API HWND GetDesktopWindow(void);
RLO_PLATFORM_API HDC GetDC(HWND window);
RLO_PLATFORM_API int ReleaseDC(HWND window, HDC dc);

/* Not Win32: choose the display that GetDC(GetDesktopWindow()) gives and
 * that every device context belongs to, as a host of the native build would
 * configure its screen: width and height in pixels, 1, 8, 16, 24 or 32 bits
 * per pixel (24 draws with 32-bit pixels, as such displays do).  Contexts
 * made before keep the depth they had.  FALSE for an unusable size or depth.
 * The default display is 1024 x 768 with 32 bits. */
RLO_PLATFORM_API BOOL RloSetScreen(int width, int height, int bitsPerPixel);

#ifdef __cplusplus
}
#endif

#endif /* _WIN32 */
#endif /* RASTEL_PLATFORM_WIN32_H */
