// Win32 as instaid uses it: the system's own on Windows, the library's small
// layer of the same names elsewhere (instaid/platform/).
#ifndef INSTAID_WIN32_H
#define INSTAID_WIN32_H

#ifdef _WIN32
#include <windows.h>
// (after windows.h, which it needs)
#include <commdlg.h>
#else
#include "instaid/platform/win32.h"
#endif

#endif
