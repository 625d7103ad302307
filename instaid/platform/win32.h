// The part of Win32 that instaid uses, for systems other than Windows:
// files (open, read, write, truncate, close), the profile functions and the
// open-file dialog.  Same names, types and results as on Windows, so the
// library's own code is the same on both.  Declared with C++ linkage and
// kept out of the shared library's exports: nothing here can clash with
// another library's Win32 layer in the same process.
#ifndef INSTAID_PLATFORM_WIN32_H
#define INSTAID_PLATFORM_WIN32_H
#ifndef _WIN32

#include <cstdint>

using BOOL = int;
using DWORD = uint32_t;
using LONG = int32_t;
using WORD = uint16_t;
using HANDLE = void*;
using HWND = void*;
using HINSTANCE = void*;
using LPCSTR = const char*;
using LPSTR = char*;
using LPDWORD = DWORD*;
using LPVOID = void*;
using LPCVOID = const void*;
using PLONG = LONG*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~uintptr_t{0});
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_BEGIN = 0;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_CANNOT_MAKE = 82;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;

DWORD GetLastError();
void SetLastError(DWORD error);

// Files.  Sharing is honoured among the callers of this layer: share mode 0
// opens a file exclusively, any other mode shares it with every non-exclusive
// opener (advisory locks of the open file).  Only regular files open.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPVOID security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPVOID overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPVOID overlapped);
DWORD GetFileSize(HANDLE file, LPDWORD high);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
BOOL SetEndOfFile(HANDLE file);
BOOL CloseHandle(HANDLE object);
BOOL DeleteFileA(LPCSTR name);

// Profile files, as the Windows functions behave (instaid/profile_text.h
// says how a file is taken apart): a write or delete that changes nothing
// leaves the file untouched; a new key goes to the end of its section, a new
// section to the end of the file; a null value deletes the key.  A file that
// exists but cannot be opened is never written.  The name listings (a null
// section or key for Get) are not served: they hand out an empty string.
//
// Changes are kept, as Windows may keep them, in a cache of one file and
// written when the cache is flushed: by the call with section, key and value
// all null (TRUE when the file was written or nothing was pending, FALSE when
// writing failed, the file then as it was before the cached changes), by a
// change to another file, and when the process ends.  The file is written
// whole through a temporary file renamed over it (instaid/platform/
// replace.h), so it is never left holding part of a change.  Reads see the
// pending changes.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                               DWORD size, LPCSTR fileName);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);

// The open-file dialog, run as the `zenity` program where it is installed
// (argument vector, no shell); without it the dialog counts as cancelled.
using LPOFNHOOKPROC = void*;
struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  intptr_t lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
};
using LPOPENFILENAMEA = OPENFILENAMEA*;

constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
constexpr DWORD OFN_HIDEREADONLY = 0x4;
constexpr DWORD OFN_EXPLORER = 0x80000;
constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// TRUE after OK with the full path in lpstrFile; FALSE after Cancel
// (CommDlgExtendedError 0) or on a failure (its code).
BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
DWORD CommDlgExtendedError();

#endif
#endif
