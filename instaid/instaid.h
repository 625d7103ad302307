// instaid: installer support library.  The two exports use the C calling
// convention under plain names (instaid.dll, libinstaid.so).
#ifndef INSTAID_INSTAID_H
#define INSTAID_INSTAID_H

#include <stdint.h>

#if defined(_WIN32)
#define INSTAID_API __cdecl
#define INSTAID_EXPORT
#else
#define INSTAID_API
#define INSTAID_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Brings the INI file `targetFile` up to date from the entries of
// `sourceFile` (CR LF lines; [section] headers; key=value entries).
// mode 1 copies every entry as it stands; any other mode adds only keys the
// target lacks and honours the directives {_DELETE_}, {_UPDATE_} and
// {_ADD_VALUES_TO_COMMA|BAR|SEMICOLON_DELIMITED_LIST_} in the values.
// Finally every section header of the target gets an empty line before it.
// Always returns 1: a source that cannot be read leaves the target as it
// was, and so does a target that cannot be read, and a merge that cannot be
// written whole (a full disk): the target is then put back byte for byte.
INSTAID_EXPORT int32_t INSTAID_API FastMergeINIFiles(int32_t mode, const char* sourceFile,
                                                     const char* targetFile);

// Shows the open-file dialog: type 1 for the log file (title "Choose
// logfile", name preset "orbellog.txt"), type 2 for an archive library
// (title "Choose archive DLL", filter "*.DLL"), other types a plain dialog.
// `path` (at least 260 bytes) receives the chosen full path, or after
// Cancel the preset name (empty for types other than 1).  Returns 1 when
// the dialog ran, OK or Cancel alike; 0 when it could not be created or
// shown, `path` then possibly unchanged.
INSTAID_EXPORT int32_t INSTAID_API FileDialog(int32_t type, char* path);

#ifdef __cplusplus
}
#endif

#endif
