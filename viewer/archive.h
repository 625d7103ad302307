// Documents from archives: [archives] and [archive NAME] of rastel-view.ini.
//
//   [archives] list=NAME,NAME      the archives, by name
//   [archive NAME] dll=PATH        the archive DLL (archive/rastel_archive.h), full path
//                  priority=N      lower is asked first (default 100; equal: list order)
//                  config=TEXT     handed to the DLL's RastelArchiveOpen
//
// A document is asked for by its identifier: first in the cache, then from
// each archive in priority order until one has it.  Each DLL is loaded and
// opened when it is first needed and stays open until the viewer ends; a DLL
// that cannot be loaded or opened is named in the message and the others
// are still asked.
//
// Lines in the test log (test_log.h):
//   archive-fetch NAME ID result=R    archive NAME's DLL was asked for ID
//   cache-hit ID                      ID came from the cache, no archive asked
//   cache-evict ID                    ID left the cache (least recently used)
//   archive-open ID from=NAME|cache   the document ID is shown
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "cache.h"

namespace rastel_view {

// The menu command File > Open from archive...
constexpr UINT kOpenFromArchiveCommand = 40900;

struct ArchiveResult {
  std::string path;      // the document's file (in the cache); empty: not found
  std::string archive;   // the archive that had it; empty when it came from the cache
  std::string problems;  // lines naming archives that failed; may be set with a path
};

// When the viewer starts: the log (log.h), the cache and the archives from
// the settings file `iniPath`.
void StartLogCacheAndArchives(const std::string& iniPath);
// Reads the archives' and the cache's settings of the INI `iniPath`.
void LoadArchives(const std::string& iniPath);
// Finds document `id` in the cache or the archives.
ArchiveResult FetchFromArchives(const std::string& id);
// Closes every archive and unloads the DLLs.
void CloseArchives();

// Adds "Open from &archive..." to `fileMenu`, before its first separator.
void AddArchiveMenuItem(HMENU fileMenu);
// File > Open from archive...: asks for an identifier, fetches the document
// and opens it under its identifier (not among the recent files: the
// cache's file may go).
void OpenFromArchive();
// Asks for a document identifier; false when cancelled.
bool AskDocumentId(HWND owner, std::string& id);

}  // namespace rastel_view
